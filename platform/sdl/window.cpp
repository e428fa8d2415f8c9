#include "platform/window.h"

#include "platform/process.h"
#include "platform/sdl/display.h"
#include "platform/sdl/present.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <string>

namespace platform {

struct Window {
    SDL_Window* sdl = nullptr;
};
struct DeviceContext {
    SDL_Window* sdl = nullptr;
};
struct GlContext {
    SDL_GLContext sdl = nullptr;
};

namespace {

bool mode_requested = false;
int desktop_width = 0, desktop_height = 0;  // the display a full-screen window covers
bool cursor_visible = true;
bool quit_pending = false;
int32_t quit_code = 0;

// The one window, and the size of drawing surface the window code was last told of.
SDL_Window* the_window = nullptr;
int told_width = 0, told_height = 0;

// A resized message when the window's drawable size is not the one last told.
bool surface_changed(Message& message) {
    if (!the_window) return false;
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(the_window, &width, &height);
    if (width <= 0 || height <= 0 || (width == told_width && height == told_height)) return false;
    told_width = width;
    told_height = height;
    message = Message{};
    message.type = MessageType::resized;
    message.width = width;
    message.height = height;
    return true;
}

// An end request (Ctrl+C, SIGTERM, SIGHUP) reaches the window code once, as a request to close.
// Its handlers are the program's own, in place before SDL's start, which then leaves them be.
bool stop_delivered = false;

// Everything the GL context is made from. On X11 the window's visual is chosen when the
// window is created, so the request is applied then as well as when the format is set.
bool apply_pixel_format(const PixelFormat& request) {
    const int channel_bits = request.color_bits >= 24 ? 8 : 5;
    bool ok = true;
    ok &= SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, request.double_buffer ? 1 : 0) == 0;
    ok &= SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel_bits) == 0;
    ok &= SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channel_bits) == 0;
    ok &= SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel_bits) == 0;
    ok &= SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0) == 0;
    ok &= SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, request.depth_bits) == 0;
    ok &= SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0) == 0;
    ok &= SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 0) == 0;
    ok &= SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, 0) == 0;
    ok &= SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, 0) == 0;
    ok &= SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, 0) == 0;
    // Immediate mode needs the compatibility profile; 1.1 is the least we draw with.
    ok &= SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY) == 0;
    ok &= SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1) == 0;
    ok &= SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1) == 0;
    return ok;
}

// SDL falls back to a driver that draws into memory when it finds no display. That shows nothing,
// so it is taken only when SDL_VIDEODRIVER names it; otherwise there is no display, and we say so.
bool display_was_chosen() {
    if (!display_is_virtual()) return true;
    const char* current = SDL_GetCurrentVideoDriver();
    const char* named = SDL_getenv("SDL_VIDEODRIVER");
    if (named && current) {
        const std::string list = std::string(",") + named + ",";
        if (list.find(std::string(",") + current + ",") != std::string::npos) return true;
    }
    const char* x_display = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    std::string why;
    if ((!x_display || !*x_display) && (!wayland || !*wayland))
        why = "DISPLAY is not set";
    else
        why = std::string("cannot open display \"") + (x_display && *x_display ? x_display : wayland) + "\"";
    std::fprintf(stderr, "brusk: no display: %s (SDL fell back to its \"%s\" driver, which shows nothing)\n",
                 why.c_str(), current ? current : "?");
    SDL_SetError("no display: %s", why.c_str());
    return false;
}

}  // namespace

// The driver hands SDL's events to the window procedure itself (next_message returns them all).
bool init_video(WindowProc) {
    if (no_display()) return false;  // said once already; SDL's search would only add warnings
    // Closing the window is a message to the window code, not an end of its own.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    catch_lost_display();
    return true;
}

void quit_video() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool change_display_mode(int width, int height, int) {
    // A memory surface has no mode to change: it is the whole screen, so a full-screen window
    // there is simply the requested size.
    mode_requested = false;
    if (display_is_virtual()) return true;
    // The display keeps its mode: the window covers it at its own resolution and the show is
    // drawn in the centred 4:3 area. Only a screen too small for the picture cannot take it.
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) return false;
    if (desktop.w < width || desktop.h < height) return false;
    desktop_width = desktop.w;
    desktop_height = desktop.h;
    mode_requested = true;
    return true;
}

void restore_display_mode() {
    // The display mode was never changed: nothing to switch back.
    mode_requested = false;
}

Window* create_window(const char* title, int width, int height, bool fullscreen) {
    if (!display_was_chosen()) return nullptr;
    apply_pixel_format(PixelFormat{});
    // Not resizable: the window asks for its size to stay (a window manager may enlarge it all
    // the same, and the show then follows). Full screen is a borderless window as large as the
    // display, in the display's own mode, and made at that size: a window manager that knows no
    // full-screen state (or none at all) leaves it at the size it was made.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    int made_width = width, made_height = height;
    if (fullscreen) {
        flags |= SDL_WINDOW_BORDERLESS;
        if (mode_requested) {
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
            made_width = desktop_width;
            made_height = desktop_height;
        }
    }
    SDL_Window* sdl = SDL_CreateWindow(title, 0, 0, made_width, made_height, flags);
    if (!sdl) return nullptr;
    // The caller draws for the size it asked for until told otherwise.
    the_window = sdl;
    told_width = width;
    told_height = height;
    return new Window{sdl};
}

void destroy_window(Window* window) {
    if (!window) return;
    if (window->sdl == the_window) the_window = nullptr;
    SDL_DestroyWindow(window->sdl);
    delete window;
}

DeviceContext* get_device_context(Window* window) {
    // The surface is usable for GL once the GL library is loaded for it (counted by SDL).
    if (!window || SDL_GL_LoadLibrary(nullptr) != 0) return nullptr;
    return new DeviceContext{window->sdl};
}

void release_device_context(Window*, DeviceContext* dc) {
    if (!dc) return;
    SDL_GL_UnloadLibrary();
    delete dc;
}

int choose_pixel_format(DeviceContext* dc, const PixelFormat& request) {
    if (!dc) return 0;
    const Uint32 format = SDL_GetWindowPixelFormat(dc->sdl);
    if (format == SDL_PIXELFORMAT_UNKNOWN) return 0;
    if (request.color_bits > 16 && SDL_BITSPERPIXEL(format) < 24) return 0;
    return static_cast<int>(format);
}

bool set_pixel_format(DeviceContext* dc, int format, const PixelFormat& request) {
    if (!dc || format == 0) return false;
    return apply_pixel_format(request);
}

GlContext* create_gl_context(DeviceContext* dc) {
    if (!dc) return nullptr;
    SDL_GLContext sdl = SDL_GL_CreateContext(dc->sdl);
    if (!sdl) return nullptr;
    return new GlContext{sdl};
}

bool make_current(DeviceContext* dc, GlContext* context) {
    if (!context) return SDL_GL_MakeCurrent(nullptr, nullptr) == 0;
    if (!dc) return false;
    return SDL_GL_MakeCurrent(dc->sdl, context->sdl) == 0;
}

void delete_gl_context(GlContext* context) {
    if (!context) return;
    SDL_GL_DeleteContext(context->sdl);
    delete context;
}

void show_window(Window* window) {
    if (!window) return;
    SDL_ShowWindow(window->sdl);
    // Hidden before the window existed, the cursor is hidden again over the window now there.
    SDL_ShowCursor(cursor_visible ? SDL_ENABLE : SDL_DISABLE);
}

void focus_window(Window* window) {
    if (window) SDL_RaiseWindow(window->sdl);
}

void show_cursor(bool visible) {
    cursor_visible = visible;
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void swap_buffers(DeviceContext* dc) {
    if (dc) present_gl_frame(dc->sdl);
}

bool next_message(Message& message) {
    SDL_Event event;
    if (SDL_WasInit(SDL_INIT_EVENTS) && SDL_PollEvent(&event)) {
        message = Message{};
        switch (event.type) {
        case SDL_QUIT:  // a request to close, like the close button
            message.type = MessageType::close;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) message.type = MessageType::close;
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT) message.type = MessageType::left_button_down;
            break;
        case SDL_AUDIODEVICEREMOVED:
            // SDL tells only of devices that are open: ours, gone with the sound server or the
            // card. The music would stand still with the scenes that follow it, so the run ends
            // as it does when there is no device at the start.
            if (!event.adevice.iscapture) {
                std::fprintf(stderr, "brusk: lost the sound device (the sound server ended or the device went away)\n");
                message.type = MessageType::close;
            }
            break;
        case SDL_KEYDOWN:
            message.type = MessageType::key_down;
            message.key = event.key.keysym.sym == SDLK_ESCAPE ? KEY_ESCAPE : int32_t(event.key.keysym.sym);
            break;
        default:
            break;
        }
        return true;
    }
    if (surface_changed(message)) return true;
    if (stop_requested() && !stop_delivered) {
        stop_delivered = true;
        message = Message{};
        message.type = MessageType::close;
        return true;
    }
    // Like a posted quit, it comes once the queue is otherwise empty.
    if (quit_pending) {
        quit_pending = false;
        message = Message{};
        message.type = MessageType::quit;
        message.quit_code = quit_code;
        return true;
    }
    return false;
}

void post_quit_message(int32_t code) {
    quit_pending = true;
    quit_code = code;
}

int32_t default_window_proc(Window*, const Message&) { return 0; }

}  // namespace platform
