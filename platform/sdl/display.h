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

// Why a box that SDL could not show failed, as far as can be told from here.
std::string why_box_failed();

}  // namespace platform
