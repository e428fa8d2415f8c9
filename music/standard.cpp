/*
 * Plays a module tick by tick under the standard rules. standard_tick runs once per tick: on a
 * row's first tick it reads each channel's cell through take_cell (note, instrument, volume
 * column) and row_effect (once-per-row effects and effect memories), on other ticks it runs
 * later_volume_column and later_effect, and on every tick output turns the channel state into its
 * mixer voice's step, volume and panning. The file-level row state (row_ticks, pattern_delay,
 * jump_order, break_row, loop_jump) links row_effect to standard_tick and is reset on each row
 * tick. standard_init must run first so each channel has a voice. unplayed_cells scans the ordered
 * patterns on its own.
 */
#include "music/standard.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "music/channel.h"
#include "music/engine.h"
#include "music/mixer.h"
#include "shell/runtime.h"

namespace music {

// Index c is the pattern column; standard_init binds channel c to voices[c], and output treats
// voice indices i and i±32 as a pair.
StandardChannel standard_channels[32];

namespace {

// Slides keep periods within 1..MAX_PERIOD, so a period never reaches 0, which period_frequency
// divides by in Amiga mode.
constexpr int32_t MAX_PERIOD = 32000;
constexpr int32_t NOTE_CUT_VOLUME = 0;

// Ticks the current row lasts: its speed, times one plus a pattern delay.
int32_t row_ticks = 1;
// Set only by the first EEx met in a row and zeroed on every row tick; the row then lasts speed *
// (1 + delay) ticks.
int32_t pattern_delay = 0;
// Position changes asked for by the row's effects.
int32_t jump_order = -1, break_row = -1, loop_jump = -1;

int32_t clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

// Instrument numbers count from 1; 0 or a number past instrument_count gives null, which callers
// read as no envelopes, no fadeout and no auto-vibrato.
const Instrument* instrument_of(const Song* song, uint8_t number) {
    if (number == 0 || number > song->instrument_count || !song->instruments) return nullptr;
    return &song->instruments[number - 1];
}

// Notes count from 0 here; a note-map entry of 16 or more, or an empty slot, falls back to
// empty_sample, so callers never get null.
const Sample* sample_for(const Instrument* ins, uint8_t note) {
    if (!ins || note >= 96) return &empty_sample;
    const uint8_t k = ins->note_to_sample[note];
    return (k < 16 && ins->samples[k]) ? ins->samples[k] : &empty_sample;
}

// The sample's relative_note shifts the note before the lookup: note 48 with relative_note -12
// looks up 36. Bit 0 of song->flags picks the linear table.
int32_t note_period(const Song* song, int32_t note, const Sample* sample, int32_t finetune) {
    const int32_t played = clamp(note + sample->relative_note, 0, 118);
    if (song->flags & 1) return linear_period(played, finetune);
    return amiga_table_period(played, clamp(finetune, -128, 127));
}

// Effects 3 and 5 and volume-column Fx slide towards the cell's note instead of restarting the
// sample.
bool is_porta(const NoteCell& cell) {
    return cell.effect == 0x3 || cell.effect == 0x5 || (cell.volume_column >> 4) == 0xF;
}

// A one-point envelope counts as on: a constant level.
bool volume_envelope_on(const Instrument* ins) {
    if (!ins) return false;
    // With two or more points, bit 0 of the type enables the envelope; a single point is checked
    // against the file's type field instead.
    if (ins->volume_point_count >= 2) return (ins->volume_envelope_type & 1) != 0;
    return ins->volume_point_count == 1 && (ins->volume_envelope_file_type & 1) != 0;
}

bool panning_envelope_on(const Instrument* ins) {
    if (!ins) return false;
    if (ins->panning_point_count >= 2) return (ins->panning_envelope_type & 1) != 0;
    return ins->panning_point_count == 1 && (ins->panning_envelope_file_type & 1) != 0;
}

// Runs on instrument numbers, delayed notes and E9x; key_on back at 1 lets a sustain point hold
// again, and fadeout restarts from the full 65536.
void restart_envelopes(StandardChannel& ch) {
    ch.key_on = 1;
    ch.fadeout_volume = 65536;
    ch.volume_env_pos = 0;
    ch.panning_env_pos = 0;
    ch.auto_vibrato_position = 0;
    ch.auto_vibrato_sweep = 0;
}

// With a volume envelope, key_on 0 lets it run past its sustain point and starts output's fadeout
// instead.
void key_off(StandardChannel& ch, const Instrument* ins) {
    ch.key_on = 0;
    if (!volume_envelope_on(ins)) ch.volume = 0;  // nothing to release into: the note ends
}

void slide_volume(StandardChannel& ch, uint8_t param) {
    // The up nibble wins when both are set: A35 slides up by 3.
    const int32_t up = param >> 4, down = param & 15;
    ch.volume = up ? clamp(ch.volume + up, 0, 64) : clamp(ch.volume - down, 0, 64);
}

void tone_porta(StandardChannel& ch) {
    // Speeds count 4 period units a step: 3xx with xx = 16 moves 64 linear units, one semitone,
    // per tick. Period 4000 towards target 3990 at speed 3 stops at exactly 3990 instead of
    // overshooting to 3988.
    const int32_t speed = 4 * ch.porta_speed;
    if (ch.period < ch.porta_target) {
        ch.period = ch.period + speed > ch.porta_target ? ch.porta_target : ch.period + speed;
    } else if (ch.period > ch.porta_target) {
        ch.period = ch.period - speed < ch.porta_target ? ch.porta_target : ch.period - speed;
    }
}

// Waveforms 0 sine, 1 ramp down, 2 square (3, random, plays as the sine), at position 0..63,
// scaled to +-256.
int32_t waveform(uint8_t wave, uint8_t position) {
    // The phase wraps at 64; the ramp runs from 256 at p = 0 through 0 at p = 32 to -248 at p =
    // 63.
    const int32_t p = position & 63;
    switch (wave & 3) {
        case 1:
            return 256 - p * 8;
        case 2:
            return p < 32 ? 256 : -256;
        default: {
            // The first half of the cycle takes vibrato_magnitude as it is; the second half
            // negates it.
            const int32_t m = vibrato_magnitude(p);
            return p < 32 ? m : -m;
        }
    }
}

void vibrato(StandardChannel& ch, bool advance = true) {
    // Depth 15 at the wave's peak of 256 gives 256 * 15 / 32 = 120 period units. With advance
    // false the phase stays, so the next tick shows the same offset again.
    ch.period_delta = waveform(ch.vibrato_wave, ch.vibrato_position) * ch.vibrato_depth / 32;
    if (advance) ch.vibrato_position = static_cast<uint8_t>((ch.vibrato_position + ch.vibrato_speed) & 63);
}

void tremolo(StandardChannel& ch) {
    // Depth 8 at the peak gives 256 * 8 / 64 = 32 volume units, added in output before the clamp
    // to 0..64.
    ch.volume_delta = waveform(ch.tremolo_wave, ch.tremolo_position) * ch.tremolo_depth / 64;
    ch.tremolo_position = static_cast<uint8_t>((ch.tremolo_position + ch.tremolo_speed) & 63);
}

// Retriggers start the sample again; E9x restarts its envelopes too, Rxy leaves them running.
void retrigger(StandardChannel& ch, bool envelopes) {
    // output consumes the trigger on this same tick, restarting the voice at the sample's start.
    ch.trigger = 1;
    ch.trigger_offset = 0;
    if (envelopes) restart_envelopes(ch);
}

// Multi-retrigger's volume change by its x.
int32_t retrig_volume(int32_t volume, uint8_t x) {
    // x of 1..5 subtracts 1, 2, 4, 8 or 16, x of 9..13 adds them, 0 and 8 leave the volume alone;
    // volume 40 with x = 6 gives 80 / 3 = 26. The caller clamps to 0..64.
    static constexpr int8_t ADD[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
    switch (x) {
        case 6:
            return volume * 2 / 3;
        case 7:
            return volume / 2;
        case 14:
            return volume * 3 / 2;
        case 15:
            return volume * 2;
        default:
            return volume + ADD[x & 15];
    }
}

// The note part of a cell: instrument, note, key-off and the row-tick volume column. It runs on
// the row tick, or on the tick a note delay names.
void take_cell(Song* song, StandardChannel& ch, const NoteCell& cell, bool delayed = false) {
    // K00 stands in for the note: the row is a key-off.
    const uint8_t note = (cell.effect == 0x14 && cell.effect_param == 0) ? KEY_OFF : cell.note;
    // 1..96 are playable notes; 0 and KEY_OFF are not.
    const bool valid_note = note >= 1 && note <= 96;
    const bool porta = is_porta(cell);
    // An instrument number is taken for the next note; the note playing keeps its instrument,
    // which the number only resets (volume, panning, envelopes).
    if (cell.instrument != 0) ch.instrument_number = cell.instrument;
    // A portamento keeps the sounding instrument, except when the channel has none yet.
    if (ch.instrument == 0 || (valid_note && !porta)) ch.instrument = ch.instrument_number;
    const Instrument* ins = instrument_of(song, ch.instrument);

    if (valid_note && !porta) {
        ch.note = static_cast<uint8_t>(note - 1);
        ch.sample = sample_for(ins, ch.note);
        const bool set_finetune = cell.effect == 0xE && (cell.effect_param >> 4) == 5;
        // E5x maps x to (x - 8) * 16: E5C gives 64, E50 gives -128.
        ch.finetune = set_finetune ? ((cell.effect_param & 15) - 8) * 16 : ch.sample->finetune;
        ch.period = note_period(song, ch.note, ch.sample, ch.finetune);
        // The target matches the new period, so a 3xx on a later row without its own note has
        // nothing to slide to.
        ch.porta_target = ch.period;
        ch.trigger = 1;
        ch.trigger_offset = 0;
        if (cell.effect == 0x9) {
            if (cell.effect_param != 0) ch.offset_memory = cell.effect_param;
            // Offsets count 256 frames: 910 starts at frame 4096, and 900 reuses the last nonzero
            // offset.
            ch.trigger_offset = static_cast<uint32_t>(ch.offset_memory) * 256;
        }
        // A note alone restarts the sample only: a released note stays released. A delayed
        // note restarts the envelopes as well.
        if (delayed) restart_envelopes(ch);
        // E4x or E7x values of 4 and up keep the phase running across notes; waveform reads only
        // the low two bits.
        if (ch.vibrato_wave < 4) ch.vibrato_position = 0;
        if (ch.tremolo_wave < 4) ch.tremolo_position = 0;
        ch.retrig_count = 0;
        ch.tremor_count = 0;
    } else if (valid_note) {
        const Sample* sample = ch.sample ? ch.sample : &empty_sample;
        // Under a portamento only the target changes, from the current sample and finetune.
        ch.porta_target = note_period(song, note - 1, sample, ch.finetune);
    }
    if (cell.instrument != 0 && note != KEY_OFF) {
        // The instrument's sample for the note sets volume and panning, also under a slide.
        const Sample* sample = ch.sample ? ch.sample : sample_for(ins, ch.note);
        ch.volume = sample->volume > 64 ? 64 : sample->volume;
        ch.muted = 0;
        ch.panning = clamp(sample->panning, 0, 255);
        restart_envelopes(ch);
    }
    // Comes after the instrument reset, which a key-off row skips, so the release is not undone.
    if (note == KEY_OFF) key_off(ch, ins);

    const uint8_t v = cell.volume_column;
    const uint8_t x = v & 15;
    // 0x10..0x50 sets volume 0..64 and ends the column's work here.
    if (v >= 0x10 && v <= 0x50) {
        ch.volume = v - 0x10;
        ch.muted = 0;
        return;
    }
    // 8x and 9x slide once on the row tick; 6x and 7x slide on later ticks in later_volume_column.
    switch (v >> 4) {
        case 0x8:
            ch.volume = clamp(ch.volume - x, 0, 64);
            break;
        case 0x9:
            ch.volume = clamp(ch.volume + x, 0, 64);
            break;
        case 0xA:
            if (x) ch.vibrato_speed = x;
            break;
        case 0xB:
            if (x) ch.vibrato_depth = x;
            break;
        case 0xC:
            ch.panning = x * 16;
            break;
        case 0xF:
            // F2 stores 32, the same memory 3xx uses, so it moves 128 period units a tick after
            // tone_porta's factor of 4.
            if (x) ch.porta_speed = static_cast<uint8_t>(x * 16);
            break;
        default:
            break;
    }
}

// ED0 is no delay: the note plays on the row tick.
bool note_delayed(const NoteCell& cell) { return cell.effect == 0xE && (cell.effect_param >> 4) == 0xD && (cell.effect_param & 15) != 0; }

// A nonzero parameter is stored as the effect's memory and a zero reuses the last one; effects 5,
// 6 and A share one volume-slide memory. Effects acting once per row run here.
void row_effect(Song* song, StandardChannel& ch, const NoteCell& cell) {
    const uint8_t p = cell.effect_param, x = p >> 4, y = p & 15;
    switch (cell.effect) {
        case 0x1:
            if (p) ch.porta_up = p;
            break;
        case 0x2:
            if (p) ch.porta_down = p;
            break;
        case 0x3:
            if (p) ch.porta_speed = p;
            break;
        case 0x4:
            if (x) ch.vibrato_speed = x;
            if (y) ch.vibrato_depth = y;
            break;
        case 0x5:
        case 0x6:
        case 0xA:
            if (p) ch.volume_slide = p;
            break;
        case 0x7:
            if (x) ch.tremolo_speed = x;
            if (y) ch.tremolo_depth = y;
            break;
        case 0x8:
            ch.panning = p;
            break;
        case 0xB:
            // Channels run in order, so a later channel's jump, break or loop overwrites an
            // earlier one's in the same row.
            jump_order = p;
            break;
        case 0xC:
            ch.volume = p > 64 ? 64 : p;
            ch.muted = 0;
            break;
        case 0xD:
            // The parameter reads as decimal digits: D21 (0x21) breaks to row 21.
            break_row = 10 * x + y;
            break;
        case 0xE:
            switch (x) {
                case 0x1:
                    if (y) ch.fine_up = y;
                    // E1y and E2y move 4 units per step, once per row.
                    ch.period = clamp(ch.period - 4 * ch.fine_up, 1, MAX_PERIOD);
                    break;
                case 0x2:
                    if (y) ch.fine_down = y;
                    ch.period = clamp(ch.period + 4 * ch.fine_down, 1, MAX_PERIOD);
                    break;
                case 0x3:
                    ch.glissando = y;
                    break;
                case 0x4:
                    ch.vibrato_wave = y;
                    break;
                case 0x6:
                    // E60 marks the loop start. The first E6y sets the count to y and jumps; each
                    // later pass decrements and jumps while it stays above 0, so E62 plays the
                    // section three times and leaves the count at 0 for the next loop.
                    if (y == 0) {
                        ch.loop_row = song->row;
                    } else if (ch.loop_count == 0) {
                        ch.loop_count = y;
                        loop_jump = ch.loop_row;
                    } else if (--ch.loop_count > 0) {
                        loop_jump = ch.loop_row;
                    }
                    break;
                case 0x7:
                    ch.tremolo_wave = y;
                    break;
                case 0xA:
                    if (y) ch.fine_volume_up = y;
                    ch.volume = clamp(ch.volume + ch.fine_volume_up, 0, 64);
                    break;
                case 0xB:
                    if (y) ch.fine_volume_down = y;
                    ch.volume = clamp(ch.volume - ch.fine_volume_down, 0, 64);
                    break;
                case 0xC:
                    // EC0 cuts now; ECy with y above 0 cuts on tick y in later_effect.
                    if (y == 0) ch.volume = NOTE_CUT_VOLUME;
                    break;
                case 0xE:
                    if (pattern_delay == 0) pattern_delay = y;
                    break;
                default:
                    break;
            }
            break;
        case 0xF:
            if (p == 0) break;
            // F01..F1F set ticks per row, F20 and above the tempo through set_bpm; F00 changes
            // nothing.
            if (p < 0x20)
                song->speed = p;
            else
                set_bpm(song, p);
            break;
        case 0x10:  // G
            song->global_volume = p > 64 ? 64 : p;
            break;
        case 0x11:  // H
            if (p) ch.global_slide = p;
            break;
        case 0x15:  // L
            ch.volume_env_pos = p;
            ch.panning_env_pos = p;
            break;
        case 0x19:  // P
            if (p) ch.panning_slide = p;
            break;
        case 0x1B:  // R
            if (x) ch.retrig_volume = x;
            if (y) ch.retrig_interval = y;
            break;
        case 0x1D:  // T
            if (p) ch.tremor_param = p;
            break;
        case 0x21:  // X
            if (x == 1) {
                if (y) ch.extra_fine_up = y;
                // X1y and X2y move one unit a step, a quarter of E1y and E2y.
                ch.period = clamp(ch.period - ch.extra_fine_up, 1, MAX_PERIOD);
            } else if (x == 2) {
                if (y) ch.extra_fine_down = y;
                ch.period = clamp(ch.period + ch.extra_fine_down, 1, MAX_PERIOD);
            }
            break;
        default:
            break;
    }
}

// Volume-column commands for the ticks after the row tick; Bx's vibrato uses the speed and depth
// stored from Ax and Bx.
void later_volume_column(StandardChannel& ch, uint8_t v) {
    const int32_t x = v & 15;
    switch (v >> 4) {
        case 0x6:
            ch.volume = clamp(ch.volume - x, 0, 64);
            break;
        case 0x7:
            ch.volume = clamp(ch.volume + x, 0, 64);
            break;
        case 0xB:
            vibrato(ch);
            break;
        case 0xD:
            ch.panning = clamp(ch.panning - x, 0, 255);
            break;
        case 0xE:
            ch.panning = clamp(ch.panning + x, 0, 255);
            break;
        case 0xF:
            tone_porta(ch);
            break;
        default:
            break;
    }
}

// tick runs 1..speed-1 within the row or within each repeat of a delayed row.
void later_effect(Song* song, StandardChannel& ch, const NoteCell& cell, int32_t tick) {
    const uint8_t p = cell.effect_param, x = p >> 4, y = p & 15;
    switch (cell.effect) {
        case 0x0:
            // Trackers count the row's ticks down: the tick before last plays x, the one before y.
            if (p) {
                // At speed 6: tick 1 plays y, tick 2 x, tick 3 the base note, tick 4 y and tick 5
                // x. The row tick's arpeggio was zeroed by standard_tick, so it plays the base
                // note.
                const int32_t phase = (song->speed - tick) % 3;
                ch.arpeggio = phase == 1 ? x : (phase == 2 ? y : 0);
            }
            break;
        case 0x1:
            ch.period = clamp(ch.period - 4 * ch.porta_up, 1, MAX_PERIOD);
            break;
        case 0x2:
            ch.period = clamp(ch.period + 4 * ch.porta_down, 1, MAX_PERIOD);
            break;
        case 0x3:
            tone_porta(ch);
            break;
        case 0x4:
            vibrato(ch);
            break;
        case 0x5:
            tone_porta(ch);
            slide_volume(ch, ch.volume_slide);
            break;
        case 0x6:
            vibrato(ch);
            slide_volume(ch, ch.volume_slide);
            break;
        case 0x7:
            tremolo(ch);
            break;
        case 0xA:
            slide_volume(ch, ch.volume_slide);
            break;
        case 0xE:
            // E9y restarts the sample and envelopes on every tick that is a multiple of y; the row
            // tick is never one of them here.
            if (x == 0x9 && y != 0 && tick % y == 0) retrigger(ch, true);
            if (x == 0xC && tick == y) ch.volume = NOTE_CUT_VOLUME;
            // EDy takes the whole cell now, its volume column included.
            if (x == 0xD && tick == y) take_cell(song, ch, cell, true);
            break;
        case 0x11: {  // H
            const int32_t up = ch.global_slide >> 4, down = ch.global_slide & 15;
            song->global_volume = up ? clamp(song->global_volume + up, 0, 64) : clamp(song->global_volume - down, 0, 64);
            break;
        }
        case 0x14:  // K
            // Kxx releases on tick xx; K00 becomes a key-off on the row tick in take_cell.
            if (tick == p) key_off(ch, instrument_of(song, ch.instrument));
            break;
        case 0x19: {  // P
            const int32_t right = ch.panning_slide >> 4, left = ch.panning_slide & 15;
            ch.panning = right ? clamp(ch.panning + right, 0, 255) : clamp(ch.panning - left, 0, 255);
            break;
        }
        case 0x1B:  // R
            // The count restarts with each new note; every y ticks the volume changes by x, then
            // the sample restarts with its envelopes still running.
            if (ch.retrig_interval != 0 && ++ch.retrig_count >= ch.retrig_interval) {
                ch.retrig_count = 0;
                ch.volume = clamp(retrig_volume(ch.volume, ch.retrig_volume), 0, 64);
                retrigger(ch, false);
            }
            break;
        case 0x1D: {  // T
            // T12 sounds for 2 ticks and is muted for 3, a cycle of 5 ticks.
            const int32_t on = (ch.tremor_param >> 4) + 1, off = (ch.tremor_param & 15) + 1;
            ch.muted = ch.tremor_count >= on;
            ch.tremor_count = static_cast<uint8_t>((ch.tremor_count + 1) % (on + off));
            break;
        }
        default:
            break;
    }
}

// Levels at 0 and no ramp left to run: the voice adds nothing.
bool silent(const Voice& v) {
    return v.level_left == 0 && v.level_right == 0 && v.current_left == 0 && v.current_right == 0 &&
           v.ramp_frames_left == 0;
}

void advance_envelope(int32_t& pos, const EnvelopePoint* points, int32_t count, uint8_t type, uint8_t sustain,
                      uint8_t loop_start, uint8_t loop_end, bool key_on) {
    // Positions move one tick at a time and are compared with ==, so a sustain point (type bit 1)
    // holds only when reached exactly, and the loop (bit 2) jumps back only on its exact end.
    if (count < 2) return;
    if ((type & 2) && key_on && pos == points[sustain].x) return;  // held until the key is released
    pos += 1;
    if ((type & 4) && pos == points[loop_end].x) pos = points[loop_start].x;
}

// The envelopes, fade-out and auto-vibrato of this tick, and the voice programmed from it all.
void output(const Song* song, StandardChannel& ch) {
    const Instrument* ins = instrument_of(song, ch.instrument);
    const bool volume_env = volume_envelope_on(ins);
    const bool panning_env = panning_envelope_on(ins);
    // The value is read before the position advances, so a restarted envelope plays its point 0
    // first. Without envelopes the levels are 64 (full) and 32 (centre).
    ch.volume_env_value = volume_env ? envelope_value(ins->volume_envelope, ins->volume_point_count, ch.volume_env_pos) : 64;
    ch.panning_env_value =
        panning_env ? envelope_value(ins->panning_envelope, ins->panning_point_count, ch.panning_env_pos) : 32;
    if (volume_env)
        advance_envelope(ch.volume_env_pos, ins->volume_envelope, ins->volume_point_count, ins->volume_envelope_type,
                         ins->volume_sustain_point, ins->volume_loop_start, ins->volume_loop_end, ch.key_on);
    if (panning_env)
        advance_envelope(ch.panning_env_pos, ins->panning_envelope, ins->panning_point_count,
                         ins->panning_envelope_type, ins->panning_sustain_point, ins->panning_loop_start,
                         ins->panning_loop_end, ch.key_on);
    // After release, fadeout drops by the instrument's amount each tick and stops at 0: 4096 a
    // tick empties 65536 in 16 ticks.
    if (!ch.key_on && ins) ch.fadeout_volume = ch.fadeout_volume > ins->fadeout ? ch.fadeout_volume - ins->fadeout : 0;

    int32_t auto_vibrato = 0;
    if (ins && ins->vibrato_depth != 0) {
        int32_t d = ins->vibrato_depth * auto_vibrato_wave(ins->vibrato_type, ch.auto_vibrato_position);
        // The sweep ramps the depth up over vibrato_sweep ticks: with a sweep of 4 the depth goes
        // 0/4, 1/4, 2/4, 3/4, then full.
        if (ins->vibrato_sweep != 0) d = ch.auto_vibrato_sweep * d / ins->vibrato_sweep;
        auto_vibrato = d >> 6;
        if (ch.auto_vibrato_sweep < ins->vibrato_sweep) ch.auto_vibrato_sweep += 1;
        ch.auto_vibrato_position = (ch.auto_vibrato_position + ins->vibrato_rate) & 255;
    }

    Voice* v = ch.voice;
    // The voice a note left fades out within a tick: once silent it stops costing mixing time.
    Voice& left_behind = voices[v->index < 32 ? v->index + 32 : v->index - 32];
    if (left_behind.sample && silent(left_behind)) left_behind.sample = nullptr;
    if (ch.trigger) {
        ch.trigger = 0;
        const Sample* sample = ch.sample ? ch.sample : &empty_sample;
        // The voice start_voice returns becomes the channel's, so later ticks program that one.
        v = start_voice(v, sample);
        ch.voice = v;
        // A looped sample ends at its loop end, an unlooped one at its length.
        const uint32_t end = sample->loop_type == LOOP_NONE ? sample->length : sample->loop_start + sample->loop_length;
        // Started at or past its end (a looped sample's loop end): nothing sounds.
        if (ch.trigger_offset >= end || ch.trigger_offset >= sample->length)
            v->sample = nullptr;
        else
            v->position_int = ch.trigger_offset;
    }

    // Frequency.
    const bool linear = (song->flags & 1) != 0;
    // Vibrato adds and auto-vibrato subtracts; glissando rounds to whole semitones of 64 units, in
    // linear mode only.
    double period = static_cast<double>(ch.period) + ch.period_delta - auto_vibrato;
    if (ch.glissando && linear) period = std::round(period / 64.0) * 64.0;
    // Linear mode lowers the period by 64 per semitone; Amiga mode divides it by 2^(n/12), halving
    // it for 12.
    if (ch.arpeggio) period = linear ? period - 64.0 * ch.arpeggio : period * std::exp2(-ch.arpeggio / 12.0);
    if (period < 1.0) period = 1.0;
    // Step is a 32.32 fixed-point count of sample frames per output frame, kept between 1/65536
    // and 255 frames.
    double step = period_frequency(song, period) / mix_rate * 4294967296.0;
    const double highest = 255.0 * 4294967296.0;
    if (step > highest) step = highest;
    if (step < 65536.0) step = 65536.0;
    const uint64_t fixed = static_cast<uint64_t>(step);
    v->step_int = static_cast<uint32_t>(fixed >> 32);
    v->step_frac = static_cast<uint32_t>(fixed);

    // Volume and panning; 0 is the left side here, as trackers have it.
    int32_t volume = ch.muted ? 0 : clamp(ch.volume + ch.volume_delta, 0, 64);
    const int32_t global = clamp(song->global_volume, 0, 64);
    // At volume 64, envelope 64, fadeout 65536 and global 64 the product is 2^34 * 255 / 2^35 =
    // 127.5, which rounds to 128: the voice range is 0..128.
    const double product = static_cast<double>(volume) * ch.volume_env_value * ch.fadeout_volume * global * 255.0 /
                           34359738368.0;
    volume = clamp(static_cast<int32_t>(std::lround(product)), 0, 128);
    const int32_t p = clamp(ch.panning, 0, 255);
    const int32_t distance = p > 128 ? p - 128 : 128 - p;
    // The panning envelope moves the pan around the channel's panning, less near the edges: pan
    // 192 with envelope 0 gives 192 - 32 * 64 / 32 = 128, and pan 128 with envelope 64 reaches
    // 256, clamped to 255.
    const int32_t pan = clamp(p + (ch.panning_env_value - 32) * (128 - distance) / 32, 0, 255);
    v->volume = volume;
    v->panning = pan;
    // Trackers split by pan / 256: the centre, 128, is an even split.
    v->level_left = (256 - pan) * volume / 256;
    v->level_right = pan * volume / 256;
    // A released note that has faded out ends, as in trackers; nothing brings it back but a new note.
    if (!ch.key_on && ch.fadeout_volume == 0 && v->sample && silent(*v)) v->sample = nullptr;
}

}  // namespace

// Finetune counts in steps of 8 (16 a semitone), as the trackers play it: the lowest 3 bits are
// dropped, rounding down, so -77 plays as -80.
int32_t linear_period(int32_t note, int32_t finetune) { return 7680 - 64 * note - (finetune & ~7) / 2; }

int32_t amiga_table_period(int32_t note, int32_t finetune) {
    // The format's period table: 8 entries a semitone from C with finetune -128, in octave 4 halved.
    static constexpr uint16_t TABLE[96] = {
        907, 900, 894, 887, 881, 875, 868, 862, 856, 850, 844, 838, 832, 826, 820, 814, 808, 802, 796, 791,
        785, 779, 774, 768, 762, 757, 752, 746, 741, 736, 730, 725, 720, 715, 709, 704, 699, 694, 689, 684,
        678, 675, 670, 665, 660, 655, 651, 646, 640, 636, 632, 628, 623, 619, 614, 610, 604, 601, 597, 592,
        588, 584, 580, 575, 570, 567, 563, 559, 555, 551, 547, 543, 538, 535, 532, 528, 524, 520, 516, 513,
        508, 505, 502, 498, 494, 491, 487, 484, 480, 477, 474, 470, 467, 463, 460, 457};
    note = clamp(note, 0, 118);
    // In half entries: the finetune's steps of 8 fall on table entries or halfway between two.
    int32_t half = (note % 12) * 16 + 16 + (clamp(finetune, -128, 127) & ~7) / 8;
    int32_t octave = note / 12;
    // Note 11 with finetune 127: half = 176 + 16 + 15 = 207, which becomes 15 in the next octave.
    if (half >= 192) {  // past B: the next octave's C
        half -= 192;
        octave += 1;
    }
    const int32_t k = half / 2;
    // Past the last entry, half of entry 0 stands for the next octave's start, so a half-entry
    // between them can still be averaged.
    const int32_t next = k + 1 < 96 ? TABLE[k + 1] : TABLE[0] / 2;
    const int32_t doubled = (half & 1) ? TABLE[k] + next : 2 * TABLE[k];
    // Octave 4's C is 1712; whole periods, as trackers keep them.
    return (doubled * 16) >> octave;
}

double period_frequency(const Song* song, double period) {
    // Linear: 4608 plays at 8363 Hz and every 768 units lower doubles it. Amiga: 1712 plays at
    // 8363 Hz.
    if (song->flags & 1) return 8363.0 * std::exp2((4608.0 - period) / 768.0);
    return 8363.0 * 1712.0 / period;
}

int32_t envelope_value(const EnvelopePoint* points, int32_t count, int32_t position) {
    // No points give full level; at most 12 points are read; positions at or before the first
    // point take its value.
    if (count <= 0) return 64;
    if (count > 12) count = 12;
    if (count == 1 || position <= points[0].x) return clamp(points[0].y, 0, 64);
    for (int32_t i = 0; i + 1 < count; ++i) {
        const int32_t x0 = points[i].x, x1 = points[i + 1].x;
        if (position < x1) {
            // Two points at one x take the later value, so the division never meets a zero width.
            if (x1 <= x0) return clamp(points[i + 1].y, 0, 64);
            const int32_t y0 = points[i].y, y1 = points[i + 1].y;
            // Points (0, 64) and (10, 0) at position 5 give 64 - 64 * 5 / 10 = 32.
            return clamp(y0 + (y1 - y0) * (position - x0) / (x1 - x0), 0, 64);
        }
    }
    return clamp(points[count - 1].y, 0, 64);
}

void standard_init(Song* song) {
    // Every field is zeroed, then the defaults that are not 0 are set.
    runtime::block_fill(standard_channels, 0, static_cast<int32_t>(sizeof standard_channels));
    for (int32_t i = 0; i < 32; ++i) {
        standard_channels[i].voice = &voices[i];
        standard_channels[i].key_on = 1;
        standard_channels[i].fadeout_volume = 65536;
        standard_channels[i].panning = 128;
    }
    pattern_delay = 0;
    // Serves the first row until its row tick works out the real length.
    row_ticks = song->speed > 1 ? song->speed : 1;
}

void standard_tick(Song* song) {
    const int32_t count = channels_played(song);
    const int32_t speed = song->speed > 1 ? song->speed : 1;
    // The row tick first applies the position change stored on the previous row; a row past the
    // pattern's end, as a break into a shorter pattern gives, becomes 0.
    if (song->tick == 0) {
        if (song->next_order >= 0) song->order = song->next_order;
        if (song->next_row >= 0) song->row = song->next_row;
        if (song->row >= row_count_at(song, song->order)) song->row = 0;
        song->next_row = -1;
        song->next_order = -1;
        jump_order = break_row = loop_jump = -1;
        pattern_delay = 0;
        for (int32_t c = 0; c < count; ++c) {
            StandardChannel& ch = standard_channels[c];
            ch.cell = cell_at(song, c);
            ch.period_delta = ch.arpeggio = ch.volume_delta = 0;
            // A delayed cell waits for EDy in later_effect, but its row effects still run now.
            if (!note_delayed(ch.cell)) take_cell(song, ch, ch.cell);
            row_effect(song, ch, ch.cell);
            // A vibrato going on holds its offset through the row tick (a new note is at phase 0).
            if (ch.cell.effect == 0x4 || ch.cell.effect == 0x6) vibrato(ch, false);
        }
        const int32_t length = playable_length(song);
        // A pattern loop wins over Bxx and Dxx and stays in the current order.
        if (loop_jump >= 0) {
            song->next_row = loop_jump;
        } else if (jump_order >= 0 || break_row >= 0) {
            // Dxx alone goes to the next order; Bxx with Dxx takes both. An order past the end
            // goes to the restart position when it is in range, else 0.
            int32_t order = jump_order >= 0 ? jump_order : song->order + 1;
            if (order >= length) order = (song->restart_position >= 0 && song->restart_position < length) ? song->restart_position : 0;
            song->next_order = order;
            song->next_row = break_row >= 0 ? break_row : 0;
        } else {
            song->next_row = song->row + 1;
            if (song->next_row >= row_count_at(song, song->order)) {
                song->next_order = song->order + 1;
                if (song->next_order >= length) {
                    const int32_t restart = song->restart_position;
                    song->next_order = (restart >= 0 && restart < length) ? restart : 0;
                }
                song->next_row = 0;
            }
        }
        // Computed after the row effects, so an Fxx on this row already counts.
        row_ticks = (song->speed > 1 ? song->speed : 1) * (1 + pattern_delay);
    } else {
        // During a pattern delay the row repeats, and each repeat's first tick comes out as 0
        // here.
        const int32_t tick = song->tick % speed;
        for (int32_t c = 0; c < count; ++c) {
            StandardChannel& ch = standard_channels[c];
            ch.period_delta = ch.arpeggio = ch.volume_delta = 0;
            if (tick == 0) continue;  // a pattern delay's repeat: no note, no slide on its first tick
            later_volume_column(ch, ch.cell.volume_column);
            later_effect(song, ch, ch.cell, tick);
        }
    }
    // Runs on every tick after the effects, row tick included.
    for (int32_t c = 0; c < count; ++c) output(song, standard_channels[c]);
    song->tick += 1;
    // Wraps after the row's last tick, delay repeats included, back to a row tick.
    if (song->tick >= row_ticks) song->tick = 0;
}

// Each pattern counts once however many orders play it, and kinds are merged by name. found keeps
// counting past room.
int32_t unplayed_cells(const Song* song, UnplayedKind* kinds, int32_t room) {
    bool seen[256] = {};
    int32_t found = 0;
    auto add = [&](const char* what) {
        for (int32_t i = 0; i < found && i < room; ++i) {
            if (std::strcmp(kinds[i].what, what) == 0) {
                kinds[i].cells += 1;
                return;
            }
        }
        if (found < room) {
            std::snprintf(kinds[found].what, sizeof kinds[found].what, "%s", what);
            kinds[found].cells = 1;
        }
        found += 1;
    };
    const int32_t length = playable_length(song);
    for (int32_t o = 0; o < length; ++o) {
        const Pattern* pattern = pattern_at(song, o);
        const uint8_t number = song->order_table[o];
        if (!pattern || !pattern->cells || seen[number]) continue;
        seen[number] = true;
        const int64_t cells = static_cast<int64_t>(pattern->row_count) * song->channel_count;
        for (int64_t i = 0; i < cells; ++i) {
            const NoteCell& cell = pattern->cells[i];
            const uint8_t e = cell.effect, p = cell.effect_param;
            char what[24];
            what[0] = '\0';
            // Flags E8x, E4x or E7x with random waves, X commands other than X1y and X2y, and
            // effect codes from 0x10 up that row_effect and later_effect do not handle.
            if (e == 0xE && (p >> 4) == 0x8) {
                std::snprintf(what, sizeof what, "effect E%Xx", p >> 4);
            } else if (e == 0xE && ((p >> 4) == 0x4 || (p >> 4) == 0x7) && (p & 3) == 3) {
                std::snprintf(what, sizeof what, "random waveform E%X%X", p >> 4, p & 15);
            } else if (e == 0x21 && (p >> 4) != 1 && (p >> 4) != 2 && p != 0) {
                std::snprintf(what, sizeof what, "effect X%Xx", p >> 4);
            } else if (e > 0x21 || (e >= 0x10 && e != 0x10 && e != 0x11 && e != 0x14 && e != 0x15 && e != 0x19 &&
                                    e != 0x1B && e != 0x1D && e != 0x21 && (e != 0 || p != 0))) {
                // Codes below 36 print as letters: 0x13 gives "effect J"; higher codes print in
                // hex.
                if (e < 36)
                    std::snprintf(what, sizeof what, "effect %c", static_cast<char>('A' + e - 10));
                else
                    std::snprintf(what, sizeof what, "effect %02Xh", e);
            }
            if (what[0]) add(what);
        }
    }
    return found;
}

}  // namespace music
