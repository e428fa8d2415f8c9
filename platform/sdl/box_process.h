#pragma once
// SDL puts an X11 message box up from a child process of its own (and asks zenity, another
// child, where it tries Wayland). Around SDL_ShowMessageBox the dialogs say so, and that child
// becomes an end request's to close: it is killed when one comes, and dies with the program.

namespace platform {

void box_coming_up();
void box_gone();

}  // namespace platform
