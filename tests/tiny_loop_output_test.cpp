// Loops shorter than a block turn many times per block, some on every frame. What they play is
// pinned here bit for bit, so that the way the mixer crosses their boundaries can be made cheaper
// without changing a single output value. The fingerprints were taken from the plain one-pass-
// per-boundary mixer. A one-value loop plays its value whatever the fraction (its guard is the
// same value), so for those the voice's position after every run is what pins the way through.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "music/mixer.h"
#include "music/playback.h"
#include "music/song.h"
#include "tests/support/fingerprint.h"

namespace {

using music::LOOP_FORWARD;
using music::LOOP_PINGPONG;
using music::Voice;

constexpr int32_t FORWARD = music::DIRECTION_FORWARD;
constexpr int32_t BACKWARD = music::DIRECTION_BACKWARD;

struct Case {
    uint8_t type;
    uint32_t loop_start, loop_length;
    uint32_t step_int, step_frac;
    uint32_t position_int, position_frac;
    int32_t direction;
    uint64_t expected;
    bool other_guard = false;  // a value after the loop that is not the loader's guard
};

// Random values around the loop, the spare values and the guard the loader writes.
struct LoopSample {
    std::vector<int16_t> data;
    music::Sample sample{};
    explicit LoopSample(const Case& c) {
        const uint32_t end = c.loop_start + c.loop_length;
        const uint32_t length = end + 3;
        data.resize(length + 8, 0);
        uint32_t seed = 12345u + c.loop_length * 977u + c.loop_start;
        for (uint32_t i = 0; i < length; ++i) {
            seed = seed * 1664525u + 1013904223u;
            data[i] = static_cast<int16_t>(seed >> 16);
        }
        data[end] = c.type == LOOP_FORWARD ? data[c.loop_start] : data[end - 1];
        if (c.other_guard) data[end] = static_cast<int16_t>(data[end] ^ 0x5A5A);
        sample.data = data.data();
        sample.length = length;
        sample.loop_start = c.loop_start;
        sample.loop_length = c.loop_length;
        sample.loop_type = c.type;
        sample.bits = 16;
    }
};

// Runs of every length the block filler hands out (a frame, a few, a tick's part, a whole
// block), at steady levels, after an interrupted ramp (whose odd last frames use the levels
// reached) and through new ramps; the output and the voice's state after each run go into the
// fingerprint.
uint64_t play(const Case& c) {
    LoopSample s(c);
    Voice& v = music::voices[0];
    v.sample = &s.sample;
    v.position_int = c.position_int;
    v.position_frac = c.position_frac;
    v.step_int = c.step_int;
    v.step_frac = c.step_frac;
    v.direction = c.direction;
    v.level_left = v.ramp_target_left = 200;
    v.level_right = v.ramp_target_right = 77;
    v.current_left = 200 * 256;
    v.current_right = 77 * 256;
    v.ramp_frames_left = 0;
    const int32_t runs[] = {884, 1, 2, 3, 441, 7, 884, 129, 884, 5, 884, 64, 883, 1, 884};
    test_support::Fingerprint fingerprint;
    std::vector<float> out(2 * 884);
    int32_t index = 0;
    for (int32_t round = 0; round < 3; ++round) {
        for (int32_t frames : runs) {
            if (index == 4) v.current_left = 200 * 256 + 93;  // levels reached by an interrupted ramp
            if (index == 6) v.level_left = 31;                 // a new ramp down
            if (index == 9) v.level_right = 255;               // and one up, across runs
            if (index == 20) v.level_left = 0;
            ++index;
            for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(i % 5) * 0.25f;
            music::mix_voices(out.data(), frames);
            fingerprint.add(out.data(), sizeof(float) * 2 * static_cast<size_t>(frames));
            const uint32_t state[] = {v.sample != nullptr, v.position_int, v.position_frac,
                                      static_cast<uint32_t>(v.direction), static_cast<uint32_t>(v.current_left),
                                      static_cast<uint32_t>(v.current_right),
                                      static_cast<uint32_t>(v.ramp_frames_left)};
            fingerprint.add(state, sizeof state);
        }
    }
    if (!v.sample) ADD_FAILURE() << "a looping voice stopped";  // loops play until replaced
    return fingerprint.value;
}

class TinyLoops : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(music::mixer_configure(44100)); }
    void TearDown() override { music::reset_voices(); }
};

TEST_F(TinyLoops, PlayExactlyAsPinned) {
    const Case cases[] = {
        // One value: steps far below, around and far above the loop's length.
        {LOOP_FORWARD, 10, 1, 0, 0x3089A5B3u, 10, 0, FORWARD, 0x2333fb197346e012ull},
        {LOOP_FORWARD, 10, 1, 1, 0, 10, 0, FORWARD, 0xdef2663d44f9693dull},
        {LOOP_FORWARD, 10, 1, 1, 0x00000001u, 10, 0x80000000u, FORWARD, 0x578a1039e632f9b0ull},
        {LOOP_FORWARD, 10, 1, 7, 0x9E3779B9u, 10, 5, FORWARD, 0x931a7ea51957011dull},
        {LOOP_FORWARD, 0, 1, 0, 0x00FFFFFFu, 0, 0, FORWARD, 0xf414fffc87df3fe5ull},
        {LOOP_PINGPONG, 10, 1, 0, 0x3089A5B3u, 10, 0, FORWARD, 0x52c0e6018e64af7cull},
        {LOOP_PINGPONG, 10, 1, 0, 0xF00000FFu, 10, 0xFFFFFFFFu, BACKWARD, 0x1e4d090cf4df4e37ull},
        {LOOP_PINGPONG, 10, 1, 1, 0, 10, 0, FORWARD, 0x806f17b5f9c53274ull},
        {LOOP_PINGPONG, 10, 1, 2, 0x80000001u, 10, 0x12345678u, BACKWARD, 0xaf7df20cfa266d8dull},
        {LOOP_PINGPONG, 10, 1, 11, 0x0000FF00u, 10, 0, FORWARD, 0x5e5241cf88e408abull},
        {LOOP_PINGPONG, 0, 1, 0, 0x2E5F1C7Fu, 0, 0x7FFFFFFFu, FORWARD, 0x83620837878ad250ull},
        {LOOP_PINGPONG, 0, 1, 3, 0x00000003u, 0, 0, BACKWARD, 0x354e24c8971759a1ull},
        // Even steps (the lowest bit that every frame clears is then never set), and whole ones.
        {LOOP_PINGPONG, 10, 1, 0, 0x3089A5B2u, 10, 0, FORWARD, 0xaa356a8f064e8037ull},
        {LOOP_PINGPONG, 0, 1, 0, 0x51EB8520u, 0, 0x80000000u, BACKWARD, 0xe7db17de94882e89ull},
        {LOOP_FORWARD, 10, 1, 0, 0x3089A5B2u, 10, 7, FORWARD, 0x3833e3372496fadeull},
        {LOOP_PINGPONG, 10, 1, 1, 0x00000002u, 10, 0xFFFF0000u, BACKWARD, 0xf89522e4b3779408ull},
        {LOOP_FORWARD, 10, 1, 2, 0, 10, 0x40000000u, FORWARD, 0xc9d05eec0a01d3fdull},
        {LOOP_PINGPONG, 10, 1, 2, 0, 10, 0x40000001u, FORWARD, 0xc9d05eec0a01d3fdull},
        {LOOP_PINGPONG, 4, 2, 0, 0x0CCCCCCCu, 5, 0x12345678u, FORWARD, 0xfcfcf0ce068bb0cbull},
        // One value and a different value after it, as a sample made in code may have: the
        // fraction then shows in every frame.
        {LOOP_FORWARD, 10, 1, 0, 0x3089A5B3u, 10, 0, FORWARD, 0xc5f43c0d28e0a5eaull, true},
        {LOOP_PINGPONG, 10, 1, 0, 0x3089A5B3u, 10, 0, FORWARD, 0x02a27b951c3565b2ull, true},
        {LOOP_PINGPONG, 10, 1, 0, 0x3089A5B2u, 10, 0x10000000u, BACKWARD, 0xa91884a68584c47full, true},
        {LOOP_PINGPONG, 10, 1, 1, 0x80000001u, 10, 0, FORWARD, 0xb460b71610862557ull, true},
        {LOOP_FORWARD, 0, 1, 1, 0x00000004u, 0, 0xFFFF0000u, FORWARD, 0x6217a428a1beec0cull, true},
        {LOOP_PINGPONG, 4, 3, 0, 0x2345678Au, 5, 0, BACKWARD, 0xc6048ce36f67963bull, true},
        // Two and three values.
        {LOOP_FORWARD, 4, 2, 0, 0x51EB851Fu, 4, 0, FORWARD, 0x0ca31dc6ab9f4b81ull},
        {LOOP_FORWARD, 4, 2, 3, 0x000001FFu, 5, 0xFFFFFFFFu, FORWARD, 0xef33b5f34aa0dc55ull},
        {LOOP_PINGPONG, 4, 2, 0, 0x51EB851Fu, 5, 0x40000000u, BACKWARD, 0xe388b3580f7d8110ull},
        {LOOP_PINGPONG, 4, 2, 5, 0xFFFFFFFFu, 4, 1, FORWARD, 0x061bbc54239593f4ull},
        {LOOP_FORWARD, 2, 3, 1, 0x55555555u, 3, 0, FORWARD, 0x5dcea21838030decull},
        {LOOP_PINGPONG, 2, 3, 1, 0x55555555u, 4, 0xAAAAAAAAu, BACKWARD, 0xe25ef1219b9f29acull},
        {LOOP_PINGPONG, 0, 3, 0, 0xFFFFFF01u, 2, 0, BACKWARD, 0xd7b6d164d8c513a1ull},
        // A few odd lengths, steps on either side of them.
        {LOOP_FORWARD, 20, 5, 4, 0xCCCCCCCDu, 21, 0, FORWARD, 0x90f576a764ec3c74ull},
        {LOOP_PINGPONG, 20, 5, 6, 0x00000001u, 24, 0x80000000u, FORWARD, 0xe54ca21744ac4ecaull},
        {LOOP_FORWARD, 7, 13, 0, 0xB504F334u, 8, 0, FORWARD, 0x2ad325eb4afd206cull},
        {LOOP_PINGPONG, 7, 13, 29, 0x00000100u, 19, 0, BACKWARD, 0x420e12cbd2c36b6eull},
        {LOOP_PINGPONG, 3, 37, 0, 0x0F0F0F0Fu, 30, 0, FORWARD, 0x276194e04c980411ull},
        {LOOP_FORWARD, 3, 301, 1, 0x23456789u, 100, 0, FORWARD, 0xf54f0b4cc94980b8ull},
        {LOOP_PINGPONG, 3, 301, 2, 0xFEDCBA98u, 300, 0, BACKWARD, 0x0308f74cf907beedull},
        // Starting before the loop, or past its end.
        {LOOP_FORWARD, 30, 1, 0, 0x9E3779B9u, 0, 0, FORWARD, 0x00bc40cbe5441c01ull},
        {LOOP_PINGPONG, 30, 2, 1, 0x00001000u, 2, 0x80000000u, FORWARD, 0x208da42e62f83828ull},
        {LOOP_FORWARD, 5, 3, 1, 0x10000000u, 9, 0x20000000u, FORWARD, 0x8d76b46fbe5e734cull},
        {LOOP_PINGPONG, 5, 3, 0, 0x90000000u, 9, 0x20000000u, FORWARD, 0xe27c66c745da3c8bull},
    };
    for (const Case& c : cases) {
        const uint64_t got = play(c);
        EXPECT_EQ(got, c.expected) << std::hex << "type " << int{c.type} << " loop " << c.loop_start << "+"
                                   << c.loop_length << " step " << c.step_int << "." << c.step_frac << " from "
                                   << c.position_int << "." << c.position_frac << " dir " << c.direction
                                   << ": 0x" << got;
    }
}

// Many more shapes, drawn from a fixed sequence, pinned as one fingerprint: lengths around and
// below ten values, loops from 0 and further in, steps from a tiny fraction to several values,
// both directions, either guard. Half the steps lie a hair off a simple fraction of the loop,
// so that frames land within a few hundred units of its ends, where the rounded frame count of
// a pass decides.
TEST_F(TinyLoops, ASweepOfShapesPlaysAsPinned) {
    const uint32_t lengths[] = {1, 2, 3, 4, 5, 7, 9, 13, 31};
    const uint32_t starts[] = {0, 1, 10};
    const uint32_t whole_steps[] = {0, 0, 0, 1, 2, 5};
    uint32_t seed = 2024;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    test_support::Fingerprint all;
    for (int32_t i = 0; i < 400; ++i) {
        Case c{};
        c.type = (next() >> 31) ? LOOP_PINGPONG : LOOP_FORWARD;
        c.loop_length = lengths[(next() >> 16) % 9];
        c.loop_start = starts[(next() >> 16) % 3];
        c.step_int = whole_steps[(next() >> 16) % 6];
        c.step_frac = next();
        if (c.step_int == 0 && c.step_frac < 0x01000000u) c.step_frac |= 0x01000000u;
        if (i % 2 == 1) {
            // A step a hair off a simple fraction of the loop: the frames come back to within a
            // few hundred units of the ends again and again.
            const uint64_t fractions[][2] = {{1, 2}, {1, 3}, {2, 3}, {1, 4}, {3, 4}, {1, 5}, {1, 1}, {3, 2}, {5, 3}, {2, 7}};
            const uint64_t* f = fractions[(next() >> 16) % 10];
            const int64_t jitter = static_cast<int64_t>((next() >> 16) % 121) - 60;
            const uint64_t step = (static_cast<uint64_t>(c.loop_length) << 32) * f[0] / f[1] + static_cast<uint64_t>(jitter);
            c.step_int = static_cast<uint32_t>(step >> 32);
            c.step_frac = static_cast<uint32_t>(step);
        }
        c.position_int = c.loop_start + (next() >> 16) % c.loop_length;
        c.position_frac = next();
        if (i % 2 == 1) c.position_frac = (next() >> 16) % 512;  // near a whole value, as the ends are
        c.direction = c.type == LOOP_PINGPONG && (next() >> 31) ? BACKWARD : FORWARD;
        c.other_guard = (next() >> 31) != 0;
        const uint64_t got = play(c);
        all.add(&got, sizeof got);
    }
    EXPECT_EQ(all.value, 0x4a957a46f3e6fb81ull) << std::hex << all.value;
}

}  // namespace
