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
    int64_t reported_at = 0;        // clock count of that answer
    // Where the queue's fill after a hand-out varies (a busy server tops it up late), the
    // position catches up at no more than a quarter again the playing pace instead of jumping.
    bool catch_up_slowly = false;
};

// Starts counting again from nothing (a new ring, or a reset), keeping the device's figures.
inline void played_restart(PlayedPosition& p) {
    p.handed = 0;
    p.handed_at = 0;
    p.reported = 0;
    p.reported_at = 0;
}

// A PulseAudio stream asked for a queue of `tlength_ms`: the server keeps it topped up to that
// and plays it out through its sink a large share at a time, asking for the next buffers in a
// burst. So right after a hand-out the server holds about tlength, and how low it falls before
// the next burst depends on the sink and on how busy the machine is: only what was handed out
// bounds the position.
inline void played_pulse_queue(PlayedPosition& p, double tlength_ms, uint64_t callback_bytes) {
    if (!(tlength_ms > 0)) tlength_ms = 0;                  // unset, unreadable or negative
    if (tlength_ms > 60000) tlength_ms = 60000;             // more than any server would keep
    const uint64_t queue = static_cast<uint64_t>(tlength_ms * static_cast<double>(p.bytes_per_second) / 1000.0);
    p.buffer = queue > callback_bytes ? queue : callback_bytes;
    p.latency = 0;
    p.catch_up_slowly = true;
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
    if (p.catch_up_slowly && p.reported > 0 && now > p.reported_at && p.frequency > 0) {
        const unsigned __int128 since = static_cast<uint64_t>(now - p.reported_at);
        const unsigned __int128 paced = since * p.bytes_per_second * 5 / 4 / static_cast<uint64_t>(p.frequency);
        if (position > p.reported && position - p.reported > paced) position = p.reported + static_cast<uint64_t>(paced);
    }
    position &= ~uint64_t{3};  // whole stereo 16-bit frames
    if (position < p.reported) position = p.reported;
    p.reported = position;
    p.reported_at = now;
    return position;
}

}  // namespace platform
