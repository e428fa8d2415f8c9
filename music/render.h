#pragma once
// Rendering a song offline: one pass of it as the mixer plays it, from its start until the first
// row tick that leaves the last order position (for the restart position), and the 16-bit stereo
// WAV file it goes into. brusk-wav, brusk-capture, the page's download link and the benchmarks
// all render through here.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace music {

struct Song;

// Wraps the song's tick handler so that the frame of every tick is known, counting from the
// next tick on. Call it with the song at its start, before the first block is mixed.
void watch_pass(Song* song);

// The output frame at which the pass ends; -1 until the mixer has got there.
int64_t pass_end_frame();

// Mixes the next block of a render that has `written` frames so far and stops at `limit` frames
// or, for a whole pass, where the pass ends: the block's frames that belong to the render are
// the first ones at *pcm (16-bit stereo, little-endian), and their count is returned; 0 once the
// render is complete. The song must be playing offline and watched by watch_pass.
int64_t render_pass_block(int64_t written, int64_t limit, bool whole_pass, const int16_t** pcm);

// The length of one pass in output frames, found by running the song's ticks from its start
// without mixing (only the ticks' lengths matter); -1 when it has not ended within `cap_frames`.
// The ticks leave the channel and voice tables as they run: measure before playback sets them up.
int64_t measure_pass(Song* song, int64_t cap_frames);

// Renders `song` from its start at `rate`: up to `limit` frames, or one pass when `whole_pass`
// (then `limit` is the cap), handing each block's frames to `put` until it returns false. The
// song is left stopped. Returns the frames handed out, or -1 when playback cannot start
// (a null song, a rate the mixer refuses, no memory).
using PcmSink = bool (*)(const int16_t* pcm, int64_t frames, void* user);
int64_t render_song(Song* song, int32_t rate, int64_t limit, bool whole_pass, PcmSink put, void* user);

// One pass of the built-in song at `rate`, as a whole WAV file in memory; false when the song
// cannot be loaded or played. It uses the mixer's tables: never call it beside playback.
bool render_builtin_wav(int32_t rate, std::vector<uint8_t>* wav);

// The 44-byte header of a 16-bit stereo PCM WAV file for `frames` frames at `rate`.
constexpr int WAV_HEADER_BYTES = 44;
// The RIFF and data sizes of a WAV written as a stream, whose length is not known when the
// header goes out: the largest, which readers take as "up to the end".
constexpr uint32_t WAV_UNKNOWN_SIZE = 0xFFFFFFFFu;
void wav_header(uint8_t* header, uint32_t frames, int32_t rate);

// A WAV file written through its descriptor, so that what has landed on disk is known exactly:
// the header first with no frames, then the sound, the header brought up to date as it goes,
// and once more at the end. Killed at any moment (kill -9, a crash) the file is still a WAV
// whose header counts all but at most the last second of it; a write that fails (a full disk)
// cuts it back to the whole frames that landed, and the header counts exactly those.
struct WavWriter {
    int fd = -1;
    int32_t rate = 44100;
    uint64_t data_bytes = 0;     // bytes of sound on disk
    uint64_t header_bytes = 0;   // bytes of sound the header on disk counts
    uint64_t update_every = 0;   // bytes of sound between header updates; 0: only at the end
    std::vector<uint8_t> pending;
    int error = 0;       // errno of the first failure; nothing is written after it
    bool torn = false;   // a failed write left part of a frame that could not be cut off
    bool seekable = true;  // false for a stream (a pipe, a device, a file appended to): its
                           // header stays the first one, of unknown length
};

// Opens (creates or empties) `path` and writes the header. False with errno in writer->error,
// and no file left behind (a device named as `path` is left alone), when either fails. The header of a regular file is then kept up to
// date every half second of sound (a benchmark may change update_every afterwards).
bool wav_open(WavWriter* writer, const char* path, int32_t rate);
// The same on a file the caller opened for writing, empty, which the writer then owns: on failure
// it is closed (removing it, if wanted, is the caller's part).
bool wav_start(WavWriter* writer, int fd, int32_t rate);
// Adds `bytes` of 16-bit stereo little-endian sound. False once anything has failed.
bool wav_write(WavWriter* writer, const void* data, size_t bytes);
// Writes what is pending, puts the header right for the whole frames on disk and closes the
// file. False when this or anything before failed (writer->error says why).
bool wav_close(WavWriter* writer);
// Writes all `length` bytes to `fd`, going on after interruptions; false with errno set when a
// write fails. `landed`, when not null, grows by every byte that did get written.
bool write_all(int fd, const uint8_t* data, size_t length, uint64_t* landed);

// Frames of sound the file holds.
inline int64_t wav_frames(const WavWriter& writer) { return static_cast<int64_t>(writer.data_bytes / 4); }

}  // namespace music
