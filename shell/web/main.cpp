// The page's entry points, called from its script (shell/web/page.js). The live page
// runs the driver's start-up, one driver pass per display refresh with the ring refilled first
// (no threads in a page: the caller-refill path the offline renderers use), and the driver's
// shutdown. The offline frame page draws frame n at exactly n / 60 s with the sound advanced to
// that moment by the program's own playback code, as brusk-capture does, and plays nothing.
// Both draw the show into the largest centred 4:3 area of the canvas at the canvas's own size;
// the live canvas follows its size on the screen in device pixels.

#include <emscripten/emscripten.h>

#include <cstdint>
#include <vector>

#include "music/playback.h"
#include "platform/wave_out.h"
#include "platform/window.h"
#include "platform/web/gl/gl_layer.h"
#include "platform/web/web.h"
#include "shell/driver.h"
#include "shell/lifecycle.h"
#include "show/frame.h"
#include "show/picture_area.h"

namespace {

constexpr int32_t RATE = 44100;
constexpr int64_t FRAMES_PER_SECOND = 60;

bool running = false;
int64_t next_frame = 0;    // offline: the frame drawn next
int64_t device_frame = 0;  // offline: output frames the device has played
std::vector<uint8_t> pixels;

// The live canvas holds at most a 3840 x 2160 screen's pixels. Colour and depth take 8 bytes a
// pixel, 66 MB there; a 5K or 8K screen would take 118 to 265 MB, more than a phone's browser
// grants a canvas, and four times the fill of a 4K frame for detail no viewer tells apart.
constexpr int32_t MAX_CANVAS_PIXELS = 3840 * 2160;

// The drawing buffer the picture was last placed in; 0 x 0 until the first frame.
int drawn_width = 0;
int drawn_height = 0;

// Points the show at the centred 4:3 area of the drawing buffer, when the buffer's size has
// changed. The bars around it stay as the resized canvas left them, black: the scissor keeps the
// show's own clear inside the picture. At 640 x 480 the area is the whole buffer and every
// pixel is as it always was.
void place_picture() {
    int width = 0, height = 0;
    if (!platform::web::drawing_size(&width, &height) || width < 1 || height < 1) return;
    if (width == drawn_width && height == drawn_height) return;
    drawn_width = width;
    drawn_height = height;
    show::aim_at_picture(width, height);
}

// Before a run: the first frame places the picture afresh.
void forget_placement() {
    drawn_width = 0;
    drawn_height = 0;
    show::pixel_scale = 1.0f;
}

// Offline: the device plays what it is told to, into nothing.
bool play_into_nothing(int64_t, uint32_t frames, void*) {
    platform::web::advance_wave(frames * 4);
    return true;
}

}  // namespace

extern "C" {

// first: the answer to the start-up question (1 yes, 0 no); fallback: the answer to the
// full-screen fallback question when the page had to ask it (-1 when it did not). 1 when the
// demo runs; 0 when it ended at once (the page has been told why, if there is a why).
EMSCRIPTEN_KEEPALIVE int brusk_live_start(int first, int fallback) {
    if (running) return 1;
    platform::web::mode = platform::web::Mode::live;
    platform::web::set_answers(fallback, -1);
    forget_placement();
    if (!shell::start_demo(first != 0, music::Refill::caller)) return 0;
    if (shell::quit_requested) {
        shell::stop_demo();
        return 0;
    }
    running = true;
    return 1;
}

// Browsers keep Escape for leaving full screen and may not pass it on: the page reports it.
EMSCRIPTEN_KEEPALIVE void brusk_live_escape() { platform::web::post_key(platform::KEY_ESCAPE); }

// One pass of the main loop; 0 once the run has ended and shut down.
EMSCRIPTEN_KEEPALIVE int brusk_live_frame() {
    if (!running) return 0;
    if (shell::music_playing()) {
        music::audio_poll(platform::wave_position(music::wave_out));
        platform::web::ring_refilled();  // the audio node gets its copy of what was just mixed
    }
    // The window, the phone's orientation or full screen may have changed the canvas's size.
    platform::web::fit_canvas(MAX_CANVAS_PIXELS);
    place_picture();
    if (shell::run_frame()) return 1;
    shell::stop_demo();
    running = false;
    return 0;
}

EMSCRIPTEN_KEEPALIVE int brusk_offline_start() {
    if (running) return 1;
    platform::web::mode = platform::web::Mode::offline;
    platform::web::set_clock_count(0, FRAMES_PER_SECOND);
    forget_placement();
    if (!shell::start_demo(false, music::Refill::caller) || shell::quit_requested || !shell::music_playing()) return 0;
    running = true;
    next_frame = 0;
    device_frame = 0;
    return 1;
}

// Draws the next frame, at the canvas's size now (640 x 480 unless the page set another);
// returns its number, or -1 when the page is not running.
EMSCRIPTEN_KEEPALIVE double brusk_offline_frame() {
    if (!running || platform::web::mode != platform::web::Mode::offline) return -1;
    const int64_t n = next_frame++;
    shell::play_until(&device_frame, n * RATE / FRAMES_PER_SECOND, play_into_nothing, nullptr);
    platform::web::set_clock_count(n, FRAMES_PER_SECOND);
    place_picture();
    shell::run_frame();
    return static_cast<double>(n);
}

// The frame just drawn as RGBA, bottom row first, brusk_frame_width() x brusk_frame_height()
// (the whole drawing buffer, bars and all).
EMSCRIPTEN_KEEPALIVE const uint8_t* brusk_read_pixels() {
    gl11::flush();
    pixels.resize(static_cast<size_t>(drawn_width) * static_cast<size_t>(drawn_height) * 4);
    gl11::emscripten_glReadPixels(0, 0, drawn_width, drawn_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels.data();
}

EMSCRIPTEN_KEEPALIVE int brusk_frame_width() { return drawn_width; }
EMSCRIPTEN_KEEPALIVE int brusk_frame_height() { return drawn_height; }

// The audible order and row as order x 256 + row, for the page's tests; -1 without a song.
EMSCRIPTEN_KEEPALIVE int brusk_position() {
    if (!shell::music_playing()) return -1;
    const shell::HeardPosition heard = shell::heard_position();
    return heard.order * 256 + heard.row;
}

// Waits until the frame drawn so far is finished (a one-pixel read), for timing frames.
EMSCRIPTEN_KEEPALIVE void brusk_finish() {
    gl11::flush();
    uint8_t pixel[4];
    gl11::emscripten_glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
}

}  // extern "C"

int main() { return 0; }  // the page's script drives everything
