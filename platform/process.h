#pragma once
// The process around the program: what it sets up before anything else, and an end asked for
// from outside the window: Ctrl+C, SIGTERM and a closed terminal (SIGHUP); on Windows the
// console's Ctrl+C, close and logoff.

namespace platform {

// The first thing the program does. From here on those end requests are caught (a signal the
// program was started to ignore, as under nohup, stays ignored), and standard descriptors that
// came closed are opened on /dev/null, so no library's output lands in a file opened later.
// Calls after the first do nothing.
void prepare_process();

// Whether an end has been asked for. A message box that is up then is closed at once, and no
// box is put up after it; the window hears it as a request to close.
bool stop_requested();

}  // namespace platform
