#pragma once
// A message box up while the console asks the program to end is closed from the console's
// handler thread: the dialogs say which box is up and which of its buttons closes it.

#include <windows.h>

namespace platform {

// Called on the main thread once the box is on the screen; closes it at once when an end has
// already been asked for.
void box_up(HWND box, int closing_button);
void box_down();

}  // namespace platform
