// The standard XM rules, tick by tick, on tiny modules made with the XM writer: each effect's
// period, volume, panning and play position as the format's effect descriptions give them, and
// the renders of a few of them pinned.
#include "music/standard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "data/embedded.h"
#include "music/engine.h"
#include "music/mixer.h"
#include "music/playback.h"
#include "music/render.h"
#include "music/song.h"
#include "tests/support/fingerprint.h"
#include "tests/support/memory_image.h"
#include "tools/xm_writer.h"

namespace {

using music::standard_channels;

constexpr uint8_t C4 = 49;  // period 4608 on the linear table, 8363 Hz
constexpr uint8_t KEY_OFF_NOTE = 97;

xm::Cell cell(uint8_t note, uint8_t instrument, uint8_t volume_column, uint8_t effect, uint8_t param) {
    return xm::Cell{note, instrument, volume_column, effect, param};
}

// One instrument with one looping 8-bit sample of `length` values at `volume`, centre panning.
xm::Instrument instrument(uint8_t volume, uint32_t length = 8192) {
    xm::Sample s;
    for (uint32_t i = 0; i < length; ++i) s.values.push_back(static_cast<int32_t>(i % 32) * 8 - 128);
    s.loop = xm::Loop::forward;
    s.loop_start = 0;
    s.loop_length = length;
    s.volume = volume;
    xm::Instrument ins;
    ins.samples.push_back(s);
    return ins;
}

// A module of `channels` channels whose patterns hold the given rows (each row channel 0 first).
xm::Module module(std::vector<std::vector<xm::Cell>> patterns, uint16_t channels = 1, uint16_t speed = 6,
                  std::vector<uint8_t> orders = {}) {
    xm::Module m;
    m.channels = channels;
    m.speed = speed;
    m.bpm = 125;
    for (size_t p = 0; p < patterns.size(); ++p) {
        xm::Pattern pattern;
        pattern.rows = static_cast<uint16_t>(patterns[p].size() / channels);
        pattern.cells = patterns[p];
        m.patterns.push_back(pattern);
        if (orders.empty()) m.orders.push_back(static_cast<uint8_t>(p));
    }
    if (!orders.empty()) m.orders = orders;
    m.instruments.push_back(instrument(32));
    return m;
}

struct TickCase {
    const char* name;
    std::vector<xm::Cell> rows;  // channel 0, one row each
    std::vector<int32_t> expected;  // one value per tick, from the first row tick on
};

class StandardRules : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(music::mixer_configure(44100)); }
    void TearDown() override {
        music::free_song(song);
        music::reset_voices();
    }

    // Loads the module and puts it at its start.
    void start(const xm::Module& m) {
        song = test_support::load_bytes(xm::write_xm(m));
        ASSERT_NE(song, nullptr);
        ASSERT_EQ(song->rules, music::RULES_STANDARD);
        music::init_play_position(song);
    }

    // Runs `ticks` ticks, recording what `probe` reads off channel 0 after each.
    template <typename Probe>
    std::vector<int32_t> run(int ticks, Probe probe) {
        std::vector<int32_t> seen;
        for (int i = 0; i < ticks; ++i) {
            music::tick_update(song);
            seen.push_back(probe(standard_channels[0]));
        }
        return seen;
    }

    // Each case's rows as a module at speed 6, and what `probe` reads tick by tick.
    template <typename Probe, size_t N>
    void check(const TickCase (&cases)[N], Probe probe) {
        for (const TickCase& c : cases) {
            SCOPED_TRACE(c.name);
            start(module({c.rows}));
            EXPECT_EQ(run(static_cast<int>(c.expected.size()), probe), c.expected);
            finish();
        }
    }

    void finish() {
        music::free_song(song);
        song = nullptr;
        music::reset_voices();
    }

    music::Song* song = nullptr;
};

int32_t period_of(const music::StandardChannel& ch) { return ch.period + ch.period_delta; }
int32_t volume_of(const music::StandardChannel& ch) { return ch.muted ? -1 : ch.volume + ch.volume_delta; }
int32_t panning_of(const music::StandardChannel& ch) { return ch.panning; }
int32_t arpeggio_of(const music::StandardChannel& ch) { return ch.arpeggio; }

TEST_F(StandardRules, PitchEffectsMoveThePeriodTickByTick) {
    const TickCase cases[] = {
        {"1xx slides up 4 units a tick", {cell(C4, 1, 0, 0x1, 2)}, {4608, 4600, 4592, 4584, 4576, 4568}},
        {"2xx slides down", {cell(C4, 1, 0, 0x2, 3)}, {4608, 4620, 4632, 4644, 4656, 4668}},
        {"100 takes the last 1xx speed",
         {cell(C4, 1, 0, 0x1, 1), cell(0, 0, 0, 0x1, 0)},
         {4608, 4604, 4600, 4596, 4592, 4588, 4588, 4584, 4580, 4576, 4572, 4568}},
        {"3xx slides to the new note without restarting",
         {cell(C4, 1, 0, 0, 0), cell(C4 + 1, 0, 0, 0x3, 4)},
         {4608, 4608, 4608, 4608, 4608, 4608, 4608, 4592, 4576, 4560, 4544, 4544}},
        {"volume column Fx is a tone portamento of 16x",
         {cell(C4, 1, 0, 0, 0), cell(C4 + 12, 0, 0xF1, 0, 0)},
         {4608, 4608, 4608, 4608, 4608, 4608, 4608, 4544, 4480, 4416, 4352, 4288}},
        {"E1x slides once, on the row tick", {cell(C4, 1, 0, 0xE, 0x13)}, {4596, 4596, 4596, 4596, 4596, 4596}},
        {"E2x", {cell(C4, 1, 0, 0xE, 0x21)}, {4612, 4612, 4612, 4612, 4612, 4612}},
        {"X1x moves a quarter of E1x", {cell(C4, 1, 0, 0x21, 0x13)}, {4605, 4605, 4605, 4605, 4605, 4605}},
        {"X2x", {cell(C4, 1, 0, 0x21, 0x22)}, {4610, 4610, 4610, 4610, 4610, 4610}},
        // Depth 8: 256 x sin(position x pi / 32) x 8 / 32, from position 0 in steps of 4.
        {"4xy vibrato from the first later tick", {cell(C4, 1, 0, 0x4, 0x48)}, {4608, 4608, 4632, 4653, 4667, 4672}},
        // A vibrato row holds the offset of its phase on its row tick.
        {"E42 makes the vibrato square", {cell(C4, 1, 0, 0xE, 0x42), cell(0, 0, 0, 0x4, 0x48)},
         {4608, 4608, 4608, 4608, 4608, 4608, 4672, 4672, 4672, 4672, 4672, 4672}},
        {"volume column Bx vibrates at the speed Ax set",
         {cell(C4, 1, 0xA4, 0, 0), cell(0, 0, 0xB8, 0, 0)},
         {4608, 4608, 4608, 4608, 4608, 4608, 4608, 4608, 4632, 4653, 4667, 4672}},
    };
    check(cases, period_of);
}

// Trackers count a row's ticks down: with speed 6 the ticks play base, y, x, base, y, x.
TEST_F(StandardRules, ArpeggioCyclesBaseYX) {
    start(module({{cell(C4, 1, 0, 0x0, 0x37)}}));
    EXPECT_EQ(run(6, arpeggio_of), (std::vector<int32_t>{0, 7, 3, 0, 7, 3}));
}

TEST_F(StandardRules, VolumeEffectsTickByTick) {
    // The sample's volume is 32.
    const TickCase cases[] = {
        {"A0y slides down on later ticks", {cell(C4, 1, 0, 0xA, 0x02)}, {32, 30, 28, 26, 24, 22}},
        {"Ax0 slides up, to 64 at most", {cell(C4, 1, 0, 0xA, 0x90)}, {32, 41, 50, 59, 64, 64}},
        {"A00 takes the last slide", {cell(C4, 1, 0, 0xA, 0x01), cell(0, 0, 0, 0xA, 0)},
         {32, 31, 30, 29, 28, 27, 27, 26, 25, 24, 23, 22}},
        {"EAx once on the row tick", {cell(C4, 1, 0, 0xE, 0xA4)}, {36, 36, 36, 36, 36, 36}},
        {"EBx", {cell(C4, 1, 0, 0xE, 0xB4)}, {28, 28, 28, 28, 28, 28}},
        {"EB0 takes the last EBx", {cell(C4, 1, 0, 0xE, 0xB4), cell(0, 0, 0, 0xE, 0xB0)},
         {28, 28, 28, 28, 28, 28, 24, 24, 24, 24, 24, 24}},
        {"Cxx sets, 64 at most", {cell(C4, 1, 0, 0xC, 0x50)}, {64, 64, 64, 64, 64, 64}},
        {"ECx cuts on tick x", {cell(C4, 1, 0, 0xE, 0xC2)}, {32, 32, 0, 0, 0, 0}},
        {"volume column sets after the instrument", {cell(C4, 1, 0x20, 0, 0)}, {16, 16, 16, 16, 16, 16}},
        {"volume column 6x slides on later ticks", {cell(C4, 1, 0x65, 0, 0)}, {32, 27, 22, 17, 12, 7}},
        {"volume column 9x once", {cell(C4, 1, 0x95, 0, 0)}, {37, 37, 37, 37, 37, 37}},
        // Depth 8: 256 x sin x 8 / 64 from position 0, speed 8.
        {"7xy tremolo", {cell(C4, 1, 0, 0x7, 0x88)}, {32, 32, 54, 64, 54, 32}},
        {"Txy plays x+1 ticks, mutes y+1", {cell(C4, 1, 0, 0x1D, 0x12)}, {32, 32, 32, -1, -1, -1}},
        {"Rxy retriggers every y ticks, changing the volume by x",
         {cell(C4, 1, 0, 0x1B, 0x72)}, {32, 32, 16, 16, 8, 8}},
    };
    check(cases, volume_of);
}

TEST_F(StandardRules, PanningEffectsTickByTick) {
    const TickCase cases[] = {
        {"8xx sets", {cell(C4, 1, 0, 0x8, 0x40)}, {64, 64, 64}},
        {"Px0 slides right on later ticks", {cell(C4, 1, 0, 0x19, 0x20)}, {128, 130, 132}},
        {"P0y slides left", {cell(C4, 1, 0, 0x19, 0x03)}, {128, 125, 122}},
        {"volume column Cx sets 16x", {cell(C4, 1, 0xC4, 0, 0)}, {64, 64, 64}},
        {"volume column Ex slides right", {cell(C4, 1, 0xE3, 0, 0)}, {128, 131, 134}},
        {"slides stop at the edge", {cell(C4, 1, 0xC0, 0, 0), cell(0, 0, 0xD3, 0, 0)}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    check(cases, panning_of);
}

TEST_F(StandardRules, PanningPlacesTheVoiceLeftToRight) {
    struct Case {
        uint8_t pan;
        bool left, right;
    };
    for (const Case c : {Case{0, true, false}, Case{255, false, true}, Case{128, true, true}}) {
        SCOPED_TRACE(static_cast<int>(c.pan));
        start(module({{cell(C4, 1, 0, 0x8, c.pan)}}));
        music::tick_update(song);
        const music::Voice& v = *standard_channels[0].voice;
        EXPECT_EQ(v.level_left > 0, c.left);
        EXPECT_EQ(v.level_right > 0, c.right);
        finish();
    }
}

TEST_F(StandardRules, PlayPositionEffects) {
    struct Case {
        const char* name;
        std::vector<std::vector<xm::Cell>> patterns;  // one channel, 4 rows each
        uint16_t speed;
        int ticks;
        std::vector<std::pair<int32_t, int32_t>> rows;  // (order, row) of each row tick
    };
    const xm::Cell none{};
    const std::vector<xm::Cell> plain(4, none);
    const Case cases[] = {
        {"Bxx jumps to the order's first row",
         {{none, cell(0, 0, 0, 0xB, 2), none, none}, plain, plain}, 1, 5, {{0, 0}, {0, 1}, {2, 0}, {2, 1}, {2, 2}}},
        {"Dxx breaks to a decimal row of the next order",
         {{cell(0, 0, 0, 0xD, 0x02), none, none, none}, plain}, 1, 3, {{0, 0}, {1, 2}, {1, 3}}},
        {"E6x loops from the E60 row x more times",
         {{none, cell(0, 0, 0, 0xE, 0x60), cell(0, 0, 0, 0xE, 0x62), none}}, 1, 8,
         {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}}},
        {"EEx repeats the row x times", {{cell(0, 0, 0, 0xE, 0xE2), none, none, none}}, 2, 10,
         {{0, 0}, {0, 1}, {0, 2}}},
        {"F0x changes the speed on its own row", {{cell(0, 0, 0, 0xF, 0x03), none, none, none}}, 1, 7,
         {{0, 0}, {0, 1}, {0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(module(c.patterns, 1, c.speed));
        std::vector<std::pair<int32_t, int32_t>> seen;
        for (int i = 0; i < c.ticks; ++i) {
            const bool row_tick = song->tick == 0;
            music::tick_update(song);
            if (row_tick) seen.emplace_back(song->order, song->row);
        }
        EXPECT_EQ(seen, c.rows);
        finish();
    }
}

TEST_F(StandardRules, NotesStartWhereAndWhenTheirEffectsSay) {
    struct Case {
        const char* name;
        xm::Cell row;
        std::vector<int32_t> position;  // the voice's sample position after each tick; -1 silent
        uint32_t loop_length = 8192;    // of the 8192-value sample, from its start
    };
    const Case cases[] = {
        {"9xx starts xx00 values in", cell(C4, 1, 0, 0x9, 0x10), {4096, 4196, 4296}},
        {"9xx past the end plays nothing", cell(C4, 1, 0, 0x9, 0x40), {-1, -1, -1}},
        {"9xx past the loop's end plays nothing", cell(C4, 1, 0, 0x9, 0x10), {-1, -1, -1}, 2000},
        {"9xx inside the loop", cell(C4, 1, 0, 0x9, 0x06), {1536, 1636, 1736}, 2000},
        {"K00 takes the note's place", cell(C4, 1, 0, 0x14, 0x00), {-1, -1, -1}},
        {"EDx starts the note on tick x", cell(C4, 1, 0, 0xE, 0xD2), {-1, -1, 0}},
        {"E9x restarts it every x ticks", cell(C4, 1, 0, 0xE, 0x92), {0, 100, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xm::Module m = module({{c.row}}, 1, 3);
        m.instruments[0].samples[0].loop_length = c.loop_length;
        start(m);
        std::vector<int32_t> seen;
        for (size_t i = 0; i < c.position.size(); ++i) {
            music::tick_update(song);
            const music::Voice& v = *standard_channels[0].voice;
            seen.push_back(v.sample ? static_cast<int32_t>(v.position_int) : -1);
            // Between ticks the mixer moves the voice on: back at 0 after a later tick is a
            // new start.
            music::voices[v.index].position_int += 100;
        }
        EXPECT_EQ(seen, c.position);
        finish();
    }
}

TEST_F(StandardRules, KeyOffReleasesOrCuts) {
    xm::Module m = module({{cell(C4, 1, 0, 0x14, 0x02), cell(C4, 2, 0, 0, 0), cell(KEY_OFF_NOTE, 0, 0, 0, 0)}});
    // Instrument 2 has a one-point volume envelope: a constant 32 that the key-off does not cut.
    xm::Instrument held = instrument(64);
    held.volume_envelope.points = {{0, 32}};
    held.volume_envelope.type = 1;
    held.fadeout = 1024;
    m.instruments.push_back(held);
    start(m);
    // Row 0: K02 on an instrument without envelope cuts on tick 2.
    EXPECT_EQ(run(6, [](const music::StandardChannel& ch) { return ch.volume; }),
              (std::vector<int32_t>{32, 32, 0, 0, 0, 0}));
    // Row 1: the one-point envelope holds 32.
    EXPECT_EQ(run(6, [](const music::StandardChannel& ch) { return ch.volume_env_value; }),
              (std::vector<int32_t>(6, 32)));
    // Row 2: a key-off keeps the level and fades out by twice the file's fade-out a tick.
    EXPECT_EQ(run(3, [](const music::StandardChannel& ch) { return ch.volume * 1000 + ch.fadeout_volume / 1024; }),
              (std::vector<int32_t>{64062, 64060, 64058}));
}

// An instrument number without a note resets the note playing from its own sample and
// envelopes; the number waits for the next note. A delayed note restarts the envelopes.
TEST_F(StandardRules, InstrumentNumbersAloneAndDelayedNotes) {
    xm::Module m = module({{cell(C4, 2, 0, 0, 0), cell(0, 1, 0, 0, 0), cell(C4, 0, 0, 0, 0),
                            cell(C4, 2, 0, 0, 0), cell(C4, 0, 0, 0xE, 0xD1)}}, 1, 3);
    xm::Instrument decaying = instrument(64);
    decaying.volume_envelope.points = {{0, 64}, {2, 32}};
    decaying.volume_envelope.type = 1;
    m.instruments.push_back(decaying);
    start(m);
    // Per tick: instrument * 10000 + volume * 100 + envelope value.
    const auto state = [](const music::StandardChannel& ch) {
        return ch.instrument * 10000 + ch.volume * 100 + ch.volume_env_value;
    };
    EXPECT_EQ(run(15, state), (std::vector<int32_t>{26464, 26448, 26432,    // a note of instrument 2
                                                    26464, 26448, 26432,    // 1 alone: 2 restarts
                                                    16464, 16464, 16464,    // a note takes 1
                                                    26464, 26448, 26432,    // a note of 2
                                                    26432, 26464, 26448})); // delayed: restarts
}

TEST_F(StandardRules, EnvelopeValuesBetweenPoints) {
    const music::EnvelopePoint points[] = {{0, 64}, {10, 0}, {20, 32}};
    struct Case {
        int32_t count, position, value;
    };
    for (const Case c : {Case{3, 0, 64}, Case{3, 5, 32}, Case{3, 10, 0}, Case{3, 15, 16}, Case{3, 99, 32},
                         Case{1, 50, 64}, Case{2, 20, 0}}) {
        EXPECT_EQ(music::envelope_value(points, c.count, c.position), c.value) << c.count << " points at " << c.position;
    }
}

TEST_F(StandardRules, GlobalVolumeEffects) {
    start(module({{cell(C4, 1, 0, 0x10, 0x20), cell(0, 0, 0, 0x11, 0x03)}}));
    std::vector<int32_t> seen;
    for (int i = 0; i < 12; ++i) {
        music::tick_update(song);
        seen.push_back(song->global_volume);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{32, 32, 32, 32, 32, 32, 32, 29, 26, 23, 20, 17}));
}

TEST_F(StandardRules, TicksAreTruncatedAndTheDemoRoundingStays) {
    struct Case {
        int32_t bpm, standard, demo;
    };
    for (const Case c : {Case{125, 882, 882}, Case{100, 1102, 1103}, Case{36, 3062, 3063}, Case{20, 5512, 5513}}) {
        music::Song s{};
        s.rules = music::RULES_STANDARD;
        music::set_bpm(&s, c.bpm);
        EXPECT_EQ(s.samples_per_tick, c.standard) << c.bpm;
        s.rules = music::RULES_DEMO;
        music::set_bpm(&s, c.bpm);
        EXPECT_EQ(s.samples_per_tick, c.demo) << c.bpm;
    }
}

TEST_F(StandardRules, BothFrequencyTables) {
    struct Case {
        uint16_t flags;
        uint8_t note;
        double hz;
    };
    for (const Case c : {Case{1, C4, 8363.0}, Case{1, C4 + 12, 16726.0}, Case{0, C4, 8363.0}, Case{0, C4 - 12, 4181.5}}) {
        SCOPED_TRACE(c.flags);
        xm::Module m = module({{cell(c.note, 1, 0, 0, 0)}});
        m.flags = c.flags;
        start(m);
        music::tick_update(song);
        const music::Voice& v = *standard_channels[0].voice;
        const double step = v.step_int + v.step_frac / 4294967296.0;
        EXPECT_NEAR(step * 44100.0, c.hz, 0.01);
        finish();
    }
}

// Finetuned and transposed notes on both tables, to the cent: the periods of the format's tables
// with finetune in steps of 8, which openmpt123 plays within 0.01 cents of these (measured on the
// same one-note modules; xmp rounds neither the finetune nor the Amiga periods).
TEST_F(StandardRules, PitchFollowsTheTablesToTheCent) {
    struct Case {
        uint16_t flags;
        uint8_t note;
        int8_t finetune, relative_note;
        uint8_t e5;  // E5x's parameter with the note, 0 for none
        double hz;
    };
    const Case cases[] = {
        {0, C4 - 3, -77, 0, 0, 8363.0 * 1712 / 2112},   {0, C4, 0, 0, 0x53, 8363.0 * 1712 / 1774},
        {0, C4, 127, 0, 0, 8363.0 * 1712 / 1622},       {0, C4, 37, 0, 0, 8363.0 * 1712 / 1688},
        {0, C4, 50, -12, 0, 8363.0 * 1712 / 3352},      {0, C4, 0, 7, 0, 8363.0 * 1712 / 1140},
        {0, C4 + 28, -40, 0, 0, 8363.0 * 1712 / 345},   {0, C4 + 11, 127, 0, 0, 8363.0 * 1712 / 859},
        {1, C4 - 3, -77, 0, 0, 8363.0 * std::exp2(-232.0 / 768)}, {1, C4, 127, 0, 0, 8363.0 * std::exp2(60.0 / 768)},
        {1, C4, 37, 0, 0, 8363.0 * std::exp2(16.0 / 768)},        {1, C4, 50, -12, 0, 8363.0 * std::exp2(-744.0 / 768)},
        {1, C4, 0, 0, 0x5F, 8363.0 * std::exp2(56.0 / 768)},      {1, C4 + 28, -40, 0, 0, 8363.0 * std::exp2(1772.0 / 768)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " note " << int(c.note) << " finetune " << int(c.finetune)
                                        << " relative " << int(c.relative_note) << " E5 " << int(c.e5));
        xm::Module m = module({{cell(c.note, 1, 0, c.e5 ? 0xE : 0, c.e5)}});
        m.flags = c.flags;
        m.instruments[0].samples[0].finetune = c.finetune;
        m.instruments[0].samples[0].relative_note = c.relative_note;
        start(m);
        music::tick_update(song);
        const music::Voice& v = *standard_channels[0].voice;
        const double hz = (v.step_int + v.step_frac / 4294967296.0) * 44100.0;
        EXPECT_NEAR(1200.0 * std::log2(hz / c.hz), 0.0, 0.01);
        finish();
    }
}

// A constant sample, so that what comes out is the gain: the left output of `frames` frames.
std::vector<int16_t> render_left(music::Song* song, int64_t frames) {
    struct Sink {
        static bool put(const int16_t* pcm, int64_t n, void* user) {
            auto& out = *static_cast<std::vector<int16_t>*>(user);
            for (int64_t i = 0; i < n; ++i) out.push_back(pcm[2 * i]);
            return true;
        }
    };
    std::vector<int16_t> left;
    EXPECT_EQ(music::render_song(song, 44100, frames, false, Sink::put, &left), frames);
    return left;
}

// The first note's rise from silence at the start of `left`: the frames it changes over, and
// the frame after the last change in `*end` (where the level has settled).
int32_t start_ramp_frames(const std::vector<int16_t>& left, int32_t* end) {
    int32_t first = 0;
    while (first < 100 && left[first + 1] == left[first]) ++first;
    int32_t last = first;
    for (int32_t i = first; i < 1000; ++i)
        if (left[i + 1] != left[i]) last = i;
    *end = last + 1;
    return last - first + 1;
}

xm::Instrument constant_instrument(int32_t value, uint32_t length, bool looped) {
    xm::Sample s;
    s.sixteen_bit = true;
    s.values.assign(length, value);
    s.loop = looped ? xm::Loop::forward : xm::Loop::none;
    s.loop_length = looped ? length : 0;
    xm::Instrument ins;
    ins.samples.push_back(s);
    return ins;
}

// Level changes ramp as openmpt123 ramps them (measured on the same events): in a module made
// with FastTracker 2 every change, up or down, a note's start and a note replacing a sounding one
// (the old fading out as the new one rises), is a straight line over 221 frames; in any other a
// rise on either side (panning sideways too) takes 16 frames and a fall 42.
TEST_F(StandardRules, LevelChangesRampLikeTrackers) {
    struct Case {
        const char* name;
        xm::Cell before;   // on row 2
        xm::Cell event;
        int32_t tick;      // of row 4, where the event lands
        int32_t ft2_frames, other_frames;  // that the left output keeps changing
        int32_t from, to;  // left output before and after
    };
    constexpr int32_t FULL = 4016;  // 16000 at volume 64, centre: 16000 x 64 / 255
    const Case cases[] = {
        {"volume down", {}, cell(0, 0, 0, 0xC, 16), 0, 221, 42, FULL, FULL / 4},
        {"volume up", cell(0, 0, 0x20, 0, 0), cell(0, 0, 0, 0xC, 64), 0, 221, 16, FULL / 4, FULL},
        {"panning left", {}, cell(0, 0, 0, 0x8, 0), 0, 221, 16, FULL, 2 * FULL - 1},
        {"panning right", {}, cell(0, 0, 0, 0x8, 255), 0, 221, 16, FULL, 0},
        {"note cut", {}, cell(0, 0, 0, 0xE, 0xC2), 2, 221, 42, FULL, 0},
        {"key-off without an envelope", {}, cell(KEY_OFF_NOTE, 0, 0, 0, 0), 0, 221, 42, FULL, 0},
        {"volume 0", {}, cell(0, 0, 0, 0xC, 0), 0, 221, 42, FULL, 0},
        {"a new note over the sounding one", {}, cell(C4, 2, 0, 0, 0), 0, 221, 42, FULL, -FULL},
    };
    for (const bool ft2 : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (ft2 ? ", FastTracker 2" : ", another tracker"));
            std::vector<xm::Cell> rows(8);
            rows[0] = cell(C4, 1, 0, 0, 0);
            rows[2] = c.before;
            rows[4] = c.event;
            xm::Module m = module({rows});
            m.tracker = ft2 ? "FastTracker v2.00" : "brusk";
            m.instruments = {constant_instrument(16000, 1000, true), constant_instrument(-16000, 1000, true)};
            song = test_support::load_bytes(xm::write_xm(m));
            ASSERT_NE(song, nullptr);
            const std::vector<int16_t> left = render_left(song, 6 * 882 * 6);
            // The note's own start: up from silence.
            int32_t settled = 0;
            EXPECT_EQ(start_ramp_frames(left, &settled), ft2 ? 221 : 16) << "the note's start";
            EXPECT_EQ(left[settled], FULL);

            const int32_t at = 4 * 6 * 882 + c.tick * 882;
            const int32_t frames = ft2 ? c.ft2_frames : c.other_frames;
            EXPECT_EQ(left[at - 1], c.from);
            int32_t changing = 0, end = at;
            for (int32_t i = at - 4; i < at + 400; ++i) {
                if (std::abs(left[i + 1] - left[i]) > 1) {
                    changing += 1;
                    end = i + 1;
                }
            }
            EXPECT_GT(changing, 0);
            EXPECT_EQ(end - at, frames);
            EXPECT_NEAR(left[end], c.to, 1);
            // A straight line: halfway through, halfway there (two lines in step for a new note
            // in FastTracker 2's ramps; elsewhere its two lines differ).
            if (ft2 || c.event.note != C4) {
                EXPECT_NEAR(left[at + frames / 2], (c.from + c.to) / 2.0, std::abs(c.to - c.from) * 0.02);
            }
            finish();
        }
    }
}

// Only a file FastTracker 2 saved gets its ramps: its tracker name and a song name without a NUL
// (FastTracker 2 pads it with spaces; a program that borrows the tracker name pads with NULs, and
// openmpt123 plays such a file as it plays other trackers', measured on the same fixtures).
TEST_F(StandardRules, FastTrackerRampsNeedItsSpacePaddedSongName) {
    struct Case {
        const char* what;
        std::string tracker;
        std::string name;  // 20 bytes are written, padded with spaces
        int32_t start_frames, key_off_frames;
    };
    const std::string nuls(20, '\0');
    const Case cases[] = {
        {"a name padded with spaces", "FastTracker v2.00", "fixture", 221, 221},
        {"no name: all spaces", "FastTracker v2.00", "", 221, 221},
        {"a name of all 20 characters", "FastTracker v2.00", "twenty characters!!!", 221, 221},
        {"a name with a tab", "FastTracker v2.00", "fixture\t", 221, 221},
        {"a name padded with NULs", "FastTracker v2.00", std::string("Bomberclone") + nuls.substr(0, 9), 16, 42},
        {"a name with one NUL, at its end", "FastTracker v2.00", std::string("nineteen characters") + nuls.substr(0, 1), 16,
         42},
        {"a NUL first, then spaces", "FastTracker v2.00", nuls.substr(0, 1), 16, 42},
        {"no name: all NULs", "FastTracker v2.00", nuls, 16, 42},
        {"another tracker, a name padded with spaces", "MilkyTracker", "fixture", 16, 42},
    };
    constexpr int32_t FULL = 4016;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<xm::Cell> rows(8);
        rows[0] = cell(C4, 1, 0, 0, 0);
        rows[4] = cell(KEY_OFF_NOTE, 0, 0, 0, 0);
        xm::Module m = module({rows});
        m.tracker = c.tracker;
        m.name = c.name;
        m.instruments = {constant_instrument(16000, 1000, true)};
        song = test_support::load_bytes(xm::write_xm(m));
        ASSERT_NE(song, nullptr);
        const std::vector<int16_t> left = render_left(song, 6 * 882 * 6);
        int32_t settled = 0;
        EXPECT_EQ(start_ramp_frames(left, &settled), c.start_frames) << "the note's start";
        EXPECT_EQ(left[settled], FULL);
        const int32_t at = 4 * 6 * 882;
        int32_t end = at;
        for (int32_t i = at - 4; i < at + 400; ++i)
            if (left[i + 1] != left[i]) end = i + 1;
        EXPECT_EQ(end - at, c.key_off_frames) << "the key-off";
        EXPECT_EQ(left[end], 0);
        finish();
    }
}

// A sample that ends without a loop stops reading, but its last value fades out by 1/256 a frame
// (as openmpt123's does, measured on the same module) instead of dropping to silence at once,
// across block boundaries.
TEST_F(StandardRules, AnEndedSampleFadesOut) {
    xm::Module m = module({{cell(C4, 1, 0, 0, 0), cell(0, 0, 0, 0, 0), cell(0, 0, 0, 0, 0), cell(0, 0, 0, 0, 0)}});
    m.instruments = {constant_instrument(16000, 1000, false)};
    song = test_support::load_bytes(xm::write_xm(m));
    ASSERT_NE(song, nullptr);
    const std::vector<int16_t> left = render_left(song, 20000);
    int32_t last_full = 0;
    for (int32_t i = 0; i < 20000; ++i)
        if (left[i] == 4016) last_full = i;
    // 1000 values at 8363 Hz: about 5273 frames.
    EXPECT_NEAR(last_full, 5273, 8);
    for (int32_t k = 1; k < 3000; k += 97) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(left[last_full + k], 4016.0 * std::pow(255.0 / 256.0, k), 1.5);
    }
    EXPECT_EQ(left[19999], 0);
}

// Each interpolation reads a looped sine as itself, around the loop's end as well: cubic and
// sinc without a kink anywhere (the second difference never beyond the sine's own), nearest only
// ever the sample's own values.
TEST_F(StandardRules, InterpolationKindsReadALoopedSine) {
    std::vector<xm::Cell> rows(8);
    rows[0] = cell(C4 - 17, 1, 0, 0, 0);
    xm::Module m = module({rows});
    xm::Sample& s = m.instruments[0].samples[0];
    s.sixteen_bit = true;
    s.values.clear();
    for (int i = 0; i < 64; ++i) s.values.push_back(static_cast<int32_t>(std::lround(20000 * std::sin(2 * std::numbers::pi * i / 64))));
    s.loop_length = 64;
    s.volume = 64;
    struct Case {
        music::Interpolation kind;
        double smoothness;  // the largest second difference over the sine's own, at most
        int32_t most_values;  // distinct output values, at most
    };
    const Case cases[] = {{music::Interpolation::nearest, 1e9, 64},
                          {music::Interpolation::linear, 1e9, 100000},
                          {music::Interpolation::cubic, 1.15, 100000},
                          {music::Interpolation::sinc, 1.15, 100000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        music::standard_interpolation = c.kind;
        song = test_support::load_bytes(xm::write_xm(m));
        ASSERT_NE(song, nullptr);
        const std::vector<int16_t> left = render_left(song, 20000);
        music::standard_interpolation = music::Interpolation::linear;
        // 8363 Hz x 2^(-17/12) over 44100 Hz: the step through the 64 values.
        const double step = 8363.0 * std::exp2(-17.0 / 12.0) / 44100.0;
        const double amplitude = 20000.0 * 64 / 255;
        const double own = amplitude * std::pow(2 * std::numbers::pi * step / 64, 2);
        double largest = 0.0;
        std::vector<int16_t> values;
        for (int32_t i = 1000; i < 19999; ++i) {
            largest = std::max(largest, std::fabs(double(left[i + 1]) - 2.0 * left[i] + left[i - 1]));
            values.push_back(left[i]);
        }
        std::sort(values.begin(), values.end());
        const auto distinct = std::unique(values.begin(), values.end()) - values.begin();
        EXPECT_LE(distinct, c.most_values);
        if (c.kind == music::Interpolation::nearest) {
            EXPECT_GT(largest, 10 * own);
        }
        EXPECT_LE(largest, c.smoothness * own + 2.0);
        finish();
    }
}

TEST_F(StandardRules, TheBuiltInSongKeepsTheDemoRulesFromAnyBytes) {
    const std::vector<uint8_t> builtin(data::song_module, data::song_module + data::song_module_size);
    song = test_support::load_bytes(builtin);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->rules, music::RULES_DEMO);
    std::vector<uint8_t> changed = builtin;
    changed.back() ^= 1;
    music::Song* other = test_support::load_bytes(changed);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->rules, music::RULES_STANDARD);
    music::free_song(other);
}

TEST_F(StandardRules, UnplayedEffectsAreCountedByKind) {
    start(module({{cell(C4, 1, 0, 0x22, 1), cell(0, 0, 0, 0x22, 0), cell(0, 0, 0, 0xE, 0x81), cell(0, 0, 0, 0xA, 1)}}));
    music::UnplayedKind kinds[4];
    ASSERT_EQ(music::unplayed_cells(song, kinds, 4), 2);
    EXPECT_EQ(std::string(kinds[0].what), "effect Y");
    EXPECT_EQ(kinds[0].cells, 2);
    EXPECT_EQ(std::string(kinds[1].what), "effect E8x");
    EXPECT_EQ(kinds[1].cells, 1);
}

// A module that plays most of the standard rules at once on four channels: slides, vibrato,
// tremolo, portamento, offsets, delays, retriggers, envelopes with sustain and loop, key-offs,
// panning, a pattern loop and a tempo change.
xm::Module busy_module(uint16_t flags) {
    std::vector<xm::Cell> rows(32 * 4);
    auto at = [&](int row, int channel) -> xm::Cell& { return rows[static_cast<size_t>(row) * 4 + channel]; };
    at(0, 0) = cell(C4, 1, 0, 0x4, 0x46);
    at(0, 1) = cell(C4 + 7, 2, 0x30, 0x9, 0x08);
    at(0, 2) = cell(C4 - 12, 1, 0xC2, 0x7, 0x84);
    at(0, 3) = cell(0, 0, 0, 0xE, 0x60);
    at(2, 1) = cell(C4 + 9, 0, 0, 0x3, 0x10);
    at(3, 3) = cell(C4 + 12, 2, 0, 0xE, 0xD3);
    at(4, 0) = cell(0, 0, 0x72, 0x1, 0x04);
    at(4, 2) = cell(0, 0, 0, 0x19, 0x40);
    at(5, 3) = cell(0, 0, 0, 0xE, 0x61);
    at(6, 1) = cell(KEY_OFF_NOTE, 0, 0, 0, 0);
    at(8, 0) = cell(C4 + 4, 1, 0, 0x0, 0x37);
    at(8, 2) = cell(C4, 2, 0, 0x1B, 0x83);
    at(10, 3) = cell(C4 + 2, 1, 0, 0xE, 0x93);
    at(12, 0) = cell(0, 0, 0, 0xA, 0x04);
    at(12, 1) = cell(C4 - 5, 2, 0, 0x14, 0x04);
    at(14, 2) = cell(0, 0, 0, 0x10, 0x20);
    at(16, 0) = cell(C4, 1, 0, 0xF, 0x90);
    at(16, 3) = cell(C4 + 3, 1, 0x95, 0x1D, 0x21);
    at(18, 1) = cell(C4 + 5, 2, 0, 0xE, 0xC3);
    at(20, 2) = cell(0, 0, 0, 0x11, 0x02);
    at(22, 0) = cell(0, 0, 0xB4, 0x2, 0x02);
    at(24, 3) = cell(C4, 2, 0, 0x15, 0x08);
    at(26, 1) = cell(C4 + 1, 1, 0xF4, 0, 0);
    at(28, 0) = cell(0, 0, 0, 0xE, 0xE1);
    xm::Module m = module({rows}, 4, 5);
    m.flags = flags;
    xm::Instrument pad = instrument(48, 4000);
    pad.samples[0].sixteen_bit = true;
    pad.samples[0].loop = xm::Loop::pingpong;
    pad.samples[0].loop_start = 1000;
    pad.samples[0].loop_length = 2000;
    for (int32_t& value : pad.samples[0].values) value *= 200;
    pad.volume_envelope = {{{0, 0}, {4, 64}, {10, 40}, {20, 48}, {40, 0}}, 2, 2, 3, 7, std::nullopt};
    pad.panning_envelope = {{{0, 10}, {8, 54}, {16, 10}}, 0, 0, 2, 5, std::nullopt};
    pad.fadeout = 600;
    pad.vibrato_type = 0;
    pad.vibrato_sweep = 8;
    pad.vibrato_depth = 6;
    pad.vibrato_rate = 20;
    m.instruments.push_back(pad);
    return m;
}

xm::Module made_by_ft2(xm::Module m) {
    m.tracker = "FastTracker v2.00";
    return m;
}

bool fingerprint_block(const int16_t* pcm, int64_t frames, void* user) {
    static_cast<test_support::Fingerprint*>(user)->add(pcm, static_cast<size_t>(frames) * 4);
    return true;
}

TEST_F(StandardRules, RendersArePinned) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t fingerprint;
    };
    const std::vector<uint8_t> builtin(data::song_module, data::song_module + data::song_module_size);
    const Case cases[] = {
        {"linear table", xm::write_xm(busy_module(1)), 0xeca7788bb4079827ull},
        {"Amiga table", xm::write_xm(busy_module(0)), 0x8ea7657d8602eebcull},
        {"linear table, made with FastTracker 2", xm::write_xm(made_by_ft2(busy_module(1))), 0xd43bdd138e7f6cc4ull},
        {"the built-in song's first 5 s by the standard rules", builtin, 0xb1107daaba26e016ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        song = test_support::load_bytes(c.bytes);
        ASSERT_NE(song, nullptr);
        song->rules = music::RULES_STANDARD;
        test_support::Fingerprint fingerprint;
        EXPECT_EQ(music::render_song(song, 44100, 5 * 44100, false, fingerprint_block, &fingerprint), 5 * 44100);
        EXPECT_EQ(fingerprint.value, c.fingerprint) << std::hex << fingerprint.value;
        finish();
    }
}

}  // namespace
