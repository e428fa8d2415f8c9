#include "platform/wave_out.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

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
};

namespace {

std::string wave_reason;

// Runs on SDL's audio thread: hands out the ring from where the last call stopped.
void SDLCALL feed(void* user, Uint8* stream, int length) {
    auto* device = static_cast<WaveOut*>(user);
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

}  // namespace

WaveOut* wave_open(int32_t rate) {
    silence_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        wave_reason = SDL_GetError();
        return nullptr;
    }
    auto* device = new WaveOut;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;  // small callbacks keep the heard position close behind the hand-outs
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
    // SDL tells only its own buffer; what a sound server holds beyond it, SDL does not say (a
    // PulseAudio null sink measured here holds about 9 ms in all, of which the buffer is 11.6).
    device->played.buffer = have.size;
    device->played.latency = 0;
    device->played.bytes_per_second = static_cast<uint64_t>(rate) * 4;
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
