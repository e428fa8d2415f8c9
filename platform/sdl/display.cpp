#include "platform/sdl/display.h"

#include "platform/sdl/box_process.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <string>

namespace platform {
namespace {

bool is_set(const char* name) {
    const char* value = SDL_getenv(name);
    return value && *value;
}

bool wayland_named() { return is_set("WAYLAND_DISPLAY") || is_set("WAYLAND_SOCKET"); }

// A connection to the X server that DISPLAY names, held for the whole run. An X server whose
// last client leaves resets itself and refuses connections for a moment, and each message box
// is a client of its own, opened right after the previous one closed: without a client that
// stays, the box could find the server resetting and fail to show.
struct XServer {
    bool tried = false;
    bool library = false;  // libX11, which SDL loads itself, could be loaded
    void* display = nullptr;
    using ListFonts = char** (*)(void*, const char*, int, int*);
    using FreeFontNames = int (*)(char**);
    ListFonts list_fonts = nullptr;
    FreeFontNames free_font_names = nullptr;
};
XServer x_server;

std::string lost_display_line;  // made ready while the connection still works

int on_lost_x_connection(void*) { display_lost(lost_display_line.c_str()); }

void install_lost_display_handler() {
    if (!is_set("DISPLAY")) return;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (!x11) return;
    using Handler = int (*)(void*);
    using SetHandler = Handler (*)(Handler);
    const auto set_handler = reinterpret_cast<SetHandler>(dlsym(x11, "XSetIOErrorHandler"));
    dlclose(x11);  // only the count taken here: the library stays for the connections
    if (!set_handler) return;
    lost_display_line = "brusk: lost the display: the connection to the X server on \"" +
                        std::string(SDL_getenv("DISPLAY")) + "\" broke (the server ended or the window was killed)\n";
    set_handler(on_lost_x_connection);
}

// DISPLAY as ":N", ":N.S" or "unix:N" names the local server N, listening on /tmp/.X11-unix/XN.
bool local_x_socket_exists() {
    const std::string name = SDL_getenv("DISPLAY");
    const size_t colon = name.find(':');
    if (colon == std::string::npos || (colon != 0 && name.compare(0, colon, "unix") != 0)) return false;
    const std::string number = name.substr(colon + 1, name.find('.', colon) - colon - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
    return access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) == 0;
}

XServer& held_x_server() {
    if (x_server.tried) return x_server;
    x_server.tried = true;
    if (!is_set("DISPLAY")) return x_server;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!x11) return x_server;
    using OpenDisplay = void* (*)(const char*);
    const auto open_display = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    x_server.list_fonts = reinterpret_cast<XServer::ListFonts>(dlsym(x11, "XListFonts"));
    x_server.free_font_names = reinterpret_cast<XServer::FreeFontNames>(dlsym(x11, "XFreeFontNames"));
    if (!open_display) return x_server;
    x_server.library = true;
    install_lost_display_handler();
    // Kept open, and the library loaded, until the end. A local server that is there but refuses
    // is most likely resetting as another program's connection, its last, has just closed: it
    // takes clients again within a moment (a quarter of a second at most, as measured on Xvfb).
    for (int attempt = 0; attempt < 40; ++attempt) {
        x_server.display = open_display(nullptr);
        if (x_server.display || !local_x_socket_exists()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return x_server;
}

// Where libX11 is missing nothing is known, and SDL decides.
bool x_display_answers() {
    const XServer& x = held_x_server();
    return !x.library || x.display;
}

std::string cannot_open_display() { return std::string("cannot open display \"") + SDL_getenv("DISPLAY") + "\""; }

// Why the Wayland display that is named cannot be reached; empty when a compositor listens on its
// socket (or one was handed over as WAYLAND_SOCKET), as far as a connect can tell.
std::string why_no_wayland() {
    if (is_set("WAYLAND_SOCKET")) return "";
    const std::string name = SDL_getenv("WAYLAND_DISPLAY");
    std::string path = name;
    if (name[0] != '/') {
        if (!is_set("XDG_RUNTIME_DIR")) return "WAYLAND_DISPLAY is \"" + name + "\" but XDG_RUNTIME_DIR is not set";
        path = std::string(SDL_getenv("XDG_RUNTIME_DIR")) + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    bool answers = false;
    if (path.size() < sizeof address.sun_path) {
        path.copy(address.sun_path, path.size());
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        answers = fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) close(fd);
    }
    return answers ? "" : "no Wayland compositor answers on \"" + path + "\"";
}

std::string missing_display() {
    held_x_server();  // before any box, whatever the driver
    if (is_set("SDL_VIDEODRIVER")) return "";  // a driver chosen by name: SDL's own checks decide
    std::string wayland;
    if (wayland_named()) {
        wayland = why_no_wayland();
        if (wayland.empty()) return "";
    }
    std::string x;
    if (!is_set("DISPLAY"))
        x = "DISPLAY is not set";
    else if (!x_display_answers())
        x = cannot_open_display();
    if (x.empty()) return "";  // X answers: SDL tries it first, for the boxes and the window
    return wayland.empty() ? x : x + ", and " + wayland;
}

// SDL's X11 box draws with the server's core fonts, in Latin-1 or Unicode encodings.
bool x_server_has_box_fonts(const XServer& x) {
    if (!x.list_fonts || !x.free_font_names) return true;
    for (const char* pattern : {"-*-*-*-*-*--*-*-*-*-*-*-iso10646-1", "-*-*-*-*-*--*-*-*-*-*-*-iso8859-1"}) {
        int count = 0;
        char** names = x.list_fonts(x.display, pattern, 1, &count);
        if (names) x.free_font_names(names);
        if (count > 0) return true;
    }
    return false;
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

void catch_lost_display() { install_lost_display_handler(); }

std::string why_no_box() {
    if (wayland_named()) return "";
    if (!is_set("DISPLAY")) return "no display: DISPLAY is not set";
    if (!x_display_answers()) return "no display: " + cannot_open_display();
    return "";
}

std::string why_box_failed() {
    // SDL tries X11 first, in a child process whose reason dies with it, then zenity for
    // Wayland: where no Wayland display is named, zenity's complaint has nothing to do with it.
    if (wayland_named()) return SDL_GetError();
    const XServer& x = held_x_server();
    if (x.display && !x_server_has_box_fonts(x))
        return "the X server on \"" + std::string(SDL_getenv("DISPLAY")) +
               "\" has no fonts to draw it with (Debian's xfonts-base has them)";
    return "SDL's X11 message box failed on display \"" + std::string(SDL_getenv("DISPLAY")) + "\"";
}

}  // namespace platform
