#pragma once
// Whether there is a screen to show the question and the window on, decided before SDL looks
// for one: SDL would fall back to drawing into memory, and its search prints warnings of its own.

namespace platform {

// True when SDL_VIDEODRIVER names no driver and no display is set or none answers. The first
// call that finds so says it in one line on stderr; every call returns the same.
bool no_display();

}  // namespace platform
