// The song as a WAV file made in the page, for its download link: one pass rendered offline by
// the same loader, engine and mixer, block by block, as brusk-wav renders it. It uses the
// mixer's tables, so the page renders it in an instance of its own, never beside the demo.

#include <emscripten/emscripten.h>

#include <cstdint>
#include <vector>

#include "music/render.h"
#include "shell/lifecycle.h"

namespace {

constexpr int32_t RATE = 44100;

std::vector<uint8_t> wav;

}  // namespace

extern "C" {

// The file's bytes, their count in *size; null (size 0) when it cannot be made.
EMSCRIPTEN_KEEPALIVE const uint8_t* brusk_render_wav(uint32_t* size) {
    *size = 0;
    wav.clear();
    if (shell::music_playing()) return nullptr;  // the demo owns the mixer
    if (!music::render_builtin_wav(RATE, &wav)) return nullptr;
    *size = static_cast<uint32_t>(wav.size());
    return wav.data();
}

}  // extern "C"
