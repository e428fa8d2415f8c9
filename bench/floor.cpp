// The floor under brusk's start-up and memory: the same question, window, GL context and sound
// device as the demo, made by the same code in the same order, and then frames presented with
// nothing drawn and no song. What brusk costs beyond this program is what the show costs.
//   brusk_floor                 presents empty frames until asked to quit (SIGTERM, close)
//   brusk_floor --first-frame   prints "first-frame MAIN PRESENTED CPU" (ms) after the first
//                               frame and ends, as bench_startup's programs do
#include <time.h>

#include <cstdio>
#include <cstring>

#include "music/file_access.h"
#include "music/playback.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "shell/driver.h"
#include "shell/gl_window.h"

namespace {

double monotonic_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);  // every thread of the process, SDL's and Mesa's too
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

bool drain_messages() {
    bool quit = false;
    platform::Message message;
    while (platform::next_message(message)) {
        if (message.type == platform::MessageType::quit)
            quit = true;
        else
            shell::window_proc(shell::window_handle, message);
    }
    return quit;
}

}  // namespace

int main(int argc, char** argv) {
    const double entered = monotonic_ms();
    const bool first_frame_only = argc > 1 && std::strcmp(argv[1], "--first-frame") == 0;

    const bool fullscreen = platform::ask_yes_no("Start in fullscreen ? (RECOMMANDED)", "-*- Gfx Mode Selection -*-",
                                                 platform::Icon::question) != platform::Answer::no;
    shell::clock_start();
    if (!shell::create_gl_window("*** Brusk ***", 640, 480, 32, fullscreen)) return 1;
    music::install_memory_callbacks();
    const bool sound = music::audio_open(44100);
    if (!sound) std::fprintf(stderr, "brusk_floor: no sound device: %s\n", music::audio_error());

    bool quit = !sound;
    bool first = true;
    while (!quit) {
        quit = drain_messages();
        platform::swap_buffers(shell::device_context);
        if (first && first_frame_only) {
            std::printf("first-frame %.4f %.4f %.4f\n", entered, monotonic_ms(), cpu_ms());
            quit = true;
        }
        first = false;
        // Nothing is drawn, so there is no need to spin: a frame every 10 ms keeps it idle.
        const timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
    music::audio_close();
    shell::kill_gl_window();
    return sound ? 0 : 1;
}
