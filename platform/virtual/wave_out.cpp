/*
 * A sound device that never plays by itself: the position moves only when wave_advance is called,
 * which hands out the ring from the current position and counts the bytes. Rates of 0 or below are
 * refused.
 */
#include <cstring>

#include "platform/ring.h"
#include "platform/virtual/virtual_wave.h"

namespace platform {

struct WaveOut {
    const uint8_t* ring = nullptr;
    uint32_t ring_bytes = 0;
    uint64_t position = 0;  // bytes played since play_loop
};

WaveOut* wave_open(int32_t rate) {
    if (rate <= 0) return nullptr;
    return new WaveOut;
}

const char* wave_error() { return "the rate must be above 0"; }

void wave_play_loop(WaveOut* device, const void* ring, uint32_t bytes) {
    if (!device || !ring || bytes < 4) return;
    device->ring = static_cast<const uint8_t*>(ring);
    // Rounded down to a multiple of 4 bytes: 10 gives 8.
    device->ring_bytes = bytes & ~3u;
    device->position = 0;
}

uint64_t wave_position(WaveOut* device) { return device ? device->position : 0; }

void wave_reset(WaveOut* device) {
    if (!device) return;
    device->ring = nullptr;
    device->ring_bytes = 0;
    device->position = 0;
}

void wave_close(WaveOut* device) { delete device; }

void wave_advance(WaveOut* device, uint32_t bytes, uint8_t* played) {
    // Same rounding as the ring, so the position stays a multiple of 4: 7 gives 4.
    bytes &= ~3u;
    if (!device || !device->ring) {
        if (played) std::memset(played, 0, bytes);
        return;  // nothing playing: the position stays where reset or open left it
    }
    if (played) ring_copy(played, device->ring, device->ring_bytes, device->position, bytes);
    device->position += bytes;
}

}  // namespace platform
