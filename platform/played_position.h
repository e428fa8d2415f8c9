#pragma once
// What a queued sound device has really played, from what it has been handed.
//
// A device fed by a callback takes a whole buffer at a time, long before it is heard: the
// buffer just handed out and whatever the sound system still holds lie between the callback
// and the loudspeaker. The position heard is the bytes handed out less that queue, and it moves
// on with the clock between hand-outs. It never goes back, never runs past what has been handed
// out (less what the sound system certainly still holds), and counts whole frames.
//
// Not thread-safe on its own: the device keeps writer and reader apart (SDL's device lock).

#include <cstdint>

namespace platform {

struct PlayedPosition {
    uint64_t buffer = 0;            // bytes the queue drains between hand-outs (one callback's buffer)
    uint64_t latency = 0;           // bytes the sound system holds at the least, beyond that
    uint64_t bytes_per_second = 0;  // how fast the device plays
    int64_t frequency = 1;          // clock counts per second
    uint64_t handed = 0;            // bytes handed out so far, as of the last hand-out
    int64_t handed_at = 0;          // clock count of that hand-out
    uint64_t reported = 0;          // the last answer
};

// Starts counting again from nothing (a new ring, or a reset), keeping the device's figures.
inline void played_restart(PlayedPosition& p) {
    p.handed = 0;
    p.handed_at = 0;
    p.reported = 0;
}

// A PulseAudio stream asked for a queue of `tlength_ms`: the server keeps it topped up to that
// and plays it out through its sink, which takes (tlength - 2 x 20 ms) / 2 at a time. So right
// after the hand-outs the server holds about tlength, and it may fall by the sink's share and a
// buffer before the next ones come.
// Fills in buffer and latency for a device whose callbacks take `callback_bytes`.
inline void played_pulse_queue(PlayedPosition& p, double tlength_ms, uint64_t callback_bytes) {
    const double per_ms = static_cast<double>(p.bytes_per_second) / 1000.0;
    const double callback_ms = static_cast<double>(callback_bytes) / per_ms;
    const double sink_ms = tlength_ms > 40 ? (tlength_ms - 40) / 2 : 0;
    const double most_ms = tlength_ms;
    const double least_ms = tlength_ms - sink_ms - callback_ms;
    if (least_ms <= 0 || most_ms <= least_ms) {  // a queue of about one buffer: as a plain device
        p.buffer = callback_bytes;
        p.latency = 0;
        return;
    }
    p.latency = static_cast<uint64_t>(least_ms * per_ms);
    p.buffer = static_cast<uint64_t>((most_ms - least_ms) * per_ms);
}

// A hand-out has just made the total `handed_total` bytes, at clock count `now`.
inline void played_handed(PlayedPosition& p, uint64_t handed_total, int64_t now) {
    p.handed = handed_total;
    p.handed_at = now;
}

// The bytes heard by clock count `now`.
inline uint64_t played_at(PlayedPosition& p, int64_t now) {
    if (p.handed == 0) return p.reported;
    const uint64_t queued = p.buffer + p.latency;
    const uint64_t start = p.handed > queued ? p.handed - queued : 0;
    const uint64_t ceiling = p.handed > p.latency ? p.handed - p.latency : 0;
    uint64_t position = start;
    if (now > p.handed_at && p.frequency > 0) {
        const unsigned __int128 elapsed = static_cast<uint64_t>(now - p.handed_at);
        const unsigned __int128 moved = elapsed * p.bytes_per_second / static_cast<uint64_t>(p.frequency);
        position = moved >= ceiling - start ? ceiling : start + static_cast<uint64_t>(moved);
    }
    position &= ~uint64_t{3};  // whole stereo 16-bit frames
    if (position < p.reported) position = p.reported;
    p.reported = position;
    return position;
}

}  // namespace platform
