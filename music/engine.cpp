/*
 * Drives playback one tick at a time. On tick 0, tick_update applies any pending jump, reads the
 * row through start_row and works out the next row and order. On later ticks, run_tick_effects
 * continues the row's effects. Both walk the played channels: each picks the channel's instrument
 * and sample, steps envelopes and fade-out, runs effects and ends with update_voice. Row effects
 * write next_row and next_order, which start_row first sets to -1, so tick_update can tell whether
 * the row asked for a jump. init_play_position must run before the first tick, and set_bpm turns a
 * tempo into frames per tick.
 */
#include "music/engine.h"

#include "music/channel.h"
#include "music/mixer.h"
#include "music/song.h"
#include "music/standard.h"
#include "shell/runtime.h"

namespace music {

// The cap matches pattern_at, which accepts order positions 0..255 only; a song_length of 300
// plays 256 positions.
int32_t playable_length(const Song* song) {
    return song->song_length > 256 ? 256 : song->song_length;
}

namespace {

// Zero-initialised cell with no note, instrument, volume column or effect. cell_at returns it by
// reference, so it has static storage.
constexpr NoteCell EMPTY_CELL{};

}  // namespace

const Pattern* pattern_at(const Song* song, int32_t order) {
    // Null for an order outside 0..255, for a song without patterns, or for a table entry at or
    // beyond pattern_count.
    if (order < 0 || order > 255 || !song->patterns) return nullptr;
    const int32_t index = song->order_table[order];
    if (index >= song->pattern_count) return nullptr;
    return &song->patterns[index];
}

// A pattern the song lacks plays as 64 empty rows, like one the file names but does not hold.
int32_t row_count_at(const Song* song, int32_t order) {
    const Pattern* pattern = pattern_at(song, order);
    return pattern ? pattern->row_count : 64;
}

int32_t channels_played(const Song* song) {
    // A count of zero or less plays nothing; larger counts are cut to CHANNEL_COUNT, the number of
    // records in channels.
    if (song->channel_count <= 0) return 0;
    return song->channel_count > CHANNEL_COUNT ? CHANNEL_COUNT : song->channel_count;
}

// The current row's cell of channel c, or an empty cell where the pattern has none.
const NoteCell& cell_at(const Song* song, int32_t c) {
    const Pattern* pattern = pattern_at(song, song->order);
    if (!pattern || !pattern->cells || song->row < 0 || song->row >= pattern->row_count) return EMPTY_CELL;
    // Cells are stored row by row, song->channel_count to a row, so the song's full width is the
    // stride even when fewer channels are played. The row is widened to 64 bits before
    // multiplying.
    return pattern->cells[static_cast<int64_t>(song->row) * song->channel_count + c];
}

namespace {

// Falls back to the shared empty instrument and sample when the channel's index is past the song's
// instruments. Otherwise map_note goes through note_to_sample; a note of 96 or more, a slot of 16
// or more, or an empty slot gives the empty sample. The outputs are never left null.
void select_instrument(const Song* song, const ChannelState& channel, const Instrument** instrument, const Sample** sample) {
    if (channel.instrument_index >= song->instrument_count || !song->instruments) {
        *instrument = &empty_instrument;
        *sample = &empty_sample;
        return;
    }
    const Instrument* chosen = &song->instruments[channel.instrument_index];
    const uint8_t k = channel.map_note < 96 ? chosen->note_to_sample[channel.map_note] : 16;
    *instrument = chosen;
    *sample = (k < 16 && chosen->samples[k]) ? chosen->samples[k] : &empty_sample;
}

void step_volume_envelope(ChannelState& channel, const Instrument* instrument) {
    // Steps only when bit 0 of the envelope type is set and the envelope has not finished.
    if ((instrument->volume_envelope_type & 1) && channel.volume_env.finished == 0) {
        envelope_step(&channel, &channel.volume_env, instrument->volume_envelope, instrument->volume_point_count,
                      instrument->volume_envelope_type, instrument->volume_sustain_point,
                      instrument->volume_loop_start, instrument->volume_loop_end, UPDATE_VOLUME);
    }
}

// The panning counterpart of step_volume_envelope, with the same enable and finished checks.
void step_panning_envelope(ChannelState& channel, const Instrument* instrument) {
    if ((instrument->panning_envelope_type & 1) && channel.panning_env.finished == 0) {
        envelope_step(&channel, &channel.panning_env, instrument->panning_envelope, instrument->panning_point_count,
                      instrument->panning_envelope_type, instrument->panning_sustain_point,
                      instrument->panning_loop_start, instrument->panning_loop_end, UPDATE_PANNING);
    }
}

void fade_out(ChannelState& channel, const Instrument* instrument) {
    // Lowers fadeout_volume by the instrument's fadeout on each call, floored at 0. It runs on
    // every tick while the key is released.
    channel.fadeout_volume -= instrument->fadeout;
    if (channel.fadeout_volume < 0) channel.fadeout_volume = 0;
    channel.update_flags |= UPDATE_VOLUME;
}

void volume_slide(ChannelState& channel) {
    // The high nibble slides up and the low nibble slides down; up wins when both are set, so 0x53
    // slides up by 5. The volume is flagged even for a parameter of 0.
    const int32_t up = channel.volume_slide_param >> 4;
    const int32_t down = channel.volume_slide_param & 15;
    if (up != 0)
        slide_volume_up(&channel, up);
    else if (down != 0)
        slide_volume_down(&channel, down);
    channel.update_flags |= UPDATE_VOLUME;
}

// A note beyond the 96 of the format (only 255, key-off, is kept) would index past the
// note map: it counts as no note.
uint8_t played_note_number(uint8_t note) {
    return (note > 96 && note != KEY_OFF) ? 0 : note;
}

void row_effect(Song* song, ChannelState& channel, const NoteCell& cell) {
    // Effects read once, on the row tick. A zero parameter for 0x3, 0x5, 0x6 or 0xA keeps the
    // value stored earlier.
    const uint8_t xx = cell.effect_param;
    switch (cell.effect) {
        case 0x3:
            if (xx != 0) channel.porta_speed = xx;
            // The new note's period becomes only a target. start_row did not copy it to period,
            // and clearing UPDATE_TRIGGER keeps the voice from restarting.
            channel.porta_target = channel.note_period;
            channel.update_flags &= static_cast<uint8_t>(~UPDATE_TRIGGER);
            break;
        case 0x5:
            // Tone portamento that keeps the stored speed, with its parameter as a volume slide.
            if (xx != 0) channel.volume_slide_param = xx;
            channel.porta_target = channel.note_period;
            channel.update_flags &= static_cast<uint8_t>(~UPDATE_TRIGGER);
            break;
        case 0x6:
            if (xx != 0) channel.volume_slide_param = xx;
            vibrato_step(&channel);
            break;
        case 0xA:
            if (xx != 0) channel.volume_slide_param = xx;
            break;
        case 0xC:
            channel.volume = xx;
            channel.update_flags |= UPDATE_VOLUME;
            break;
        case 0xD: {
            // The parameter is read as two decimal digits, so 0x25 gives row 25. Anything above
            // 63, such as 0x70 (70), becomes row 0. The jump always goes to the next order
            // position, wrapping to 0 past the playable length.
            int32_t target = 10 * (xx >> 4) + (xx & 15);
            if (target > 63) target = 0;
            song->next_row = target;
            song->next_order = song->order + 1;
            if (song->next_order >= playable_length(song)) song->next_order = 0;
            break;
        }
        case 0xF:
            // Values below 0x20 set the ticks per row; higher values set the tempo. A speed of 0
            // makes every tick a row tick, because tick_update resets the tick once it reaches the
            // speed.
            if (xx < 0x20) {
                song->speed = xx;
            } else {
                set_bpm(song, xx);
            }
            break;
        default:
            break;
    }
}

// Effects continued on each tick after the row tick.
void tick_effect(Song* song, ChannelState& channel, const NoteCell& cell) {
    const uint8_t xx = cell.effect_param;
    switch (cell.effect) {
        case 0x0:
            if (xx == 0) break;
            // The offset cycles only with flag bit 0, the linear mode in which 64 period units are
            // one note. tick % 3 of 0 keeps the offset of 0 that run_tick_effects set; 1 uses the
            // high nibble and 2 the low one. For example, 0x47 on tick 4 gives 64 × 4 = 256.
            if (song->flags & 1) {
                const int32_t phase = song->tick % 3;
                if (phase == 1) channel.period_offset = 64 * (xx >> 4);
                if (phase == 2) channel.period_offset = 64 * (xx & 15);
            }
            channel.update_flags |= UPDATE_FREQUENCY;
            break;
        case 0x3:
            portamento_step(&channel);
            break;
        case 0x5:
            portamento_step(&channel);
            volume_slide(channel);
            break;
        case 0x6: {
            vibrato_step(&channel);
            // Advances the vibrato position by its speed, wrapping into -32..31: position 30 with
            // speed 4 gives 34, which becomes -30.
            int32_t position = channel.vibrato_position + channel.vibrato_speed;
            if (position > 31) position -= 64;
            channel.vibrato_position = static_cast<int8_t>(position);
            volume_slide(channel);
            break;
        }
        case 0xA:
            volume_slide(channel);
            break;
        default:
            break;
    }
}

void volume_column_later(ChannelState& channel, uint8_t v) {
    // The high nibble picks the command and the low nibble is its amount x. 0x6 and 0x7 slide the
    // volume down and up, 0xD and 0xE slide panning by -x and +x, and 0xF steps the portamento.
    // Other values do nothing on these ticks.
    const int32_t x = v & 15;
    switch (v >> 4) {
        case 0x6:
            slide_volume_down(&channel, x);
            break;
        case 0x7:
            slide_volume_up(&channel, x);
            break;
        case 0xD:
            slide_panning(&channel, -x);
            break;
        case 0xE:
            slide_panning(&channel, x);
            break;
        case 0xF:
            portamento_step(&channel);
            break;
        default:
            break;
    }
}

}  // namespace

void start_row(Song* song) {
    // Cleared first so that tick_update can see afterwards whether a row effect set a jump.
    song->next_row = -1;
    song->next_order = -1;
    const bool linear = (song->flags & 1) != 0;
    const int32_t count = channels_played(song);
    for (int32_t c = 0; c < count; ++c) {
        ChannelState& channel = channels[c];
        const NoteCell& cell = cell_at(song, c);
        const uint8_t note = played_note_number(cell.note);
        // With 0x3 or 0x5 neither the instrument index nor the mapping note changes, so the sample
        // keeps playing.
        const bool porta = cell.effect == 0x3 || cell.effect == 0x5;
        if (cell.instrument != 0 && !porta) channel.instrument_index = static_cast<uint8_t>(cell.instrument - 1);
        if (note != 0 && note != KEY_OFF && !porta) channel.map_note = static_cast<uint8_t>(note - 1);

        const Instrument* instrument;
        const Sample* sample;
        select_instrument(song, channel, &instrument, &sample);
        // Flags are rebuilt for each row: cleared, then the trigger for a real note, then
        // frequency and volume always.
        channel.update_flags = 0;

        if (note != 0 && note != KEY_OFF) {
            // relative_note shifts the note and the sum is truncated to 8 bits.
            const uint8_t played = static_cast<uint8_t>(note - 1 + sample->relative_note);
            if (linear) {
                // For example, played note 48 with finetune 0 gives 7680 - 3072 = 4608.
                channel.note_period = 7680 - 64 * played - sample->finetune / 2;
            } else {
                channel.note_period = amiga_period(played, sample->finetune);
            }
            if (!porta) channel.period = channel.note_period;
            channel.update_flags = UPDATE_TRIGGER;
        }
        channel.period_offset = 0;
        channel.update_flags |= UPDATE_FREQUENCY | UPDATE_VOLUME;

        // Resets with the sample chosen after this row's instrument and note were taken.
        if (cell.instrument != 0) reset_for_instrument(&channel, sample);
        if (cell.volume_column != 0) apply_volume_column(&channel, cell.volume_column);
        // Effect 0x14 releases the key just as a key-off note does.
        if (note == KEY_OFF || cell.effect == 0x14) channel.key_released = 1;

        if (instrument->volume_envelope_type & 1) {
            step_volume_envelope(channel, instrument);
        } else if (channel.key_released) {
            channel.volume_env.value = 0;  // a key-off cuts a note without a volume envelope
        }
        step_panning_envelope(channel, instrument);
        // Fade-out begins on the row that releases the key, after the envelopes have stepped.
        if (channel.key_released) fade_out(channel, instrument);

        // Runs after the volume column, so 0xC's write to channel.volume is the last one on this
        // row.
        row_effect(song, channel, cell);
        auto_vibrato_step(&channel, instrument);
        // Last, once every flag for this channel is set.
        update_voice(&channel, sample, song);
    }
}

// Keeps the instrument index, the mapping note and the jump fields, and reads the same row's cells
// again. There is no key-off cut here.
void run_tick_effects(Song* song) {
    const int32_t count = channels_played(song);
    for (int32_t c = 0; c < count; ++c) {
        ChannelState& channel = channels[c];
        const NoteCell& cell = cell_at(song, c);
        const Instrument* instrument;
        const Sample* sample;
        select_instrument(song, channel, &instrument, &sample);
        channel.period_offset = 0;
        channel.update_flags = 0;
        step_volume_envelope(channel, instrument);
        step_panning_envelope(channel, instrument);
        if (channel.key_released) fade_out(channel, instrument);
        volume_column_later(channel, cell.volume_column);
        tick_effect(song, channel, cell);
        auto_vibrato_step(&channel, instrument);
        update_voice(&channel, sample, song);
    }
}

void tick_update(Song* song) {
    // A null song is ignored; under RULES_STANDARD the whole tick belongs to standard_tick.
    if (!song) return;
    if (song->rules == RULES_STANDARD) {
        standard_tick(song);
        return;
    }
    if (song->tick == 0) {
        // Positions that row effects chose on the previous row tick take effect here, at the next
        // row's tick 0.
        if (song->next_order >= 0) song->order = song->next_order;
        if (song->next_row >= 0) song->row = song->next_row;
        // A break to a row the pattern lacks starts the pattern at its top.
        if (song->row >= row_count_at(song, song->order)) song->row = 0;
        start_row(song);
        // Still -1 means no jump: advance one row. Past the pattern's last row, go to the next
        // order position, or after the last playable one to restart_position (0 if that is out of
        // range). For example, row 63 of 64 gives row 0 of order + 1.
        if (song->next_row == -1) {
            song->next_row = song->row + 1;
            if (song->next_row >= row_count_at(song, song->order)) {
                song->next_order = song->order + 1;
                if (song->next_order >= playable_length(song)) {
                    const int32_t restart = song->restart_position;
                    song->next_order = (restart >= 0 && restart < playable_length(song)) ? restart : 0;
                }
                song->next_row = 0;
            }
        }
    } else {
        run_tick_effects(song);
    }
    // With speed 6, ticks run 0..5 and the row tick comes every sixth call.
    song->tick += 1;
    if (song->tick >= song->speed) song->tick = 0;
}

void set_bpm(Song* song, int32_t bpm) {
    song->bpm = bpm;
    // fill_block reads samples_per_tick after each handler call. At 44100 and bpm 125 this gives
    // 44100 × 5 / 250 = 882 frames; a bpm of 0 or less gives 0, which fill_block raises to 1.
    if (song->rules == RULES_STANDARD) {
        // Trackers truncate: 2.5 seconds of frames over the tempo.
        song->samples_per_tick = bpm > 0 ? static_cast<int32_t>(static_cast<int64_t>(mix_rate) * 5 / (2 * bpm)) : 0;
        return;
    }
    // The constants are single precision, the arithmetic double: halves therefore round up.
    const double frames = 1000.0 / (bpm * static_cast<double>(0.4f)) * mix_rate * static_cast<double>(0.001f);
    song->samples_per_tick = runtime::float_to_int(frames);
}

void init_play_position(Song* song) {
    // A null song is ignored. A samples_to_tick of 0 makes fill_block run the first tick before it
    // mixes anything. Channel records beyond channels_played are left as they were.
    if (!song) return;
    song->next_order = -1;
    song->next_row = -1;
    song->global_volume = song->initial_global_volume;
    song->speed = song->default_speed;
    song->row = 0;
    song->order = 0;
    song->tick = 0;
    song->samples_to_tick = 0;
    set_bpm(song, song->default_bpm);
    const int32_t count = channels_played(song);
    for (int32_t i = 0; i < count; ++i) {
        runtime::block_fill(&channels[i], 0, static_cast<int32_t>(sizeof(ChannelState)));
        // The fill zeroed the voice pointer as well, so it is set again afterwards.
        channels[i].voice = &voices[i];
    }
    if (song->rules == RULES_STANDARD) standard_init(song);
}

}  // namespace music
