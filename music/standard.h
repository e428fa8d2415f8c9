#pragma once
// The standard XM rules, for every module but the built-in song: all effects and extended
// effects with their memories, every volume-column command, both frequency tables, envelopes
// by position (a one-point envelope is a constant level), pattern loop and delay. The same
// mixer plays the result; the demo's own rules (engine.h, channel.h) never come here.

#include <cstdint>

#include "music/song.h"

namespace music {

struct Voice;

struct StandardChannel {
    Voice* voice;
    NoteCell cell;             // the row's cell: a delayed note is taken from it later
    uint8_t note;              // 0..95, the last note taken (indexes the note map)
    uint8_t instrument;        // 1..128: the sounding note's instrument, 0 none
    uint8_t instrument_number; // the last instrument number met: the next note's instrument
    const Sample* sample;      // the sample of the last note started
    int32_t period;            // current period: linear units (64 a semitone) or Amiga units
    int32_t porta_target;
    int32_t finetune;          // the sample's, or E5x's for the note it comes with
    int32_t volume;            // 0..64
    int32_t panning;           // 0..255, 0 left
    int32_t period_delta;      // vibrato and arpeggio of this tick, in period units
    int32_t arpeggio;          // semitones added this tick
    int32_t volume_delta;      // tremolo of this tick
    uint8_t muted;             // tremor's off phase; lasts past the effect until a volume is set
    uint8_t key_on;
    int32_t fadeout_volume;    // 65536 .. 0
    int32_t volume_env_pos, panning_env_pos;  // envelope ticks
    int32_t volume_env_value, panning_env_value;
    int32_t auto_vibrato_position, auto_vibrato_sweep;
    // Effect memories.
    uint8_t porta_up, porta_down, porta_speed, fine_up, fine_down, extra_fine_up, extra_fine_down;
    uint8_t volume_slide, fine_volume_up, fine_volume_down, global_slide, panning_slide;
    uint8_t vibrato_speed, vibrato_depth, tremolo_speed, tremolo_depth;
    uint8_t vibrato_position, tremolo_position, vibrato_wave, tremolo_wave, glissando;
    uint8_t retrig_volume, retrig_interval, retrig_count, tremor_param, tremor_count;
    uint8_t offset_memory;
    int32_t loop_row, loop_count;
    // Work of this tick: a note to start on the voice, and where in the sample.
    uint8_t trigger;
    uint32_t trigger_offset;
};

extern StandardChannel standard_channels[32];

// The song's tick handler under the standard rules (tick_update hands over to it).
void standard_tick(Song* song);
// Zeroed channels, each on its own voice, at the song's start.
void standard_init(Song* song);

// The linear-table period of a note (0 = C-0) with a finetune of -128..127.
int32_t linear_period(int32_t note, int32_t finetune);
// The Amiga-table period of a note (0 = C-0, up to 118) with a finetune of -128..127: the
// format's table, 1712 for C-4 without finetune.
int32_t amiga_table_period(int32_t note, int32_t finetune);
// Output frequency in Hz of a period under the song's table.
double period_frequency(const Song* song, double period);
// The envelope's value at `position` ticks: linear between points, the last point's value past
// the end, the only point's value for a one-point envelope.
int32_t envelope_value(const EnvelopePoint* points, int32_t count, int32_t position);

// What the standard rules still play differently from the trackers, counted over the cells the
// order table plays: `what` names it ("effect Y", ...), `cells` counts them. Up to `room` kinds
// are filled in; the number of kinds found is returned.
struct UnplayedKind {
    char what[24];
    int64_t cells;
};
int32_t unplayed_cells(const Song* song, UnplayedKind* kinds, int32_t room);

}  // namespace music
