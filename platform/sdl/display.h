#pragma once
// Whether there is a screen to show the question and the window on, decided before SDL looks
// for one: SDL would fall back to drawing into memory, and its search prints warnings of its own.

#include <string>

namespace platform {

// True when SDL_VIDEODRIVER names no driver and no display is set or none answers. The first
// call that finds so says it in one line on stderr; every call returns the same.
bool no_display();

// Why no message box can be put up at all (no X display answers and no Wayland display is
// named); empty when one may be.
std::string why_no_box();

// From here on a broken connection to the X server (the server ending, the window's client
// killed) ends the run with one line and status 0, instead of the library's exit. Called again
// once SDL has its own connection, so that its handler does not stand in the way.
void catch_lost_display();

// Why a box that SDL could not show failed, as far as can be told from here.
std::string why_box_failed();

}  // namespace platform
