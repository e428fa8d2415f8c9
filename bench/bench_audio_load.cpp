// The demo's sound on the SDL driver named by SDL_AUDIODRIVER, as the show hears it:
// bench_audio_load [SECONDS] (default 60). Plays the song through the audio thread and the
// device for that long and reads the heard position every millisecond: its largest jump (what it moved beyond
// the time between two reads) and
// whether it ever went back. Where the sound server speaks the PulseAudio protocol and says what
// it holds of our stream (libpulse: the stream's queue and the sink's latency), it is asked five
// times a second, and the heard position is compared with the server's own: what was handed to
// it less what it still holds. bench/audio-load runs this on private servers with busy cores.
#include <SDL2/SDL.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if BRUSK_BENCH_PULSE
#include <pulse/pulseaudio.h>
#endif

#include "music/file_access.h"
#include "music/playback.h"
#include "music/song.h"
#include "platform/sdl/wave_probe.h"
#include "platform/wave_out.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double BYTES_PER_MS = 44100 * 4 / 1000.0;

#if BRUSK_BENCH_PULSE
// One connection to the server, asked in turn for our stream's latency.
struct Server {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool answered = false;
    bool found = false;
    double held_us = 0;   // queue + sink latency of our stream
    uint64_t handed = 0;  // bytes handed to SDL when the answer came
    uint64_t heard = 0;   // the heard position then
    Clock::time_point answered_at;
};

bool connect(Server& s) {
    s.loop = pa_mainloop_new();
    s.context = pa_context_new(pa_mainloop_get_api(s.loop), "bench_audio_load");
    if (pa_context_connect(s.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return false;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(s.context);
        if (state == PA_CONTEXT_READY) return true;
        if (!PA_CONTEXT_IS_GOOD(state)) return false;
        pa_mainloop_iterate(s.loop, 1, nullptr);
    }
}

void on_sink_input(pa_context*, const pa_sink_input_info* info, int eol, void* user) {
    auto& s = *static_cast<Server*>(user);
    if (eol) {
        s.answered = true;
        return;
    }
    const char* name = pa_proplist_gets(info->proplist, PA_PROP_MEDIA_NAME);
    if (!name || std::strcmp(name, "brusk") != 0) return;
    // Read at once: the server computed these figures a fraction of a millisecond ago.
    s.handed = platform::wave_handed_out(music::wave_out);
    s.heard = platform::wave_position(music::wave_out);
    s.held_us = static_cast<double>(info->buffer_usec) + static_cast<double>(info->sink_usec);
    s.answered_at = Clock::now();
    s.found = true;
}

// The heard position's lead over the server's own, in ms; false when no clean answer came (a
// hand-out in between would leave it unclear which bytes the server counted, a slow answer when).
bool ask(Server& s, double& lead_ms, double& held_ms) {
    s.answered = s.found = false;
    const uint64_t before = platform::wave_handed_out(music::wave_out);
    const auto asked_at = Clock::now();
    pa_operation* op = pa_context_get_sink_input_info_list(s.context, on_sink_input, &s);
    if (!op) return false;
    while (!s.answered && pa_mainloop_iterate(s.loop, 1, nullptr) >= 0) {
    }
    pa_operation_unref(op);
    if (!s.found || s.handed != before || s.held_us <= 0) return false;
    // The server's figures are as of some moment of the round trip: a long one leaves it unclear.
    if (s.answered_at - asked_at > std::chrono::milliseconds(2)) return false;
    const double server_heard = static_cast<double>(s.handed) - s.held_us / 1000.0 * BYTES_PER_MS;
    lead_ms = (static_cast<double>(s.heard) - server_heard) / BYTES_PER_MS;
    held_ms = s.held_us / 1000.0;
    return true;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    music::install_memory_callbacks();
    if (!music::audio_open(44100)) {
        std::printf("bench_audio_load: no device: %s\n", platform::wave_error());
        return 0;
    }
    const char* driver_name = SDL_GetCurrentAudioDriver();
    const std::string driver = driver_name ? driver_name : "?";
    music::Song* song = music::load_song("");
    if (!song || !music::play_song(song)) {
        std::printf("bench_audio_load: the song did not play\n");
        return 0;
    }
    // The reads should not wait behind the busy loops either, or they would measure their own
    // delays; without the right to real-time scheduling, reads that took long are left out.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    pthread_setschedparam(pthread_self(), SCHED_RR, &param);
    const auto start = Clock::now();
    const auto settled = start + std::chrono::seconds(2);  // past the start-up
    const auto end = start + std::chrono::duration<double>(seconds);

#if BRUSK_BENCH_PULSE
    Server server;
    const bool asking = driver == "pulseaudio" && connect(server);
    auto next_ask = settled;
#endif
    std::vector<double> leads, helds;
    const uint64_t period = platform::wave_callback_bytes(music::wave_out);
    uint64_t last = 0;
    auto last_at = start;
    double largest_step = 0;  // beyond the time between the reads: a jump
    double largest_at = 0;    // when, in seconds from the start
    bool backwards = false;
    long reads = 0;
    while (Clock::now() < end) {
        const auto now = Clock::now();
        const uint64_t heard = platform::wave_position(music::wave_out);
        if (Clock::now() - now > std::chrono::milliseconds(1)) continue;  // the read itself was held up
        if (now > settled) {
            const double moved = (static_cast<double>(heard) - static_cast<double>(last)) / BYTES_PER_MS;
            const double elapsed = std::chrono::duration<double, std::milli>(now - last_at).count();
            if (moved - elapsed > largest_step) largest_at = std::chrono::duration<double>(now - start).count();
            largest_step = std::max(largest_step, moved - elapsed);
            backwards |= heard < last;
            ++reads;
        }
        last = heard;
        last_at = now;
#if BRUSK_BENCH_PULSE
        if (asking && Clock::now() > next_ask) {
            double lead = 0, held = 0;
            if (ask(server, lead, held)) {
                leads.push_back(lead);
                helds.push_back(held);
            }
            next_ask = Clock::now() + std::chrono::milliseconds(200);
        }
#endif
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    music::stop_song(song);
    music::audio_close();
    music::free_song(song);
#if BRUSK_BENCH_PULSE
    if (server.context) pa_context_disconnect(server.context), pa_context_unref(server.context);
    if (server.loop) pa_mainloop_free(server.loop);
#endif

    std::printf("%s: %ld reads over %.0f s; one callback %.1f ms; heard position: largest jump %.1f ms (at %.1f s), went back: %s\n",
                driver.c_str(), reads, seconds, static_cast<double>(period) / BYTES_PER_MS, largest_step, largest_at,
                backwards ? "yes" : "no");
    if (leads.empty()) {
        std::printf("%s: the server does not say what it holds of the stream: no lead measured\n", driver.c_str());
        std::printf("= Heard position, SDL %s: largest jump | %.1f ms (callback %.1f ms) | <= one callback\n",
                    driver.c_str(), largest_step, static_cast<double>(period) / BYTES_PER_MS);
        return 0;
    }
    double sum = 0, held_sum = 0;
    for (size_t i = 0; i < leads.size(); ++i) sum += leads[i], held_sum += helds[i];
    const auto [low, high] = std::minmax_element(leads.begin(), leads.end());
    std::printf("%s: %zu answers; server holds %.1f ms on average; lead over the server: mean %.2f ms, from %.2f to %.2f ms\n",
                driver.c_str(), leads.size(), held_sum / static_cast<double>(helds.size()),
                sum / static_cast<double>(leads.size()), *low, *high);
    std::printf("= Heard position ahead of the server's, SDL %s | mean %.1f ms (%.1f to %.1f), jumps <= %.1f ms | "
                "+-5 ms, jumps <= %.1f ms\n",
                driver.c_str(), sum / static_cast<double>(leads.size()), *low, *high, largest_step,
                static_cast<double>(period) / BYTES_PER_MS);
    return 0;
}
