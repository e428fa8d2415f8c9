#include "platform/sdl/display.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace platform {
namespace {

bool is_set(const char* name) {
    const char* value = SDL_getenv(name);
    return value && *value;
}

// Asks the X server that DISPLAY names for a connection, through the library SDL itself loads.
// Where that library is missing nothing is known, and SDL decides.
bool x_display_answers() {
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!x11) return true;
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    const auto open_display = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    const auto close_display = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
    if (!open_display || !close_display) return true;
    void* display = open_display(nullptr);
    if (!display) return false;
    close_display(display);
    return true;  // the library stays loaded: SDL loads it again at once
}

std::string missing_display() {
    if (is_set("SDL_VIDEODRIVER")) return "";  // a driver chosen by name: SDL's own checks decide
    if (is_set("WAYLAND_DISPLAY") || is_set("WAYLAND_SOCKET")) return "";
    if (!is_set("DISPLAY")) return "DISPLAY is not set";
    if (!x_display_answers()) return std::string("cannot open display \"") + SDL_getenv("DISPLAY") + "\"";
    return "";
}

}  // namespace

bool no_display() {
    static const bool missing = [] {
        const std::string why = missing_display();
        if (why.empty()) return false;
        std::fprintf(stderr, "brusk: no display: %s\n", why.c_str());
        return true;
    }();
    return missing;
}

}  // namespace platform
