#include "music/render.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "music/engine.h"
#include "music/file_access.h"
#include "music/mixer.h"
#include "music/playback.h"
#include "music/song.h"
#include "platform/bytes.h"

namespace music {
namespace {

int64_t next_tick_frame = 0;
int64_t end_frame = -1;

void pass_watching_tick(Song* song) {
    if (end_frame < 0 && song->tick == 0 && song->next_order >= 0 && song->order >= playable_length(song) - 1)
        end_frame = next_tick_frame;
    tick_update(song);
    // The mixer takes the tick's length right after this call returns.
    next_tick_frame += song->samples_per_tick < 1 ? 1 : song->samples_per_tick;
}

// Sound is gathered into writes of this size; the header follows every half second of sound,
// so that a killed writer leaves less than a second the header does not count.
constexpr size_t WRITE_BYTES = size_t{1} << 16;

// Puts the header on disk right for the whole frames there.
bool update_header(WavWriter* w) {
    const uint64_t whole = w->data_bytes / 4 * 4;
    uint8_t header[WAV_HEADER_BYTES];
    wav_header(header, static_cast<uint32_t>(whole / 4), w->rate);
    if (pwrite(w->fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return false;
    w->header_bytes = whole;
    return true;
}

void failed(WavWriter* w) {
    if (!w->error) w->error = errno ? errno : EIO;
}

bool flush(WavWriter* w) {
    if (w->error) return false;
    const bool ok = write_all(w->fd, w->pending.data(), w->pending.size(), &w->data_bytes);
    w->pending.clear();
    if (!ok) {
        failed(w);
        // A torn last frame goes; the header then counts what is left.
        if (w->data_bytes % 4 != 0 &&
            (!w->seekable || ftruncate(w->fd, static_cast<off_t>(WAV_HEADER_BYTES + w->data_bytes / 4 * 4)) != 0))
            w->torn = true;
        else
            w->data_bytes = w->data_bytes / 4 * 4;
        return false;
    }
    if (w->update_every > 0 && w->data_bytes - w->header_bytes >= w->update_every && !update_header(w)) {
        failed(w);
        return false;
    }
    return true;
}

bool append(const int16_t* pcm, int64_t frames, void* user) {
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm);
    out->insert(out->end(), bytes, bytes + frames * 4);  // little-endian, as WAV wants
    return true;
}

}  // namespace

bool write_all(int fd, const uint8_t* data, size_t length, uint64_t* landed) {
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        if (landed) *landed += static_cast<uint64_t>(n);
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

void watch_pass(Song* song) {
    next_tick_frame = 0;
    end_frame = -1;
    if (song) song->tick_handler = pass_watching_tick;
}

int64_t pass_end_frame() { return end_frame; }

int64_t render_pass_block(int64_t written, int64_t limit, bool whole_pass, const int16_t** pcm) {
    int64_t target = limit;
    if (whole_pass && end_frame >= 0 && end_frame < target) target = end_frame;
    if (written >= target) return 0;
    const int32_t block = fill_index;
    fill_block();
    // The pass may end inside the block just mixed.
    if (whole_pass && end_frame >= 0 && end_frame < target) target = end_frame;
    int64_t frames = block_frames;
    if (written + frames > target) frames = target - written;
    *pcm = wave_buffer + static_cast<int64_t>(block) * block_frames * 2;
    return frames;
}

int64_t measure_pass(Song* song, int64_t cap_frames) {
    if (!song) return -1;
    init_play_position(song);
    const TickHandler saved = song->tick_handler;
    watch_pass(song);
    // As the mixer runs them: a tick, then as many frames as the tick's length says.
    while (end_frame < 0 && next_tick_frame <= cap_frames) song->tick_handler(song);
    song->tick_handler = saved;
    init_play_position(song);
    return end_frame;
}

int64_t render_song(Song* song, int32_t rate, int64_t limit, bool whole_pass, PcmSink put, void* user) {
    if (!song || !play_offline(song, rate)) return -1;
    const TickHandler saved = song->tick_handler;
    watch_pass(song);
    int64_t written = 0;
    for (;;) {
        const int16_t* pcm = nullptr;
        const int64_t frames = render_pass_block(written, limit, whole_pass, &pcm);
        if (frames == 0) break;
        written += frames;
        if (!put(pcm, frames, user)) break;
    }
    stop_offline();
    song->tick_handler = saved;
    return written;
}

bool render_builtin_wav(int32_t rate, std::vector<uint8_t>* wav) {
    wav->clear();
    install_memory_callbacks();
    if (!mixer_configure(rate)) return false;
    Song* song = load_song("");
    if (!song) return false;
    wav->resize(WAV_HEADER_BYTES);
    const int64_t cap = int64_t{20} * 60 * rate;  // a song that never comes back stops here
    const int64_t frames = render_song(song, rate, cap, true, append, wav);
    free_song(song);
    if (frames < 0) {
        wav->clear();
        return false;
    }
    wav_header(wav->data(), static_cast<uint32_t>(frames), rate);
    return true;
}

void wav_header(uint8_t* h, uint32_t frames, int32_t rate) {
    const uint32_t data_bytes = frames * 4;
    std::memcpy(h, "RIFF", 4);
    platform::put_le32(h + 4, 36 + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    platform::put_le32(h + 16, 16);
    platform::put_le16(h + 20, 1);  // PCM
    platform::put_le16(h + 22, 2);
    platform::put_le32(h + 24, static_cast<uint32_t>(rate));
    platform::put_le32(h + 28, static_cast<uint32_t>(rate) * 4);
    platform::put_le16(h + 32, 4);
    platform::put_le16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    platform::put_le32(h + 40, data_bytes);
}

bool wav_open(WavWriter* w, const char* path, int32_t rate) {
    *w = WavWriter{};
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        failed(w);
        return false;
    }
    // When not even the header goes in, the name goes again, unless it names a device or a pipe.
    struct stat name {};
    const bool removable = lstat(path, &name) == 0 && (S_ISREG(name.st_mode) || S_ISLNK(name.st_mode));
    if (wav_start(w, fd, rate)) return true;
    if (removable) unlink(path);
    return false;
}

bool wav_start(WavWriter* w, int fd, int32_t rate) {
    *w = WavWriter{};
    w->fd = fd;
    w->rate = rate;
    // Only a regular file written from its start can have its header gone back to (a file
    // opened to append, such as `>> file`, would get the header at its end).
    struct stat info {};
    const int flags = fcntl(w->fd, F_GETFL);
    w->seekable = fstat(w->fd, &info) == 0 && S_ISREG(info.st_mode) && flags >= 0 && !(flags & O_APPEND) &&
                  lseek(w->fd, 0, SEEK_CUR) == 0;
    w->update_every = w->seekable ? static_cast<uint64_t>(rate) * 4 / 2 : 0;
    uint8_t header[WAV_HEADER_BYTES];
    wav_header(header, 0, rate);
    // A stream's header is never gone back to: it says "unknown length", which readers take
    // as "read to the end", rather than the 0 frames known when it was written.
    if (!w->seekable) {
        platform::put_le32(header + 4, WAV_UNKNOWN_SIZE);
        platform::put_le32(header + 40, WAV_UNKNOWN_SIZE);
    }
    if (!write_all(w->fd, header, sizeof header, nullptr)) {
        failed(w);
        close(w->fd);
        w->fd = -1;
        return false;
    }
    w->pending.reserve(WRITE_BYTES);
    return true;
}

bool wav_write(WavWriter* w, const void* data, size_t bytes) {
    if (w->fd < 0 || w->error) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        size_t run = WRITE_BYTES - w->pending.size();
        if (run > bytes) run = bytes;
        w->pending.insert(w->pending.end(), p, p + run);
        p += run;
        bytes -= run;
        if (w->pending.size() == WRITE_BYTES && !flush(w)) return false;
    }
    return true;
}

bool wav_close(WavWriter* w) {
    if (w->fd < 0) return !w->error;
    if (!w->pending.empty()) flush(w);
    if (w->seekable && !update_header(w)) failed(w);
    if (close(w->fd) != 0) failed(w);
    w->fd = -1;
    return !w->error;
}

}  // namespace music
