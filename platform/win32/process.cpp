#include "platform/process.h"

#include "platform/win32/box_closing.h"

#include <windows.h>

namespace platform {
namespace {

// With a console (the program is a windows program and has none unless one is attached or given
// to it), Ctrl+C, closing the console and logging off end the run as closing the window does.
// The handler runs on a thread of the system's: it raises the flag the main thread reads and
// closes a message box that is up by pressing its closing button.
volatile LONG stop_pending = 0;
HWND volatile open_box = nullptr;
volatile LONG open_box_button = 0;

void press_closing_button(HWND box) {
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(open_box_button, BN_CLICKED), 0);
}

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
    }
    InterlockedExchange(&stop_pending, 1);
    HWND box = static_cast<HWND>(InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&open_box),
                                                                    nullptr, nullptr));
    if (box) press_closing_button(box);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // Returning would let the system end the process now; the main thread finishes its frame,
    // shuts down in order and exits with 0, which ends this thread too.
    Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void prepare_process() {
    static bool prepared = false;
    if (!prepared) SetConsoleCtrlHandler(on_console_event, TRUE);
    prepared = true;
}

bool stop_requested() { return InterlockedCompareExchange(&stop_pending, 0, 0) != 0; }

void box_up(HWND box, int closing_button) {
    InterlockedExchange(&open_box_button, closing_button);
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&open_box), box);
    // The handler reads the box after raising the flag, this side the flag after storing the
    // box: one of the two presses the button.
    if (stop_requested()) press_closing_button(box);
}

void box_down() { InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&open_box), nullptr); }

}  // namespace platform
