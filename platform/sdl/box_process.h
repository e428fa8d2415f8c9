#pragma once
// SDL puts an X11 message box up from a child process of its own (and asks zenity, another
// child, where it tries Wayland). Around SDL_ShowMessageBox the dialogs say so, and that child
// becomes an end request's to close: it is killed when one comes, and dies with the program.

namespace platform {

void box_coming_up();
void box_gone();

// The display went away under a process of the program (its X connection broke). The first to
// find so writes `line` on stderr; the program then ends at once with status 0, a box's process
// quietly with 1, after which the program hears it as an end request (stop_requested).
[[noreturn]] void display_lost(const char* line);

}  // namespace platform
