#pragma once
// The row and tick engine: the song's tick handler, called by the mixer once per tick. It reads
// each row's cells on the row tick, runs the continuing effects on the other ticks, programs
// every channel's voice, and moves the play position (breaks, next order, restart).

#include <cstdint>

namespace music {

struct NoteCell;
struct Pattern;
struct Song;

void tick_update(Song* song);
void start_row(Song* song);
void run_tick_effects(Song* song);

// Puts a song at its start: play fields, tempo, and zeroed channel records driving voice i.
// The first tick then runs before the first frame is mixed.
void init_play_position(Song* song);

// Order positions that can be played: the song's length, the order table holding 256 at most.
// The last of them is the one a pass of the song ends on.
int32_t playable_length(const Song* song);

// The pattern an order position plays (null where the song has none), its rows (64 for a
// missing one), the channels the engine plays, and channel c's cell of the current row (an
// empty cell where the pattern has none).
const Pattern* pattern_at(const Song* song, int32_t order);
int32_t row_count_at(const Song* song, int32_t order);
int32_t channels_played(const Song* song);
const NoteCell& cell_at(const Song* song, int32_t c);

// Sets the tempo: the song's bpm and the output frames each tick lasts at the mixer's rate
// (rounded under the demo's rules, truncated under the standard ones).
void set_bpm(Song* song, int32_t bpm);

}  // namespace music
