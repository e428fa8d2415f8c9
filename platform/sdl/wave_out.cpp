#include "platform/wave_out.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/played_position.h"
#include "platform/ring.h"
#include "platform/sdl/wave_probe.h"

namespace platform {

// Changed only with the device locked (SDL holds that lock around every callback), so the
// callback and the readers of the position never see half a change.
struct WaveOut {
    SDL_AudioDeviceID id = 0;
    const unsigned char* ring = nullptr;
    uint32_t ring_bytes = 0;
    PlayedPosition played;
    uint32_t callback_bytes = 0;  // what SDL takes in one callback
    bool raised = false;  // the thread that calls feed has asked for a sound thread's scheduling
};

namespace {

std::string wave_reason;

// The thread SDL calls feed on hands the ring to the sound server: if it waits behind other
// programs, the server runs dry whatever the ring holds. A thread some backends already run
// with real-time scheduling keeps it; a refusal leaves the thread as it was.
void raise_this_thread() {
    if (sched_getscheduler(0) != SCHED_OTHER) return;
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) return;
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);  // the best nice level, or rtkit's
}

// Runs on SDL's audio thread: hands out the ring from where the last call stopped.
void SDLCALL feed(void* user, Uint8* stream, int length) {
    auto* device = static_cast<WaveOut*>(user);
    if (!device->raised) {
        device->raised = true;
        raise_this_thread();
    }
    if (!device->ring) {
        std::memset(stream, 0, static_cast<size_t>(length));
        return;
    }
    const uint32_t wanted = static_cast<uint32_t>(length);
    ring_copy(stream, device->ring, device->ring_bytes, device->played.handed, wanted);
    played_handed(device->played, device->played.handed + wanted,
                  static_cast<int64_t>(SDL_GetPerformanceCounter()));
}

void quiet(const char*, int, const char*, int, const char*, ...) {}

// ALSA writes lines of its own on stderr when it finds no sound card, above the one line that
// says so. SDL loads ALSA by itself; where it is installed its messages are turned off first (the
// reason still reaches SDL's error, which the caller shows). It stays loaded: the handler must.
void silence_alsa() {
    static bool done = false;
    if (done) return;
    done = true;
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    const auto set_handler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler) set_handler(quiet);
}

// What each backend is asked for, from counting the sound server's underruns with both cores
// kept busy by other programs (see bench/audio-load). PulseAudio starves at its usual queue of one
// buffer (11.6 ms at 512 frames: dozens of underruns in 12 s), still a few times at 200 ms, once
// a minute at 500 ms and at 1 s; PipeWire's graph runs dry at a 512-frame quantum and not at 2048.
// The queue stays well short of the ring (2 s), whose blocks are refilled once heard. SDL sizes the
// PulseAudio queue from its own buffer, so the queue is asked of the client library instead.
struct Backend {
    const char* name;
    uint16_t frames;        // SDL's buffer: one hand-out
    const char* pulse_ms;   // the queue asked of a PulseAudio server; null: the backend's own
    double latency_buffers; // what the backend holds beyond the buffer, in buffers
};
constexpr Backend BACKENDS[] = {
    {"pulseaudio", 2048, "1500", 0},
    {"pipewire", 2048, nullptr, 0},
    {"alsa", 2048, nullptr, 1},  // SDL keeps two periods on the card: one more is queued
};
constexpr Backend OTHER = {"", 512, nullptr, 0};  // the stand-ins, which play as they are fed

const Backend& backend_named(const char* name) {
    for (const Backend& b : BACKENDS)
        if (name && std::strcmp(name, b.name) == 0) return b;
    return OTHER;
}

}  // namespace

WaveOut* wave_open(int32_t rate) {
    silence_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        wave_reason = SDL_GetError();
        return nullptr;
    }
    const Backend& backend = backend_named(SDL_GetCurrentAudioDriver());
    // A queue the user asked for stays theirs.
    if (backend.pulse_ms) setenv("PULSE_LATENCY_MSEC", backend.pulse_ms, 0);
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "brusk", SDL_HINT_DEFAULT);
    auto* device = new WaveOut;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = backend.frames;
    want.callback = feed;
    want.userdata = device;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to whatever the hardware takes, so the ring's format holds.
    device->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device->id == 0) {
        wave_reason = SDL_GetError();
        delete device;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    // SDL tells only its own buffer. What a server holds beyond it, SDL does not say: it comes
    // from the queue asked of the server, or from how the backend drives the card.
    device->played.bytes_per_second = static_cast<uint64_t>(rate) * 4;
    device->callback_bytes = have.size;
    device->played.buffer = have.size;
    device->played.latency = static_cast<uint64_t>(backend.latency_buffers * have.size);
    if (backend.pulse_ms) {
        const char* asked = getenv("PULSE_LATENCY_MSEC");
        played_pulse_queue(device->played, asked ? std::atof(asked) : 0, have.size);
    }
    device->played.frequency = static_cast<int64_t>(SDL_GetPerformanceFrequency());
    SDL_PauseAudioDevice(device->id, 0);
    return device;
}

const char* wave_error() { return wave_reason.c_str(); }

void wave_play_loop(WaveOut* device, const void* ring, uint32_t bytes) {
    if (!device || !ring || bytes < 4) return;
    SDL_LockAudioDevice(device->id);
    device->ring = static_cast<const unsigned char*>(ring);
    device->ring_bytes = bytes & ~3u;
    played_restart(device->played);
    SDL_UnlockAudioDevice(device->id);
}

uint64_t wave_position(WaveOut* device) {
    if (!device) return 0;
    SDL_LockAudioDevice(device->id);
    const uint64_t position = played_at(device->played, static_cast<int64_t>(SDL_GetPerformanceCounter()));
    SDL_UnlockAudioDevice(device->id);
    return position;
}

uint64_t wave_handed_out(WaveOut* device) {
    if (!device) return 0;
    SDL_LockAudioDevice(device->id);
    const uint64_t handed = device->played.handed;
    SDL_UnlockAudioDevice(device->id);
    return handed;
}

uint32_t wave_callback_bytes(WaveOut* device) { return device ? device->callback_bytes : 0; }

void wave_reset(WaveOut* device) {
    if (!device) return;
    SDL_LockAudioDevice(device->id);
    device->ring = nullptr;
    device->ring_bytes = 0;
    played_restart(device->played);
    SDL_UnlockAudioDevice(device->id);
}

void wave_close(WaveOut* device) {
    if (!device) return;
    SDL_CloseAudioDevice(device->id);  // waits for a running callback
    delete device;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace platform
