#include "platform/dialogs.h"

#include "platform/process.h"
#include "platform/win32/box_closing.h"

#include <windows.h>

namespace platform {
namespace {

UINT icon_flag(Icon icon) {
    switch (icon) {
    case Icon::stop: return MB_ICONSTOP;
    case Icon::exclamation: return MB_ICONEXCLAMATION;
    case Icon::question: break;
    }
    return MB_ICONQUESTION;
}

// The box's window, caught as it is first activated, so that an end request can close it.
HHOOK box_hook = nullptr;
int box_closing_button = IDOK;
bool box_seen = false;

LRESULT CALLBACK watch_for_box(int code, WPARAM w_param, LPARAM l_param) {
    if (code == HCBT_ACTIVATE && !box_seen) {
        box_seen = true;
        box_up(reinterpret_cast<HWND>(w_param), box_closing_button);
    }
    return CallNextHookEx(box_hook, code, w_param, l_param);
}

// MessageBoxA with the box open to the console's end requests; 0 when it could not be shown or
// an end request closed it.
int message_box(const char* text, const char* caption, UINT type, int closing_button) {
    if (stop_requested()) return 0;
    box_closing_button = closing_button;
    box_seen = false;
    box_hook = SetWindowsHookExA(WH_CBT, watch_for_box, nullptr, GetCurrentThreadId());
    const int result = MessageBoxA(nullptr, text, caption, type);
    if (box_hook) UnhookWindowsHookEx(box_hook);
    box_hook = nullptr;
    box_down();
    return stop_requested() ? 0 : result;
}

}  // namespace

Answer ask_yes_no(const char* text, const char* caption, Icon icon) {
    switch (message_box(text, caption, MB_YESNO | icon_flag(icon), IDNO)) {
    case IDYES: return Answer::yes;
    case IDNO: return Answer::no;
    default: return Answer::not_shown;  // 0: the box could not be shown, or an end closed it
    }
}

void show_message(const char* text, const char* caption, Icon icon) {
    message_box(text, caption, MB_OK | icon_flag(icon), IDOK);
}

}  // namespace platform
