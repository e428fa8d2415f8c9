#pragma once
// Handing out a looping ring: the devices that copy from the caller's ring (rather than play it
// in place) take the next bytes from where they stopped, going round at its end.

#include <cstdint>
#include <cstring>

namespace platform {

// Copies `bytes` from `ring` (`ring_bytes` long), starting `position` bytes into its endless
// loop, to `out`, wrapping at the ring's end as often as needed.
inline void ring_copy(uint8_t* out, const uint8_t* ring, uint32_t ring_bytes, uint64_t position, uint32_t bytes) {
    uint32_t offset = static_cast<uint32_t>(position % ring_bytes);
    for (uint32_t done = 0; done < bytes;) {
        uint32_t run = ring_bytes - offset;
        if (run > bytes - done) run = bytes - done;
        std::memcpy(out + done, ring + offset, run);
        done += run;
        offset = offset + run == ring_bytes ? 0 : offset + run;
    }
}

}  // namespace platform
