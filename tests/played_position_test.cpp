// The heard position of a queued sound device, under a clock the test moves by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/played_position.h"

namespace {

constexpr uint64_t BUFFER = 2048;                 // 512 frames a hand-out
constexpr uint64_t BYTES_PER_SECOND = 44100 * 4;  // 16-bit stereo at 44100 Hz
constexpr int64_t US = 1000000;                   // the test's clock counts microseconds

platform::PlayedPosition device(uint64_t latency) {
    platform::PlayedPosition p;
    p.buffer = BUFFER;
    p.latency = latency;
    p.bytes_per_second = BYTES_PER_SECOND;
    p.frequency = US;
    return p;
}

TEST(PlayedPosition, IsWhatWasHandedOutLessTheQueueMovingOnWithTheClock) {
    struct Step {
        uint64_t handed_total;  // 0: no hand-out at this step
        int64_t handed_at;
        int64_t read_at;
        uint64_t expected;
    };
    // Latency of one more buffer: 4096 bytes between a hand-out and the loudspeaker.
    const std::vector<Step> steps = {
        {0, 0, 0, 0},                // nothing handed out yet
        {2048, 1000, 1000, 0},       // the first buffer is all still queued
        {4096, 12610, 12610, 0},     // so is the second
        {6144, 24220, 24220, 2048},  // the third pushes the first one out
        {0, 0, 29220, 2928},         // 5 ms later: 882 bytes on, down to a whole frame
        {0, 0, 35830, 4096},         // one buffer's time later: all it can have played
        {0, 0, 124220, 4096},        // a late callback: the position waits at the ceiling
        {7168, 125000, 125000, 4096},  // a short hand-out does not take the position back
        {0, 0, 130000, 4096},        // start 3072 + 882: still not past what was reported
        {0, 0, 200000, 5120},        // and on to the new ceiling, 7168 less the latency
    };
    platform::PlayedPosition p = device(BUFFER);
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.handed_total) platform::played_handed(p, s.handed_total, s.handed_at);
        EXPECT_EQ(platform::played_at(p, s.read_at), s.expected) << "step " << i;
    }
    platform::played_restart(p);
    EXPECT_EQ(platform::played_at(p, 300000), 0u) << "a new ring starts from nothing";
}

// A steady device read every millisecond: the position never goes back, never passes what was
// handed out, moves in small steps rather than a buffer at a time, and keeps to the time the
// sound really reaches the listener.
TEST(PlayedPosition, FollowsASteadyDeviceSmoothly) {
    struct Case {
        uint64_t latency;
    };
    for (const Case c : {Case{0}, Case{BUFFER}, Case{3 * BUFFER}}) {
        platform::PlayedPosition p = device(c.latency);
        const int64_t start = 5000;
        const double interval_us = 512.0 / 44100.0 * US;
        uint64_t handed = 0, last = 0;
        int next_callback = 0;
        for (int64_t now = start; now < start + 2 * US; now += 1000) {
            while (start + next_callback * interval_us <= static_cast<double>(now)) {
                handed += BUFFER;
                platform::played_handed(p, handed, start + static_cast<int64_t>(next_callback * interval_us));
                ++next_callback;
            }
            const uint64_t position = platform::played_at(p, now);
            ASSERT_GE(position, last) << "at " << now;
            ASSERT_LE(position, handed) << "at " << now;
            ASSERT_EQ(position % 4, 0u);
            if (handed > BUFFER + c.latency) {
                // The first hand-out's bytes reach the listener once everything queued before
                // them has played.
                const double heard = static_cast<double>(now - start) * BYTES_PER_SECOND / US +
                                     static_cast<double>(BUFFER) - static_cast<double>(BUFFER + c.latency);
                EXPECT_NEAR(static_cast<double>(position), heard, 8.0) << "at " << now << ", latency " << c.latency;
                EXPECT_LE(position - last, 180u) << "a millisecond is 176.4 bytes";
            }
            last = position;
        }
        EXPECT_GT(last, 0u);
    }
}

}  // namespace

// A PulseAudio-like server that keeps a deep queue: its sink takes a large chunk at a time and
// the client tops the queue up in a burst of callbacks whenever a whole callback fits again. A
// busy server may top it up short for a while (it asks late). The position must never run ahead
// of what the listener hears, lag by no more than one callback and what the server left short,
// nor jump: between two reads a millisecond apart it moves at most a quarter again the pace.
TEST(PlayedPosition, FollowsADeepServerQueueFilledInBursts) {
    struct Case {
        double tlength_ms;
        uint64_t callback_frames;
        int64_t chunk_us;     // how often the sink takes its share, and the queue is topped up
        double short_ms;      // how short the top-ups are, until short_until
        int64_t short_until;  // clock count
    };
    for (const Case c : {Case{500, 2048, 230000, 0, 0}, Case{500, 512, 230000, 0, 0}, Case{200, 1024, 80000, 0, 0},
                         Case{1000, 2048, 480000, 0, 0}, Case{1000, 2048, 480000, 250, 2 * US},
                         Case{500, 512, 230000, 150, 3 * US}}) {
        platform::PlayedPosition p = device(0);
        const uint64_t callback = c.callback_frames * 4;
        platform::played_pulse_queue(p, c.tlength_ms, callback);
        const auto queue = static_cast<uint64_t>(c.tlength_ms * BYTES_PER_SECOND / 1000);
        const auto shortfall = static_cast<uint64_t>(c.short_ms * BYTES_PER_SECOND / 1000);
        const int64_t start = 1000;
        uint64_t handed = 0, last = 0;
        for (int64_t now = start; now < start + 5 * US; now += 1000) {
            // The listener hears from `start` at the device's pace.
            const auto heard = static_cast<uint64_t>(static_cast<double>(now - start) * BYTES_PER_SECOND / US);
            const uint64_t fill = heard + queue - (now < c.short_until ? shortfall : 0);
            if ((now - start) % c.chunk_us == 0)
                while (handed + callback <= fill) {
                    handed += callback;
                    platform::played_handed(p, handed, now);
                }
            const uint64_t position = platform::played_at(p, now);
            ASSERT_GE(position, last) << "at " << now;
            if (now - start > c.chunk_us) {
                ASSERT_LE(position, heard + 4) << "ahead of the sound at " << now << ", queue " << c.tlength_ms;
                ASSERT_LE(heard - position, callback + shortfall) << "lags at " << now << ", queue " << c.tlength_ms;
                ASSERT_LE(position - last, 224u) << "a jump at " << now << ", queue " << c.tlength_ms;
            }
            last = position;
        }
        // Once the server keeps its queue full again, the position has caught up.
        const auto heard_at_end = static_cast<uint64_t>(5.0 * BYTES_PER_SECOND) - 176;
        EXPECT_LE(heard_at_end - last, callback + 4) << "queue " << c.tlength_ms << ", short " << c.short_ms;
    }
}

// The queue comes from the user's environment where they set it: whatever it says, the figures
// stay finite and at least one callback, and the position still moves.
TEST(PlayedPosition, TakesAnyQueueTheUserAsksFor) {
    for (const double tlength_ms : {0.0, -5.0, std::nan(""), 1e30, 3.0, 500.0}) {
        platform::PlayedPosition p = device(0);
        platform::played_pulse_queue(p, tlength_ms, BUFFER);
        EXPECT_GE(p.buffer, BUFFER) << tlength_ms;
        EXPECT_LE(p.buffer, 60 * BYTES_PER_SECOND) << tlength_ms;
        platform::played_handed(p, 100 * BYTES_PER_SECOND, 0);
        EXPECT_GT(platform::played_at(p, 2 * US), 0u) << tlength_ms;
    }
}
