#include "music/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "music/song.h"
#include "shell/runtime.h"

namespace music {

Voice voices[VOICE_COUNT];

int32_t mix_rate = 44100;
int32_t block_frames = 884;
int32_t ring_frames = 88400;
int32_t block_count = 100;
int32_t ramp_frames = 128;
float ramp_frames_reciprocal = 1.0f / 128.0f;
Interpolation standard_interpolation = Interpolation::linear;
int32_t ft2_ramp_frames = 221;
int32_t ramp_up_frames = 16;
int32_t ramp_down_frames = 42;

float* mix_buffer = nullptr;
int16_t* wave_buffer = nullptr;
BlockInfo* block_info = nullptr;
int32_t fill_index = 0;
Song* current_song = nullptr;

namespace {

// What the standard rules' ended samples left behind, per output side, and how much of it stays
// from one frame to the next.
float tail_left = 0.0f, tail_right = 0.0f;
float tail_keep = 255.0f / 256.0f;

// Ping-pong reflections per boundary are bounded by the overshoot of one frame; this only
// guards against a voice whose state no engine update can produce.
constexpr int32_t MAX_REFLECTIONS = 4096;

void stop_voice(Voice& voice) {
    voice.sample = nullptr;
    voice.position_int = 0;
    voice.position_frac = 0;
}

}  // namespace

bool mixer_configure(int32_t rate) {
    if (rate < 1000 || rate > 384000) return false;
    mix_rate = rate;
    block_frames = ((rate * 20) / 1000 + 3) & ~3;
    ring_frames = (BUFFER_MS / 20) * block_frames * 2;
    block_count = ring_frames / block_frames;
    ramp_frames = (rate * 128) / 44100;
    ramp_frames_reciprocal = static_cast<float>(1.0 / ramp_frames);
    ft2_ramp_frames = std::max((rate * 221 + 22050) / 44100, 1);
    ramp_up_frames = std::max((rate * 16 + 22050) / 44100, 1);
    ramp_down_frames = std::max((rate * 42 + 22050) / 44100, 1);
    tail_keep = static_cast<float>(std::pow(255.0 / 256.0, 44100.0 / rate));
    reset_voices();
    return true;
}

void reset_voices() {
    runtime::block_fill(voices, 0, static_cast<int32_t>(sizeof(voices)));
    for (int32_t i = 0; i < VOICE_COUNT; ++i) {
        voices[i].index = i;
        voices[i].step_int = 1;
    }
    tail_left = tail_right = 0.0f;
}

void fill_block() {
    Song* song = current_song;
    if (!song || !mix_buffer || !wave_buffer || !block_info) return;
    float* block = mix_buffer + static_cast<int64_t>(fill_index) * block_frames * 2;
    runtime::block_fill(block, 0, block_frames * 2 * static_cast<int32_t>(sizeof(float)));

    int32_t done = 0;
    int32_t pending = song->samples_to_tick;
    while (done < block_frames) {
        if (pending <= 0) {
            // Through the song's own handler (the engine, once loaded): the mixer is the clock
            // and knows nothing of what a tick does.
            if (song->tick_handler) song->tick_handler(song);
            // Read after the call: a tempo change on this tick already sets its length.
            pending = song->samples_per_tick;
            // A tick of no frames could never end the block.
            if (pending < 1) pending = 1;
        }
        const int32_t n = pending < block_frames - done ? pending : block_frames - done;
        mix_voices(block + static_cast<int64_t>(done) * 2, n);
        done += n;
        pending -= n;
    }
    // The show reads these bytes on its own thread, maybe while this block is refilled.
    BlockInfo& info = block_info[fill_index];
    store_block_byte(info.order, static_cast<uint8_t>(song->order));
    store_block_byte(info.row, static_cast<uint8_t>(song->row));
    song->samples_to_tick = pending;
    convert_block(wave_buffer + static_cast<int64_t>(fill_index) * block_frames * 2, block, block_frames);
    fill_index += 1;
    if (fill_index >= block_count) fill_index = 0;
}

namespace {

float interpolate(const int16_t* data, uint64_t position) {
    const uint32_t index = static_cast<uint32_t>(position >> 32);
    const float weight = static_cast<float>(static_cast<uint32_t>(position) >> 1) * 0x1p-31f;
    const float s0 = data[index];
    const float s1 = data[index + 1u];
    return s0 + weight * (s1 - s0);
}

#if defined(__SSE2__)
// data[index] and data[index + 1] as one little-endian 32-bit value.
int32_t sample_pair(const int16_t* data, uint32_t index) {
    int32_t pair;
    std::memcpy(&pair, data + index, sizeof pair);
    return pair;
}

// Four frames: each value interpolated between its two neighbouring samples (at the indices, by
// the 31-bit fractions), scaled by the two gains and added into out, left and right interleaved.
inline void add_four(float* out, const int16_t* data, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3,
                     __m128i fractions, __m128 scale, __m128 gain_left, __m128 gain_right) {
    const __m128 weight = _mm_mul_ps(_mm_cvtepi32_ps(fractions), scale);
    // Each frame's two neighbouring values in one load: the lower one in the low half.
    const __m128i pairs = _mm_setr_epi32(sample_pair(data, i0), sample_pair(data, i1), sample_pair(data, i2),
                                         sample_pair(data, i3));
    const __m128 s0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16));
    const __m128 s1 = _mm_cvtepi32_ps(_mm_srai_epi32(pairs, 16));
    const __m128 v = _mm_add_ps(s0, _mm_mul_ps(weight, _mm_sub_ps(s1, s0)));
    const __m128 left = _mm_mul_ps(v, gain_left);
    const __m128 right = _mm_mul_ps(v, gain_right);
    _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_unpacklo_ps(left, right)));
    _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_unpackhi_ps(left, right)));
}
#endif

// Adds one frame per position at constant gains: the frame loop's arithmetic, from positions
// worked out beforehand.
void mix_positions(float* out, const uint64_t* at, int32_t frames, const int16_t* data, float gain_left,
                   float gain_right) {
    int32_t k = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(0x1p-31f);
    const __m128 left_gain = _mm_set1_ps(gain_left);
    const __m128 right_gain = _mm_set1_ps(gain_right);
    for (; k + 3 < frames; k += 4) {
        const __m128i fractions = _mm_srli_epi32(
            _mm_setr_epi32(static_cast<int32_t>(at[k]), static_cast<int32_t>(at[k + 1]),
                           static_cast<int32_t>(at[k + 2]), static_cast<int32_t>(at[k + 3])),
            1);
        add_four(out + 2 * k, data, static_cast<uint32_t>(at[k] >> 32), static_cast<uint32_t>(at[k + 1] >> 32),
                 static_cast<uint32_t>(at[k + 2] >> 32), static_cast<uint32_t>(at[k + 3] >> 32), fractions, scale,
                 left_gain, right_gain);
    }
#endif
    for (; k < frames; ++k) {
        const float v = interpolate(data, at[k]);
        out[2 * k] += v * gain_left;
        out[2 * k + 1] += v * gain_right;
    }
}

// Adds `frames` frames of one voice from `position`, ramping the gains. Returns the position
// after the last frame; `gain_left/right` come back as reached.
uint64_t mix_ramp(float* out, int32_t frames, const int16_t* data, uint64_t position,
                  uint64_t increment, float& gain_left, float& gain_right, float step_left,
                  float step_right) {
    for (int32_t i = 0; i < frames; ++i) {
        const float v = interpolate(data, position);
        out[0] += v * gain_left;
        out[1] += v * gain_right;
        out += 2;
        gain_left += step_left;
        gain_right += step_right;
        position = (position & ~uint64_t{1}) + increment;
    }
    return position;
}

// Constant gains, two frames per iteration; an odd last frame uses the current gains.
// Clearing the lowest bit before each advance makes every position after the first equal to
// base + k x (increment with its lowest bit cleared), so the frames of a pair are computed
// from two independent positions instead of one serial chain.
uint64_t mix_constant(float* out, int32_t frames, const int16_t* data, uint64_t position,
                      uint64_t increment, float target_left, float target_right,
                      float current_left, float current_right) {
    if (frames <= 0) return position;
    const uint64_t even = increment & ~uint64_t{1};
    const uint64_t base = (position & ~uint64_t{1}) + (increment & 1);
    const int32_t paired = frames & ~1;
    {
        const float v = interpolate(data, position);  // frame 0 at the position itself
        const float gain_left = paired > 0 ? target_left : current_left;
        const float gain_right = paired > 0 ? target_right : current_right;
        out[0] += v * gain_left;
        out[1] += v * gain_right;
    }
    int32_t k = 1;
#if defined(__SSE2__)
    // Four frames at a time: the reads stay scalar, the arithmetic is the same IEEE single
    // precision in the same order, four lanes wide.
    {
        uint64_t p0 = base + even;
        const uint64_t stride4 = even * 4;
        const __m128 scale = _mm_set1_ps(0x1p-31f);
        const __m128 gain_left = _mm_set1_ps(target_left);
        const __m128 gain_right = _mm_set1_ps(target_right);
        // The low words of the four positions advance on their own, wrapping as they do in 64 bits.
        __m128i low_words = _mm_setr_epi32(static_cast<int32_t>(p0), static_cast<int32_t>(p0 + even),
                                           static_cast<int32_t>(p0 + 2 * even), static_cast<int32_t>(p0 + 3 * even));
        const __m128i low_stride = _mm_set1_epi32(static_cast<int32_t>(stride4));
        for (; k + 3 < paired; k += 4) {
            const uint64_t p1 = p0 + even;
            const uint64_t p2 = p1 + even;
            const uint64_t p3 = p2 + even;
            const uint32_t i0 = static_cast<uint32_t>(p0 >> 32);
            const uint32_t i1 = static_cast<uint32_t>(p1 >> 32);
            const uint32_t i2 = static_cast<uint32_t>(p2 >> 32);
            const uint32_t i3 = static_cast<uint32_t>(p3 >> 32);
            const __m128i fractions = _mm_srli_epi32(low_words, 1);
            low_words = _mm_add_epi32(low_words, low_stride);
            add_four(out + 2 * k, data, i0, i1, i2, i3, fractions, scale, gain_left, gain_right);
            p0 += stride4;
        }
    }
#endif
    uint64_t odd_position = base + static_cast<uint64_t>(k) * even;
    uint64_t even_position = odd_position + even;
    const uint64_t stride = even + even;
    for (; k + 1 < paired; k += 2) {
        const float v1 = interpolate(data, odd_position);
        const float v2 = interpolate(data, even_position);
        out[2 * k] += v1 * target_left;
        out[2 * k + 1] += v1 * target_right;
        out[2 * k + 2] += v2 * target_left;
        out[2 * k + 3] += v2 * target_right;
        odd_position += stride;
        even_position += stride;
    }
    for (; k < frames; ++k) {
        // The last frame of the pairs, and the odd last frame.
        const uint64_t at = base + static_cast<uint64_t>(k) * even;
        const float v = interpolate(data, at);
        const bool pair = k < paired;
        out[2 * k] += v * (pair ? target_left : current_left);
        out[2 * k + 1] += v * (pair ? target_right : current_right);
    }
    return base + static_cast<uint64_t>(frames) * even;
}

float level_gain(int32_t level) {
    return static_cast<float>(static_cast<double>(level) * static_cast<double>(GAIN_PER_LEVEL));
}

float current_gain(int32_t current) {
    return static_cast<float>(static_cast<double>(current) * static_cast<double>(GAIN_PER_CURRENT) *
                              static_cast<double>(GAIN_PER_LEVEL));
}

float ramp_step(int32_t difference) {
    if (difference == 0) return 0.0f;
    return static_cast<float>(static_cast<double>(difference) * static_cast<double>(GAIN_PER_LEVEL) *
                              static_cast<double>(ramp_frames_reciprocal));
}

// Moves a voice that reached its boundary back into its loop; false when it must stop.
bool handle_boundary(Voice& voice, const Sample& sample, uint64_t& position) {
    const uint32_t loop_start = sample.loop_start;
    const uint32_t loop_length = sample.loop_length;
    const uint32_t loop_end = loop_start + loop_length;
    if (sample.loop_type & LOOP_FORWARD) {
        // A pass whose rounded frame count stopped a fraction short of the end counts as
        // having reached it; wrapping from there could otherwise land below a loop start of 0.
        if (position < (static_cast<uint64_t>(loop_end) << 32)) position = static_cast<uint64_t>(loop_end) << 32;
        // Subtracting the length until the position is inside again, done in one step.
        uint32_t integer = static_cast<uint32_t>(position >> 32) - loop_length;
        if (integer >= loop_end) integer -= loop_length * ((integer - loop_end) / loop_length + 1);
        position = (static_cast<uint64_t>(integer) << 32) | static_cast<uint32_t>(position);
        return true;
    }
    if (sample.loop_type & LOOP_PINGPONG) {
        const uint64_t twice_start = static_cast<uint64_t>(loop_start) << 33;
        const uint64_t twice_end = static_cast<uint64_t>(loop_end) << 33;
        for (int32_t i = 0; i < MAX_REFLECTIONS; ++i) {
            if (voice.direction == DIRECTION_BACKWARD) {
                position = twice_start - position - 1;
                voice.direction = DIRECTION_FORWARD;
                if (static_cast<int32_t>(position >> 32) >= static_cast<int32_t>(loop_end)) continue;
            } else {
                position = twice_end - position - 1;
                voice.direction = DIRECTION_BACKWARD;
                if (static_cast<int32_t>(position >> 32) < static_cast<int32_t>(loop_start)) continue;
            }
            // A loop from 0 turned at its start lands just below 0 (index -1, whose weight in
            // the interpolation is nil); start from 0 instead of reading before the data.
            if (loop_start == 0 && static_cast<int32_t>(position >> 32) < 0) position = 0;
            return true;
        }
        return false;
    }
    return false;
}


// Loops so short for their step that a pass ends every few frames (a one-value loop turns on
// nearly every frame). Taking them one pass at a time costs a division and a boundary crossing
// per frame; instead the position is carried as an offset into the loop's period (for a
// ping-pong loop the forward half, then the backward half read in reverse), wrapped by one
// subtraction per frame. The passes give exactly these positions wherever a pass's rounded frame
// count is its true one, which can only fail when a frame lands within a few hundred 2^-32 units
// of a turning point; frames that near one are left to the pass arithmetic.
namespace short_loop {

constexpr int32_t MOST_FRAMES_PER_PASS = 32;  // longer passes cost little taken one by one
constexpr int32_t CHUNK = 64;                 // frames worked out at a time, twice the longest pass
// Farther than this from a turning point a pass's rounded count cannot differ from its true one:
// the rounding of distance and step to 8.24 moves the count only when the frame that would end
// the pass lies within 256 units per frame of the pass of the turn (a pass has at most 33 frames).
constexpr uint64_t MARGIN = 256 * (MOST_FRAMES_PER_PASS + 8);

struct Shape {
    uint64_t start;      // loop start, 32.32
    uint64_t half;       // loop length, 32.32: one way through the loop
    uint64_t period;     // the offset wraps here: one length forward, two ping-pong
    uint64_t step;       // the step reduced modulo the period
    bool every_frame_turns;
};

// Whether a voice at this step can go this way at all.
bool fits(const Sample& sample, uint64_t step) {
    const uint64_t length = static_cast<uint64_t>(sample.loop_length) << 32;
    // Positions and their reflections stay far inside signed 32-bit; the step's 8.24 form is exact.
    return (sample.loop_type & (LOOP_FORWARD | LOOP_PINGPONG)) != 0 && (step >> 40) == 0 &&
           static_cast<uint64_t>(sample.loop_start) + sample.loop_length < (uint64_t{1} << 30) &&
           length <= step * MOST_FRAMES_PER_PASS && length > 4 * MARGIN;
}

bool near_turn(uint64_t offset, const Shape& shape) {
    const uint64_t within_half = offset >= shape.half ? offset - shape.half : offset;
    return within_half - MARGIN >= shape.half - 2 * MARGIN;
}

// Whether the passes turn between two successive offsets.
template <bool PINGPONG>
bool turns(uint64_t from, uint64_t to, const Shape& shape) {
    if (shape.every_frame_turns) return true;
    if (PINGPONG) return (from >= shape.half) != (to >= shape.half);
    return to < from;  // wrapped
}

// Mixes up to `remaining` frames from a pass start; returns how many. Fewer means a frame came
// near a turn: `doubtful` says how many frames after the returned position, and `position` and
// the direction are those of a pass start.
template <bool PINGPONG>
int32_t mix(Voice& voice, const Sample& sample, uint64_t step, uint64_t& position, float* out, int32_t remaining,
            float gain_left, float gain_right, int32_t& doubtful) {
    Shape shape{};
    shape.start = static_cast<uint64_t>(sample.loop_start) << 32;
    shape.half = static_cast<uint64_t>(sample.loop_length) << 32;
    shape.period = PINGPONG ? 2 * shape.half : shape.half;
    shape.step = step % shape.period;
    shape.every_frame_turns = step >= shape.half;
    const uint64_t mirror = shape.start + 2 * shape.half - 1;  // backward: position = mirror - offset

    const bool backward = voice.direction == DIRECTION_BACKWARD;
    doubtful = 0;
    if (position < shape.start || position - shape.start >= shape.half || (backward && !PINGPONG)) return 0;
    uint64_t offset = backward ? mirror - position : position - shape.start;

    uint64_t at[CHUNK + 1];
    uint64_t offsets[CHUNK + 1];
    int32_t done = 0;
    while (done < remaining) {
        const int32_t limit = remaining - done < CHUNK ? remaining - done : CHUNK;
        uint64_t next = offset;
        int32_t n = 0;
        for (; n < limit; ++n) {
            if (near_turn(next, shape)) break;
            const bool back = PINGPONG && next >= shape.half;
            offsets[n] = next;
            at[n] = back ? mirror - next : shape.start + next;
            // The frame loop's rule: clear the lowest bit, then advance (read backward in the
            // mirrored half, clearing becomes setting).
            const uint64_t moved = ((next & ~uint64_t{1}) | static_cast<uint64_t>(back)) + shape.step;
            next = moved >= shape.period ? moved - shape.period : moved;
        }
        offsets[n] = next;
        // The position stored after the last frame must be one the passes agree on too.
        const bool clean = n == limit && !near_turn(next, shape);
        // Keep the frames up to a position where a pass begins, for the next chunk or the passes
        // to go on from: the start of the pass the chunk ends in; near a turn, the start of the
        // pass holding the frame before the doubtful one, since that pass may be the one whose
        // rounded count runs a frame past its turn.
        int32_t keep = n;
        if (!clean) keep = n > 0 ? n - 1 : 0;
        if (!clean || done + n < remaining) {
            while (keep > 0 && !turns<PINGPONG>(offsets[keep - 1], offsets[keep], shape)) --keep;
        }
        mix_positions(out, at, keep, sample.data, gain_left, gain_right);
        out += static_cast<int64_t>(keep) * 2;
        done += keep;
        offset = offsets[keep];
        if (!clean) {
            doubtful = n - keep;
            break;
        }
    }
    const bool back = PINGPONG && offset >= shape.half;
    position = back ? mirror - offset : shape.start + offset;
    voice.direction = back ? DIRECTION_BACKWARD : DIRECTION_FORWARD;
    return done;
}

// One value looped: the index never changes and only the fraction moves, so the offset wraps with
// a mask and the frames are mixed from their fractions alone. Otherwise as mix above.
template <bool PINGPONG>
int32_t mix_one_value(Voice& voice, const Sample& sample, uint64_t step, uint64_t& position, float* out,
                      int32_t remaining, float gain_left, float gain_right, int32_t& doubtful) {
    constexpr uint64_t HALF = uint64_t{1} << 32;
    constexpr uint64_t WRAP = (PINGPONG ? 2 * HALF : HALF) - 1;
    const uint64_t start = static_cast<uint64_t>(sample.loop_start) << 32;
    const uint64_t mirror = start + 2 * HALF - 1;
    const uint64_t moved_by = step & WRAP;
    const bool every_frame_turns = step >= HALF;

    const bool backward = voice.direction == DIRECTION_BACKWARD;
    doubtful = 0;
    if (position < start || position - start >= HALF || (backward && !PINGPONG)) return 0;
    uint64_t offset = backward ? mirror - position : position - start;

    const float s0 = sample.data[sample.loop_start];
    const float difference = static_cast<float>(sample.data[sample.loop_start + 1u]) - s0;
    const uint64_t odd = moved_by & 1;
    uint64_t offsets[CHUNK + 1];
    int32_t done = 0;
    while (done < remaining) {
        const int32_t limit = remaining - done < CHUNK ? remaining - done : CHUNK;
        // The frame rule, x' = (x with bit 0 cleared) + step + half(x), is a serial chain. Its
        // pieces are not: after the first frame bit 0 of x is odd ^ half of the frame before,
        // so x_k = a_k + s_k with a_k stepping by the step alone and s_k a running sum of
        // -1, 0 or 1 per frame. While x_k stays clear of the turns that sum cannot move it
        // across one, so the half of x_k is the half of a_k. Frames from the first one near a
        // turn on are worked out wrongly here, and never kept.
        const uint64_t x = offset;
        uint64_t half_before = PINGPONG ? (x >> 32) & 1 : 0;
        offsets[0] = x;
        uint64_t a = (x & ~uint64_t{1}) + moved_by + half_before;
        if (!PINGPONG) {
            for (int32_t k = 1; k <= limit; ++k) offsets[k] = a + static_cast<uint64_t>(k - 1) * (moved_by - odd);
        } else if (odd == 0) {
            // The sum telescopes to half_before - (half of the first frame).
            a -= half_before;
            for (int32_t k = 1; k <= limit; ++k) {
                offsets[k] = a + half_before;
                half_before = (a >> 32) & 1;
                a += moved_by;
            }
        } else {
            // Each frame adds half + half_before - 1; the -1 goes into the step.
            uint64_t sum = 0;
            for (int32_t k = 1; k <= limit; ++k) {
                offsets[k] = a + sum;
                const uint64_t half = (a >> 32) & 1;
                sum += half + half_before;
                half_before = half;
                a += moved_by - 1;
            }
        }
        // The first frame near a turn, or the position after the last frame (which the
        // passes must agree on too).
        int32_t n = 0;
#if defined(__SSE2__)
        {
            // Four at a time: the fraction less the margin, compared unsigned (by flipping the
            // sign bits) with the span that is clear of both turns.
            const __m128i margin = _mm_set1_epi32(static_cast<int32_t>(MARGIN));
            const __m128i sign = _mm_set1_epi32(INT32_MIN);
            const __m128i span = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(HALF - 2 * MARGIN - 1) ^ 0x80000000u));
            for (; n + 3 <= limit; n += 4) {
                const __m128 first = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + n)));
                const __m128 second = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + n + 2)));
                const __m128i low = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
                const __m128i shifted = _mm_xor_si128(_mm_sub_epi32(low, margin), sign);
                if (_mm_movemask_epi8(_mm_cmpgt_epi32(shifted, span)) != 0) break;
            }
        }
#endif
        while (n <= limit && static_cast<uint32_t>(offsets[n]) - static_cast<uint32_t>(MARGIN) <
                                 static_cast<uint32_t>(HALF - 2 * MARGIN)) {
            ++n;
        }
        const bool clean = n > limit;
        if (clean) n = limit;
        // Back to where a pass begins, as in mix above. A step below one value changes the
        // half, or wraps, exactly when bit 32 changes; a larger one turns on every frame.
        int32_t keep = n;
        if (!clean) keep = n > 0 ? n - 1 : 0;
        if (!every_frame_turns && (!clean || done + n < remaining)) {
            while (keep > 0 && (((offsets[keep - 1] ^ offsets[keep]) >> 32) & 1) == 0) --keep;
        }
        int32_t k = 0;
#if defined(__SSE2__)
        const __m128 scale = _mm_set1_ps(0x1p-31f);
        const __m128 base = _mm_set1_ps(s0);
        const __m128 rise = _mm_set1_ps(difference);
        const __m128 left_gain = _mm_set1_ps(gain_left);
        const __m128 right_gain = _mm_set1_ps(gain_right);
        if (difference == 0.0f) {
            // The guard after a one-value loop is that value: every frame plays it exactly
            // (s0 + weight x 0 is s0), wherever the fraction stands.
            const __m128 left = _mm_mul_ps(base, left_gain);
            const __m128 right = _mm_mul_ps(base, right_gain);
            const __m128 pair = _mm_unpacklo_ps(left, right);
            for (; k + 3 < keep; k += 4) {
                float* o = out + 2 * k;
                _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), pair));
                _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), pair));
            }
        }
        for (; k + 3 < keep; k += 4) {
            const __m128 first = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + k)));
            const __m128 second = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + k + 2)));
            __m128i low = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
            if (PINGPONG) {
                // Read backward in the mirrored half: the fraction's bits inverted.
                const __m128i high = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
                low = _mm_xor_si128(low, _mm_srai_epi32(_mm_slli_epi32(high, 31), 31));
            }
            const __m128i f = _mm_srli_epi32(low, 1);
            const __m128 v = _mm_add_ps(base, _mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(f), scale), rise));
            const __m128 left = _mm_mul_ps(v, left_gain);
            const __m128 right = _mm_mul_ps(v, right_gain);
            float* o = out + 2 * k;
            _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_unpacklo_ps(left, right)));
            _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_unpackhi_ps(left, right)));
        }
#endif
        for (; k < keep; ++k) {
            const uint64_t at = offsets[k];
            const uint32_t fraction =
                static_cast<uint32_t>(at) ^ (PINGPONG ? static_cast<uint32_t>(0 - ((at >> 32) & 1)) : 0u);
            const float weight = static_cast<float>(fraction >> 1) * 0x1p-31f;
            const float v = s0 + weight * difference;
            out[2 * k] += v * gain_left;
            out[2 * k + 1] += v * gain_right;
        }
        out += static_cast<int64_t>(keep) * 2;
        done += keep;
        offset = offsets[keep] & WRAP;
        if (!clean) {
            doubtful = n - keep;
            break;
        }
    }
    const bool back = PINGPONG && offset >= HALF;
    position = back ? mirror - offset : start + offset;
    voice.direction = back ? DIRECTION_BACKWARD : DIRECTION_FORWARD;
    return done;
}

}  // namespace short_loop

// Equal to the bit (a gain of -0 is not one of +0). Not std::bit_cast: not every standard library
// that builds this has it yet.
bool same_bits(float a, float b) {
    uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

void mix_voice(Voice& voice, float* destination, int32_t count) {
    const Sample& sample = *voice.sample;
    const uint32_t loop_start = sample.loop_start;
    const uint64_t loop_end = static_cast<uint64_t>(loop_start) + sample.loop_length;
    // The frame loop reads one value past any position inside the loop region, so the region
    // must lie inside the data and its spare values.
    if (!sample.data || sample.loop_length == 0 || loop_end + 1 >= static_cast<uint64_t>(sample.length) + 8) {
        stop_voice(voice);
        return;
    }
    const uint64_t step = (static_cast<uint64_t>(voice.step_int) << 32) | voice.step_frac;
    const uint32_t step8 = static_cast<uint32_t>(step >> 8);
    uint64_t position = (static_cast<uint64_t>(voice.position_int) << 32) | voice.position_frac;
    float* out = destination;
    int32_t remaining = count;
    const bool short_enough = short_loop::fits(sample, step);
    int32_t short_from = count;  // the short-loop way is taken while remaining <= short_from

    while (remaining > 0) {
        int32_t frames = remaining;
        const bool backward = voice.direction == DIRECTION_BACKWARD;

        // Frames to the boundary, with one division per pass.
        bool boundary = false;
        const uint64_t distance =
            backward ? position - (static_cast<uint64_t>(loop_start) << 32) : (loop_end << 32) - position;
        if (static_cast<int64_t>(distance) < 0) {
            // Already past the boundary (the last pass overshot it by a fraction): turn now.
            frames = 0;
            boundary = true;
        } else if ((distance >> 32) < 16777216u) {
            const uint64_t distance8 = distance >> 8;
            uint64_t to_boundary;
            if (step8 != 0 && distance8 <= step8) {
                to_boundary = distance8 != 0 ? 1 : 0;  // the quotient rounded up, without dividing
            } else if (step8 != 0) {
                to_boundary = distance8 / step8 + (distance8 % step8 != 0 ? 1 : 0);
            } else if (step != 0) {
                // A step too small or too large for the 8.24 form: divide in full.
                to_boundary = distance / step + (distance % step != 0 ? 1 : 0);
            } else {
                to_boundary = UINT64_MAX;  // a voice that does not move never gets there
            }
            if (to_boundary <= static_cast<uint64_t>(frames)) {
                frames = static_cast<int32_t>(to_boundary);
                boundary = true;
                // Moving down to a loop start of 0, the rounded count may read just below
                // index 0 on its last frame; stop one frame earlier and turn on the next pass.
                if (backward && loop_start == 0 && frames >= 2 &&
                    static_cast<uint64_t>(frames - 1) * (step + 1) > distance) {
                    frames -= 1;
                    boundary = false;
                }
            }
        }

        // Ramp: a change of the target levels starts a new one from the levels reached.
        if (voice.ramp_frames_left == 0 || voice.level_left != voice.ramp_target_left ||
            voice.level_right != voice.ramp_target_right) {
            voice.ramp_target_left = voice.level_left;
            voice.ramp_target_right = voice.level_right;
            const int32_t d_left =
                voice.level_left - static_cast<int32_t>(static_cast<uint32_t>(voice.current_left) >> 8);
            const int32_t d_right =
                voice.level_right - static_cast<int32_t>(static_cast<uint32_t>(voice.current_right) >> 8);
            voice.ramp_step_left = ramp_step(d_left);
            voice.ramp_step_right = ramp_step(d_right);
            voice.ramp_frames_left = (d_left != 0 || d_right != 0) ? ramp_frames : 0;
        }
        const bool ramping = voice.ramp_frames_left != 0;
        if (ramping && frames > voice.ramp_frames_left) {
            frames = voice.ramp_frames_left;  // the pass ends where the ramp ends
            boundary = false;
        }

        const uint64_t increment = backward ? uint64_t{0} - step : step;
        float gain_left = current_gain(voice.current_left);
        float gain_right = current_gain(voice.current_right);
        if (!ramping && short_enough && remaining <= short_from) {
            const float target_left = level_gain(voice.level_left);
            const float target_right = level_gain(voice.level_right);
            // Only where the odd last frame of a pass plays at the same gains as the others do
            // the passes' lengths not matter.
            if (same_bits(target_left, gain_left) && same_bits(target_right, gain_right)) {
                int32_t doubtful = 0;
                const bool forward_loop = (sample.loop_type & LOOP_FORWARD) != 0;
                const auto way = sample.loop_length == 1
                                     ? (forward_loop ? short_loop::mix_one_value<false> : short_loop::mix_one_value<true>)
                                     : (forward_loop ? short_loop::mix<false> : short_loop::mix<true>);
                const int32_t mixed =
                    way(voice, sample, step, position, out, remaining, target_left, target_right, doubtful);
                out += static_cast<int64_t>(mixed) * 2;
                remaining -= mixed;
                // Near a turn, the passes take over up to and including the doubtful frame.
                short_from = remaining - doubtful - 1;
                continue;
            }
        }
        if (ramping) {
            position = mix_ramp(out, frames, sample.data, position, increment, gain_left, gain_right,
                                voice.ramp_step_left, voice.ramp_step_right);
            if (frames > 0) {
                voice.current_left = runtime::float_to_int(static_cast<double>(gain_left) * 255.0 * 256.0);
                voice.current_right = runtime::float_to_int(static_cast<double>(gain_right) * 255.0 * 256.0);
            }
            voice.ramp_frames_left -= frames;
            if (voice.ramp_frames_left == 0) {
                // The ramp ends exactly on its targets.
                voice.ramp_step_left = 0.0f;
                voice.ramp_step_right = 0.0f;
                voice.current_left = voice.level_left * 256;
                voice.current_right = voice.level_right * 256;
            }
        } else {
            position = mix_constant(out, frames, sample.data, position, increment, level_gain(voice.level_left),
                                    level_gain(voice.level_right), gain_left, gain_right);
        }
        out += static_cast<int64_t>(frames) * 2;
        remaining -= frames;

        if (boundary) {
            if (!handle_boundary(voice, sample, position)) {
                stop_voice(voice);
                return;
            }
            continue;
        }
        // Otherwise the pass produced everything, or was cut short by a ramp's end (or just
        // before a turn) and the next pass goes on from here.
    }
    voice.position_int = static_cast<uint32_t>(position >> 32);
    voice.position_frac = static_cast<uint32_t>(position);
}


// The standard rules' voices: the same positions, loops and boundaries as above, read by the
// chosen interpolation, with the tracker's ramps and the fading tail of an ended sample. None of
// the demo's fast paths: every frame is one read, one multiply-add per side and a position step.
namespace standard {

constexpr int32_t SINC_TAPS = 8;
constexpr int32_t PHASES = 1024;  // fractions the weights are tabled for
constexpr int32_t WEIGHT_SHIFT = 22;  // from a 32-bit fraction to its row

// Weights for each of PHASES fractions, 8 a row in units of 2^-14 (cubic: the 4 Catmull-Rom
// weights of values -1..+2, then zeros; sinc: values -3..+4), each row summing to exactly 1, so
// that 16-bit multiply-adds sum a row in one instruction. The sinc is a Blackman window over 8
// values, cut off a little below the output's half rate.
constexpr float WEIGHT_UNIT = 1.0f / 16384.0f;

struct Weights {
    alignas(16) int16_t cubic[PHASES * SINC_TAPS];
    alignas(16) int16_t sinc[PHASES * SINC_TAPS];
};

// One row of weights rounded to units, the rounding's remainder given to the largest.
void store_row(const double* row, int32_t count, int16_t* out) {
    int32_t sum = 0, largest = 0;
    for (int32_t k = 0; k < count; ++k) {
        out[k] = static_cast<int16_t>(std::lround(row[k] * 16384.0));
        sum += out[k];
        if (std::abs(out[k]) > std::abs(out[largest])) largest = k;
    }
    out[largest] = static_cast<int16_t>(out[largest] + 16384 - sum);
}

const Weights& weights() {
    static const Weights* table = [] {
        static Weights w{};
        constexpr double CUTOFF = 0.95;
        const double pi = std::acos(-1.0);
        for (int32_t p = 0; p < PHASES; ++p) {
            const double t = static_cast<double>(p) / PHASES;
            const double cubic[4] = {-0.5 * t * t * t + t * t - 0.5 * t, 1.5 * t * t * t - 2.5 * t * t + 1.0,
                                     -1.5 * t * t * t + 2.0 * t * t + 0.5 * t, 0.5 * t * t * t - 0.5 * t * t};
            store_row(cubic, 4, w.cubic + p * SINC_TAPS);
            double row[SINC_TAPS], sum = 0.0;
            for (int32_t k = 0; k < SINC_TAPS; ++k) {
                const double x = (k - 3) - t;
                const double arg = pi * CUTOFF * x;
                const double sinc = x == 0.0 ? 1.0 : std::sin(arg) / arg;
                const double u = (x + 4.0) / 8.0;  // 0..1 across the window
                row[k] = sinc * (0.42 - 0.5 * std::cos(2.0 * pi * u) + 0.08 * std::cos(4.0 * pi * u));
                sum += row[k];
            }
            for (double& x : row) x /= sum;
            store_row(row, SINC_TAPS, w.sinc + p * SINC_TAPS);
        }
        return &w;
    }();
    return *table;
}

// The value at index j as the voice would meet it: past the loop's end the loop goes on (a
// ping-pong loop mirrored), past an unlooped sample's end its last value, before its start silence
// (or the loop's end, for a loop from the start).
[[gnu::noinline]] int16_t value_at(const Sample& sample, int64_t j, bool backward) {
    const int64_t start = sample.loop_start;
    const int64_t end = start + sample.loop_length;
    if (j >= end) {
        if (sample.loop_type & LOOP_FORWARD) {
            do j -= sample.loop_length;  // at most 8 values past: no division
            while (j >= end);
        } else if (sample.loop_type & LOOP_PINGPONG) {
            j = end - 1 - (j - end);
            if (j < start) j = start;
        } else {
            j = end - 1;  // an unlooped sample holds its last value; its tail fades it out
        }
    } else if (backward && (sample.loop_type & LOOP_PINGPONG) && j < start) {
        j = 2 * start - 1 - j;
        if (j >= end) j = end - 1;
    } else if (j < 0 && start == 0 && (sample.loop_type & LOOP_FORWARD)) {
        // Before a loop that starts the sample: its end, where the voice came from. (A loop
        // further in has the sample's own values before it, right until the first wrap.)
        do j += sample.loop_length;
        while (j < 0);
    }
    return j < 0 ? 0 : sample.data[j];
}

// Eight values from `values` weighted by the row `w` and summed (the cubic's last four weights
// are 0, so the same sum serves it).
[[gnu::always_inline]] inline float weighted_sum(const int16_t* values, const int16_t* w) {
#if defined(__SSE2__)
    const __m128i products = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)),
                                            _mm_load_si128(reinterpret_cast<const __m128i*>(w)));
    const __m128i pairs = _mm_add_epi32(products, _mm_shuffle_epi32(products, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i sum = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<float>(_mm_cvtsi128_si32(sum)) * WEIGHT_UNIT;
#else
    int32_t sum = 0;
    for (int32_t k = 0; k < SINC_TAPS; ++k) sum += w[k] * values[k];
    return static_cast<float>(sum) * WEIGHT_UNIT;
#endif
}

// Inlined into the frame loop: a call per frame would cost as much as the reading.
template <Interpolation K>
[[gnu::always_inline]] inline float read(const Sample& sample, uint32_t hold_from, const int16_t* table, uint64_t position,
                                         bool backward) {
    const uint32_t i = static_cast<uint32_t>(position >> 32);
    const uint32_t fraction = static_cast<uint32_t>(position);
    const int16_t* d = sample.data;
    // The next value: at a loop's end the loader's guard (the loop's first value); at an unlooped
    // sample's end its last value again, so that the sample ends on it.
    if constexpr (K == Interpolation::nearest) {
        return d[i + 1u < hold_from ? i + (fraction >> 31) : i];
    } else if constexpr (K == Interpolation::linear) {
        const float t = static_cast<float>(fraction >> 1) * 0x1p-31f;
        const float next = d[i + 1u < hold_from ? i + 1u : i];
        return d[i] + t * (next - d[i]);
    } else {
        // Eight values from index i - BEFORE are read (the cubic uses the first four).
        constexpr int32_t BEFORE = K == Interpolation::cubic ? 1 : 3;
        constexpr int32_t USED = K == Interpolation::cubic ? 4 : SINC_TAPS;
        const int16_t* w = table + (fraction >> WEIGHT_SHIFT) * SINC_TAPS;
        const uint32_t end = sample.loop_start + sample.loop_length;
        // Eight values from i - BEFORE stay inside the data and its 8 spare values; near an end
        // or start they are gathered one by one.
        if (i >= static_cast<uint32_t>(BEFORE) && i + (USED - BEFORE) <= end - 1 &&
            !(backward && i < sample.loop_start + BEFORE)) {
            return weighted_sum(d + (i - BEFORE), w);
        }
        int16_t s[SINC_TAPS] = {};
        for (int32_t t = 0; t < USED; ++t) s[t] = value_at(sample, static_cast<int64_t>(i) - BEFORE + t, backward);
        return weighted_sum(s, w);
    }
}

// Adds `frames` frames from `position`, the gains moving by their steps (0 without a ramp);
// returns the position after them and leaves the last value read in `last`.
template <Interpolation K>
uint64_t mix_frames(float* out, int32_t frames, const Sample& sample, uint64_t position, uint64_t increment,
                    bool backward, float& gain_left, float& gain_right, float step_left, float step_right,
                    float& last) {
    float gl = gain_left, gr = gain_right, v = last;
    const uint32_t hold_from = sample.loop_type & (LOOP_FORWARD | LOOP_PINGPONG) ? UINT32_MAX : sample.length;
    const int16_t* table = K == Interpolation::cubic ? weights().cubic : K == Interpolation::sinc ? weights().sinc : nullptr;
    if (step_left == 0.0f && step_right == 0.0f) {
        int32_t k = 0;
#if defined(__SSE2__)
        {
            // Four frames at a time where all the values they read lie clear of the sample's ends.
            constexpr uint32_t BEFORE = K == Interpolation::cubic ? 1 : K == Interpolation::sinc ? 3 : 0;
            constexpr uint32_t AFTER = K == Interpolation::cubic ? 2 : K == Interpolation::sinc ? 4 : 1;
            const uint32_t last_index = std::min(sample.loop_start + sample.loop_length - 1, hold_from - 1);
            const uint32_t lowest = backward && (sample.loop_type & LOOP_PINGPONG) ? sample.loop_start + BEFORE : BEFORE;
            const __m128 left_gain = _mm_set1_ps(gl);
            const __m128 right_gain = _mm_set1_ps(gr);
            for (; k + 4 <= frames; k += 4) {
                const uint64_t p[4] = {position, position + increment, position + 2 * increment, position + 3 * increment};
                const uint32_t first = static_cast<uint32_t>(p[0] >> 32), fourth = static_cast<uint32_t>(p[3] >> 32);
                const uint32_t low = backward ? fourth : first, high = backward ? first : fourth;
                position = p[3] + increment;
                if (low < lowest || high + AFTER > last_index) {
                    for (int32_t j = 0; j < 4; ++j) {
                        v = read<K>(sample, hold_from, table, p[j], backward);
                        out[2 * (k + j)] += v * gl;
                        out[2 * (k + j) + 1] += v * gr;
                    }
                    continue;
                }
                __m128 four;
                if constexpr (K == Interpolation::linear) {
                    // Each frame's two values in one load, as the demo's own frame loop does.
                    const __m128i pairs = _mm_setr_epi32(sample_pair(sample.data, first), sample_pair(sample.data, static_cast<uint32_t>(p[1] >> 32)),
                                                         sample_pair(sample.data, static_cast<uint32_t>(p[2] >> 32)), sample_pair(sample.data, fourth));
                    const __m128 s0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16));
                    const __m128 s1 = _mm_cvtepi32_ps(_mm_srai_epi32(pairs, 16));
                    const __m128i fractions = _mm_srli_epi32(
                        _mm_setr_epi32(static_cast<int32_t>(p[0]), static_cast<int32_t>(p[1]), static_cast<int32_t>(p[2]),
                                       static_cast<int32_t>(p[3])), 1);
                    const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(fractions), _mm_set1_ps(0x1p-31f));
                    four = _mm_add_ps(s0, _mm_mul_ps(t, _mm_sub_ps(s1, s0)));
                } else if constexpr (K == Interpolation::nearest) {
                    // Clear of the ends: the value after each one is the sample's own.
                    const int16_t* d = sample.data;
                    four = _mm_cvtepi32_ps(_mm_setr_epi32(d[first + (static_cast<uint32_t>(p[0]) >> 31)],
                                                          d[static_cast<uint32_t>(p[1] >> 32) + (static_cast<uint32_t>(p[1]) >> 31)],
                                                          d[static_cast<uint32_t>(p[2] >> 32) + (static_cast<uint32_t>(p[2]) >> 31)],
                                                          d[fourth + (static_cast<uint32_t>(p[3]) >> 31)]));
                } else {
                    __m128i sums[4];
                    for (int32_t j = 0; j < 4; ++j) {
                        const int16_t* values = sample.data + (static_cast<uint32_t>(p[j] >> 32) - BEFORE);
                        const int16_t* w = table + (static_cast<uint32_t>(p[j]) >> WEIGHT_SHIFT) * SINC_TAPS;
                        sums[j] = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)),
                                                 _mm_load_si128(reinterpret_cast<const __m128i*>(w)));
                    }
                    // The four rows' sums side by side: a transpose folded into the additions.
                    const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(sums[0], sums[1]), _mm_unpackhi_epi32(sums[0], sums[1]));
                    const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(sums[2], sums[3]), _mm_unpackhi_epi32(sums[2], sums[3]));
                    const __m128i all = _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
                    four = _mm_mul_ps(_mm_cvtepi32_ps(all), _mm_set1_ps(WEIGHT_UNIT));
                }
                const __m128 left = _mm_mul_ps(four, left_gain);
                const __m128 right = _mm_mul_ps(four, right_gain);
                float* o = out + 2 * k;
                _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_unpacklo_ps(left, right)));
                _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_unpackhi_ps(left, right)));
                v = _mm_cvtss_f32(_mm_shuffle_ps(four, four, 3));
            }
        }
#endif
        for (; k < frames; ++k) {
            v = read<K>(sample, hold_from, table, position, backward);
            out[2 * k] += v * gl;
            out[2 * k + 1] += v * gr;
            position += increment;
        }
    } else {
        for (int32_t k = 0; k < frames; ++k) {
            v = read<K>(sample, hold_from, table, position, backward);
            out[2 * k] += v * gl;
            out[2 * k + 1] += v * gr;
            gl += step_left;
            gr += step_right;
            position += increment;
        }
    }
    gain_left = gl;
    gain_right = gr;
    last = v;
    return position;
}

// The tail an ended sample leaves, added from frame `from` to the end of this call; what is
// left of it then carries into the next call.
void add_tail(float* destination, int32_t from, int32_t count, float left, float right) {
    for (int32_t k = from; k < count; ++k) {
        destination[2 * k] += left;
        destination[2 * k + 1] += right;
        left *= tail_keep;
        right *= tail_keep;
    }
    tail_left += left;
    tail_right += right;
}

template <Interpolation K>
void mix_voice(Voice& voice, float* destination, int32_t count, bool ft2) {
    const Sample& sample = *voice.sample;
    const uint32_t loop_start = sample.loop_start;
    const uint64_t loop_end = static_cast<uint64_t>(loop_start) + sample.loop_length;
    if (!sample.data || sample.loop_length == 0 || loop_end + 1 >= static_cast<uint64_t>(sample.length) + 8) {
        stop_voice(voice);
        return;
    }
    const uint64_t step = (static_cast<uint64_t>(voice.step_int) << 32) | voice.step_frac;
    uint64_t position = (static_cast<uint64_t>(voice.position_int) << 32) | voice.position_frac;
    int32_t done = 0;
    float last = 0.0f;
    while (done < count) {
        int32_t frames = count - done;
        const bool backward = voice.direction == DIRECTION_BACKWARD;
        bool boundary = false;
        const uint64_t distance =
            backward ? position - (static_cast<uint64_t>(loop_start) << 32) : (loop_end << 32) - position;
        if (static_cast<int64_t>(distance) <= 0) {
            frames = 0;  // on or past the boundary: turn (or end) now
            boundary = true;
        } else if (step != 0) {
            const uint64_t to_boundary = distance / step + (distance % step != 0 ? 1 : 0);
            if (to_boundary <= static_cast<uint64_t>(frames)) {
                frames = static_cast<int32_t>(to_boundary);
                boundary = true;
            }
        }

        // A change of the target levels starts a new ramp from the levels reached: FastTracker
        // 2's one length, or the short one for a rise on either side and the longer for a fall.
        if (voice.ramp_frames_left == 0 || voice.level_left != voice.ramp_target_left ||
            voice.level_right != voice.ramp_target_right) {
            voice.ramp_target_left = voice.level_left;
            voice.ramp_target_right = voice.level_right;
            const int32_t d_left = voice.level_left * 256 - voice.current_left;
            const int32_t d_right = voice.level_right * 256 - voice.current_right;
            const int32_t length = ft2 ? ft2_ramp_frames : (d_left > 0 || d_right > 0) ? ramp_up_frames : ramp_down_frames;
            const double per_frame = 1.0 / (256.0 * 255.0 * length);
            voice.ramp_step_left = static_cast<float>(d_left * per_frame);
            voice.ramp_step_right = static_cast<float>(d_right * per_frame);
            voice.ramp_frames_left = (d_left != 0 || d_right != 0) ? length : 0;
        }
        const bool ramping = voice.ramp_frames_left != 0;
        if (ramping && frames > voice.ramp_frames_left) {
            frames = voice.ramp_frames_left;
            boundary = false;
        }

        const uint64_t increment = backward ? uint64_t{0} - step : step;
        float gain_left = ramping ? current_gain(voice.current_left) : level_gain(voice.level_left);
        float gain_right = ramping ? current_gain(voice.current_right) : level_gain(voice.level_right);
        if (!ramping && voice.level_left == 0 && voice.level_right == 0) {
            // Silent: only the position moves (a looped sample keeps its place for a later level).
            position += increment * static_cast<uint64_t>(frames);
            last = 0.0f;
        } else {
            position = mix_frames<K>(destination + 2 * static_cast<int64_t>(done), frames, sample, position, increment,
                                     backward, gain_left, gain_right, ramping ? voice.ramp_step_left : 0.0f,
                                     ramping ? voice.ramp_step_right : 0.0f, last);
        }
        if (ramping) {
            voice.ramp_frames_left -= frames;
            if (voice.ramp_frames_left == 0) {
                voice.ramp_step_left = voice.ramp_step_right = 0.0f;
                voice.current_left = voice.level_left * 256;
                voice.current_right = voice.level_right * 256;
            } else if (frames > 0) {
                voice.current_left = runtime::float_to_int(static_cast<double>(gain_left) * 255.0 * 256.0);
                voice.current_right = runtime::float_to_int(static_cast<double>(gain_right) * 255.0 * 256.0);
            }
        } else {
            voice.current_left = voice.level_left * 256;
            voice.current_right = voice.level_right * 256;
        }
        done += frames;

        if (boundary && !handle_boundary(voice, sample, position)) {
            // The gains of the frame just mixed (a ramp's step past them, undone).
            const float left = last * (gain_left - (ramping ? voice.ramp_step_left : 0.0f));
            const float right = last * (gain_right - (ramping ? voice.ramp_step_right : 0.0f));
            if (frames > 0) add_tail(destination, done, count, left, right);
            stop_voice(voice);
            voice.ramp_frames_left = 0;
            voice.current_left = voice.current_right = 0;
            return;
        }
    }
    voice.position_int = static_cast<uint32_t>(position >> 32);
    voice.position_frac = static_cast<uint32_t>(position);
}

template <Interpolation K>
void mix_all(float* destination, int32_t count) {
    if (tail_left != 0.0f || tail_right != 0.0f) {
        const float left = tail_left, right = tail_right;
        tail_left = tail_right = 0.0f;
        add_tail(destination, 0, count, left, right);
        // Once below what the 16-bit output can show, the tail is gone.
        if (std::fabs(tail_left) < 0.01f && std::fabs(tail_right) < 0.01f) tail_left = tail_right = 0.0f;
    }
    for (int32_t i = 0; i < MIXED_VOICES; ++i) {
        if (voices[i].sample) mix_voice<K>(voices[i], destination, count, current_song->made_by_ft2 != 0);
    }
}

}  // namespace standard

}  // namespace

void mix_voices(float* destination, int32_t count) {
    if (count < 1) return;
    if (current_song && current_song->rules == RULES_STANDARD) {
        switch (standard_interpolation) {
            case Interpolation::nearest:
                return standard::mix_all<Interpolation::nearest>(destination, count);
            case Interpolation::cubic:
                return standard::mix_all<Interpolation::cubic>(destination, count);
            case Interpolation::sinc:
                return standard::mix_all<Interpolation::sinc>(destination, count);
            case Interpolation::linear:
                return standard::mix_all<Interpolation::linear>(destination, count);
        }
    }
    for (int32_t i = 0; i < MIXED_VOICES; ++i) {
        if (voices[i].sample) mix_voice(voices[i], destination, count);
    }
}

void convert_block(int16_t* destination, const float* source, int32_t frames) {
    const int64_t values = static_cast<int64_t>(frames) * 2;
    int64_t i = 0;
#if defined(__SSE2__)
    // Clamp first (a float beyond 32 bits would convert to the integer indefinite), then
    // round with the default nearest-even mode, four values at a time.
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    for (; i + 8 <= values; i += 8) {
        const __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + i), low), high);
        const __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + i + 4), low), high);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), packed);
    }
#endif
    for (; i < values; ++i) {
        const float x = source[i];
        int32_t y;
        if (x >= 32767.0f) {
            y = 32767;
        } else if (x <= -32768.0f) {
            y = -32768;
        } else {
            y = static_cast<int32_t>(std::lrint(x));  // nearest, halves to even
        }
        destination[i] = static_cast<int16_t>(y);
    }
}

}  // namespace music
