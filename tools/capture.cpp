#include "tools/capture.h"

#include <GL/gl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "music/file_access.h"
#include "music/mixer.h"
#include "music/playback.h"
#include "music/render.h"
#include "music/song.h"
#include "platform/offscreen_gl.h"
#include "platform/virtual/virtual_wave.h"
#include "shell/lifecycle.h"
#include "show/frame.h"
#include "show/timeline.h"
#include "tools/capture_folder.h"
#include "tools/ffmpeg_pipe.h"
#include "tools/output_file.h"
#include "tools/png_file.h"

namespace tools {

volatile std::sig_atomic_t capture_stop_requested = 0;

namespace {

constexpr int64_t PASS_CAP_FRAMES = int64_t{20} * 60 * CAPTURE_RATE;  // a song that never ends stops here
constexpr int PNG_LEVEL = 1;  // libdeflate's quickest: the show's grain hardly packs at any level

std::string capture_reason;  // the first thing that went wrong in this run_capture

// Keeps the first reason: what fails while a failed capture shuts down says less.
bool fail(const std::string& why) {
    if (capture_reason.empty()) capture_reason = why;
    return false;
}

// The frame as drawn, and where the picture lies in it.
struct Geometry {
    int width, height;  // the frame written
    int factor;         // drawn at this many times the frame's size
    int drawn_width, drawn_height;
    PictureBox box;  // in drawn pixels
    bool bars;       // the picture does not fill the frame
};

Geometry geometry_of(const CaptureSettings& settings) {
    Geometry g{};
    g.width = settings.width;
    g.height = settings.height;
    g.factor = settings.supersample;
    g.drawn_width = g.width * g.factor;
    g.drawn_height = g.height * g.factor;
    const PictureBox box = picture_box(g.width, g.height);
    g.box = {box.x * g.factor, box.y * g.factor, box.width * g.factor, box.height * g.factor};
    g.bars = box.width != g.width || box.height != g.height;
    return g;
}

// The back buffer as 8-bit RGB, bottom row first, as GL reads it.
void read_frame(const Geometry& g, std::vector<uint8_t>& rgb) {
    rgb.resize(static_cast<size_t>(g.drawn_width) * g.drawn_height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, g.drawn_width, g.drawn_height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
}

// The threads that write the frames: PNG encoders, one per processor unless told, or the one
// that feeds ffmpeg in order.
int writer_threads(const CaptureSettings& settings) {
    if (!settings.ffmpeg_output.empty() || settings.encoder == FrameEncoder::previous) return 1;
    int threads = settings.encoder_threads;
    if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
    return threads < 1 ? 1 : threads;
}

// Frames in memory at once: one with each writer, one waiting for each and one more, and the
// one being read back.
size_t frame_buffers(int threads) { return 2 * static_cast<size_t>(threads) + 2; }

// What the GL context keeps per drawn pixel: two colour buffers, depth, and the surface behind them.
constexpr uint64_t GL_BYTES_PER_PIXEL = 16;

// Frames read back wait here for the threads that turn them into files (or into ffmpeg's input),
// so that drawing the next frame overlaps encoding the last ones. The frame buffers go round:
// a finished frame's buffer is the next one read into.
struct FramePipeline {
    struct Frame {
        int64_t index;
        std::vector<uint8_t> pixels;  // drawn size, bottom row first
    };

    Geometry geometry{};
    FrameEncoder encoder = FrameEncoder::fast;
    CaptureFolder* folder = nullptr;
    int pipe_fd = -1;  // frames in order into ffmpeg; -1: PNG files
    size_t limit = 2;  // frames waiting before drawing waits

    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Frame> waiting;
    std::vector<std::vector<uint8_t>> spare;
    struct Scratch {
        std::vector<uint8_t> small, bytes;  // a worker's downsampled frame and file bytes
    };
    std::vector<Scratch> scratch;
    bool closing = false;
    std::string failure;  // the first frame that could not be written

    // Every buffer a capture of this size uses, allocated before any frame is drawn: a frame
    // for each worker, one waiting for each and one more, the one being read back, and each
    // worker's own. False, with nothing kept, when that much memory cannot be had.
    bool reserve(int threads) {
        const size_t drawn = static_cast<size_t>(geometry.drawn_width) * geometry.drawn_height * 3;
        const size_t out = static_cast<size_t>(geometry.width) * geometry.height * 3;
        try {
            spare.resize(frame_buffers(threads));
            for (std::vector<uint8_t>& b : spare) b.reserve(drawn);
            scratch.resize(static_cast<size_t>(threads));
            for (Scratch& s : scratch) {
                if (geometry.factor > 1) s.small.reserve(out);
                s.bytes.reserve(out);
            }
        } catch (const std::bad_alloc&) {
            spare = {};
            scratch = {};
            return false;
        }
        return true;
    }

    void start(int threads) {
        limit = static_cast<size_t>(threads) + 1;
        for (int t = 0; t < threads; ++t) workers.emplace_back([this, t] { run(scratch[static_cast<size_t>(t)]); });
    }

    // A buffer to read the next frame into.
    std::vector<uint8_t> buffer() {
        std::lock_guard<std::mutex> held(lock);
        if (spare.empty()) return {};
        std::vector<uint8_t> b = std::move(spare.back());
        spare.pop_back();
        return b;
    }

    bool put(int64_t index, std::vector<uint8_t>&& pixels) {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [this] { return waiting.size() < limit || !failure.empty(); });
        if (!failure.empty()) return fail(failure);
        waiting.push_back({index, std::move(pixels)});
        changed.notify_all();
        return true;
    }

    // Waits until every frame put is written; false with the first failure.
    bool finish() {
        {
            std::lock_guard<std::mutex> held(lock);
            closing = true;
        }
        changed.notify_all();
        for (std::thread& worker : workers) worker.join();
        workers.clear();
        return failure.empty() || fail(failure);
    }

    void run(Scratch& own) {
        PngEncoder* png = encoder == FrameEncoder::fast && pipe_fd < 0 ? png_encoder_create(PNG_LEVEL) : nullptr;
        std::vector<uint8_t>& small = own.small;
        std::vector<uint8_t>& bytes = own.bytes;
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            changed.wait(held, [this] { return closing || !waiting.empty(); });
            if (waiting.empty()) break;
            Frame frame = std::move(waiting.front());
            waiting.pop_front();
            changed.notify_all();
            const bool skip = !failure.empty();  // after a failure the rest would fail too
            held.unlock();
            const bool written = skip || write_frame(frame, png, small, bytes);
            // The reason this thread's PNG writer left, or the pipe's.
            const std::string reason =
                written ? "" : pipe_fd >= 0 ? "ffmpeg stopped taking frames (its messages are above)" : png_file_error();
            held.lock();
            if (!written && failure.empty()) failure = reason;
            spare.push_back(std::move(frame.pixels));
            changed.notify_all();
        }
        held.unlock();
        png_encoder_free(png);
    }

    bool write_frame(const Frame& frame, PngEncoder* png, std::vector<uint8_t>& small,
                     std::vector<uint8_t>& bytes) const {
        const Geometry& g = geometry;
        const uint8_t* rgb = frame.pixels.data();
        if (g.factor > 1) {
            small.resize(static_cast<size_t>(g.width) * g.height * 3);
            downsample_rgb(rgb, g.width, g.height, g.factor, small.data());
            rgb = small.data();
        }
        const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(g.width) * 3;
        const uint8_t* top = rgb + row * (g.height - 1);
        if (pipe_fd >= 0 || !png) {
            // ffmpeg and libpng both take the rows top first.
            bytes.resize(static_cast<size_t>(row) * g.height);
            for (int y = 0; y < g.height; ++y) std::memcpy(bytes.data() + row * y, top - row * y, row);
        }
        if (pipe_fd >= 0) return music::write_all(pipe_fd, bytes.data(), bytes.size(), nullptr);
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06" PRId64 ".png", frame.index);
        if (!png) return write_png_rgb(folder->path + "/" + name, g.width, g.height, bytes.data(), true);
        encode_png_rgb(png, g.width, g.height, top, -row, &bytes);
        return write_whole_file_at(folder->fd, folder->path, name, bytes, note_frame, folder);
    }
};

// Where the frames go: numbered PNG files, or raw RGB into ffmpeg's standard input.
struct FrameSink {
    bool to_ffmpeg = false;
    std::string video_path;  // ffmpeg's video-only file, muxed with the sound at the end
    FfmpegEncoder encoder;
    FramePipeline pipeline;

    // The pipeline's buffers come first (FramePipeline::reserve).
    bool start(const CaptureSettings& settings, CaptureFolder* folder) {
        pipeline.encoder = settings.encoder;
        pipeline.folder = folder;
        if (settings.ffmpeg_output.empty()) {
            pipeline.start(writer_threads(settings));
            return true;
        }
        to_ffmpeg = true;
        video_path = folder->path + "/video.mp4";
        // Made here first, so that ffmpeg writes a file of ours and nothing a link points to.
        std::string why;
        const int video_fd = make_file(folder, "video.mp4", &why);
        if (video_fd < 0) return fail(why);
        close(video_fd);
        const Geometry& geometry = pipeline.geometry;
        const EncoderSettings encoding{geometry.width, geometry.height, settings.rate.num, settings.rate.den,
                                       settings.encoder == FrameEncoder::previous};
        if (!start_encoder(encoding, video_path, &encoder, &why)) {
            unlinkat(folder->fd, "video.mp4", 0);
            return fail(why);
        }
        pipeline.pipe_fd = encoder.pipe_fd;
        pipeline.start(1);  // one writer keeps the frames in order
        return true;
    }

    // Ends the video stream and muxes it with the sound into `output`. An existing `output` is
    // replaced only when `replace`, and never by a capture that was stopped: a stop before this
    // keeps it (a new name gets the frames drawn), a stop while ffmpeg finishes ends ffmpeg and
    // writes nothing. A stop is no failure: it shows in `result`.
    bool finish(const std::string& wav_path, const std::string& output, bool replace, bool all_well,
                CaptureResult* result) {
        const bool written = pipeline.finish();
        if (!to_ffmpeg) return written;
        pipeline.pipe_fd = -1;  // closed with the encoder
        const bool stopped_before = capture_stop_requested != 0;
        const volatile std::sig_atomic_t* watch = stopped_before ? nullptr : &capture_stop_requested;
        const FfmpegEnd encoded = finish_encoder(&encoder, watch);
        if (!all_well || !written) return false;
        if (stopped_before || encoded == FfmpegEnd::stopped) result->interrupted = true;
        if (encoded == FfmpegEnd::stopped) return true;
        if (encoded == FfmpegEnd::failed) return fail("ffmpeg could not encode the frames (its messages are above)");
        if (stopped_before && file_id(output.c_str()).known) return true;
        std::string why;
        const FfmpegEnd muxed = mux_video(video_path, wav_path, output, replace && !stopped_before, watch, &why);
        if (muxed == FfmpegEnd::failed) return fail(why);
        if (muxed == FfmpegEnd::stopped) {
            result->interrupted = true;
            return true;
        }
        result->video_written = true;
        unlinkat(pipeline.folder->fd, "video.mp4", 0);
        if (!file_id(output.c_str()).known)
            return fail(output + " was removed as soon as it was written (" + std::strerror(errno) + ")");
        return true;
    }
};

// DIR/audio.wav, with the reason of its first failure as the capture says it.
struct SoundFile {
    std::string path;
    music::WavWriter wav;
    std::string failure;

    OutputFile file;

    bool open(CaptureFolder* folder) {
        path = folder->path + "/audio.wav";
        std::string why;
        file.fd = make_file(folder, "audio.wav", &why);
        if (file.fd < 0) return fail(why);
        file.regular = true;
        file.id = file_id_of(file.fd);
        file.held = fcntl(file.fd, F_DUPFD_CLOEXEC, 0);  // where the file went, should it be renamed
        if (music::wav_start(&wav, file.fd, CAPTURE_RATE)) return true;
        unlinkat(folder->fd, "audio.wav", 0);
        return fail(path + ": " + std::strerror(wav.error));
    }
    bool ok() const { return failure.empty(); }
    void put(const uint8_t* bytes, uint32_t count) {
        if (!ok() || music::wav_write(&wav, bytes, count)) return;
        failure = path + ": " + std::strerror(wav.error);
        if (wav.torn) failure += " (and a part frame stays at its end)";
    }
    bool close() {
        if (!music::wav_close(&wav) && ok()) failure = path + ": " + std::strerror(wav.error);
        // Still there, all of it, before the capture says it is written.
        const std::string lost = output_kept(path, file, music::WAV_HEADER_BYTES + wav.data_bytes);
        if (ok() && !lost.empty()) failure = lost;
        if (file.held >= 0) ::close(file.held);
        file.held = -1;
        return ok() || fail(failure);
    }
};

// The sound the virtual device plays, kept from output frame `keep_from` on.
struct SoundTap {
    SoundFile* wav;
    int64_t keep_from;
    std::vector<uint8_t> played;
};

bool play_into_wav(int64_t from, uint32_t frames, void* user) {
    SoundTap& tap = *static_cast<SoundTap*>(user);
    tap.played.resize(static_cast<size_t>(frames) * 4);
    platform::wave_advance(music::wave_out, frames * 4, tap.played.data());
    const int64_t skip = tap.keep_from > from ? tap.keep_from - from : 0;
    if (skip < frames) tap.wav->put(tap.played.data() + skip * 4, static_cast<uint32_t>(frames - skip) * 4);
    return tap.wav->ok();
}

// n / d for n of 0 or more and d above 0, rounded to nearest with ties to even, as every
// division of the capture's geometry and pixels rounds.
template <typename T>
inline T divide_to_even(T n, T d) {
    T q = n / d;
    const T twice_rest = 2 * (n - q * d);
    if (twice_rest > d || (twice_rest == d && (q & 1))) ++q;
    return q;
}

// Frames n with n / rate before the pass's end at `pass_frames` output frames.
int64_t frames_in_pass(int64_t pass_frames, FrameRate rate) {
    const __int128 num = static_cast<__int128>(pass_frames) * rate.num;
    const __int128 den = static_cast<__int128>(CAPTURE_RATE) * rate.den;
    return static_cast<int64_t>((num + den - 1) / den);
}

}  // namespace

bool parse_frame_size(const char* text, int* width, int* height) {
    auto side = [](const char*& p, int* value) {
        if (*p < '1' || *p > '9') return false;
        int v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p++ - '0');
            if (v > MAX_FRAME_SIDE) return false;
        }
        if (v < MIN_FRAME_SIDE) return false;
        *value = v;
        return true;
    };
    const char* p = text;
    int w = 0, h = 0;
    if (!side(p, &w) || *p++ != 'x' || !side(p, &h) || *p != '\0') return false;
    *width = w;
    *height = h;
    return true;
}

void downsample_rgb(const uint8_t* in, int width, int height, int factor, uint8_t* out) {
    const size_t in_row = static_cast<size_t>(width) * factor * 3;
    const uint32_t d = static_cast<uint32_t>(factor * factor);
    std::vector<uint32_t> sums(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int r = 0; r < factor; ++r) {
            const uint8_t* p = in + (static_cast<size_t>(y) * factor + r) * in_row;
            for (int x = 0; x < width; ++x)
                for (int f = 0; f < factor; ++f)
                    for (int c = 0; c < 3; ++c) sums[static_cast<size_t>(x) * 3 + c] += *p++;
        }
        uint8_t* o = out + static_cast<size_t>(y) * width * 3;
        for (size_t i = 0; i < sums.size(); ++i) o[i] = static_cast<uint8_t>(divide_to_even(sums[i], d));
    }
}

int64_t audio_frame_at(int64_t n, FrameRate rate) {
    return static_cast<int64_t>(static_cast<__int128>(n) * CAPTURE_RATE * rate.den / rate.num);
}

bool parse_frame_rate(const char* text, FrameRate* rate) {
    auto whole = [](const char*& p, int64_t* value) {
        if (*p < '0' || *p > '9') return false;
        int64_t v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p++ - '0');
            if (v > 1000000) return false;
        }
        *value = v;
        return true;
    };
    const char* p = text;
    FrameRate r{0, 1};
    if (!whole(p, &r.num)) return false;
    if (*p == '/') {
        ++p;
        if (!whole(p, &r.den)) return false;
    }
    if (*p != '\0' || r.den == 0 || r.num < r.den || r.num > 1000 * r.den) return false;
    *rate = r;
    return true;
}

const char* scene_name(show::Scene scene) { return show::name_of_scene(scene); }  // from the scene table

const char* capture_error() { return capture_reason.c_str(); }

namespace {

// Memory the capture holds: the GL context's buffers, the frames in flight and each writer's own.
uint64_t memory_bytes(const Geometry& g, int threads) {
    const uint64_t drawn = static_cast<uint64_t>(g.drawn_width) * static_cast<uint64_t>(g.drawn_height);
    const uint64_t out = static_cast<uint64_t>(g.width) * static_cast<uint64_t>(g.height);
    return drawn * GL_BYTES_PER_PIXEL + frame_buffers(threads) * drawn * 3 +
           static_cast<uint64_t>(threads) * out * 3 * (g.factor > 1 ? 2 : 1);
}

// Whether the GL context's buffers can be had as well, asked of the allocator before the
// context is made (a driver that runs out of memory later may end the process).
bool room_for_gl(const Geometry& g) {
    void* (*volatile allocate)(size_t) = std::malloc;  // a call the compiler cannot leave out
    void* p = allocate(static_cast<size_t>(g.drawn_width) * static_cast<size_t>(g.drawn_height) * GL_BYTES_PER_PIXEL);
    std::free(p);
    return p != nullptr;
}

std::string gib(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / static_cast<double>(uint64_t{1} << 30));
    return text;
}

// The frame after the last one to save. The pass's length is measured on a song of its own:
// playback sets up every table the ticks touch.
bool find_end_frame(const CaptureSettings& settings, int64_t* end_frame) {
    music::install_memory_callbacks();
    *end_frame = settings.first_frame + settings.frame_count;
    if (settings.frame_count >= 0) return true;
    music::Song* probe = music::mixer_configure(CAPTURE_RATE) ? music::load_song("") : nullptr;
    const int64_t pass = music::measure_pass(probe, PASS_CAP_FRAMES);
    music::free_song(probe);
    if (pass < 0) return fail("the song does not come back to its restart position within 20 minutes");
    *end_frame = frames_in_pass(pass, settings.rate);
    if (settings.first_frame >= *end_frame) return fail("--from is past the end of one pass of the song");
    return true;
}

bool capture_into(const CaptureSettings& settings, CaptureFolder* folder, int64_t end_frame, bool replace_video,
                  FrameObserver observer, void* user, CaptureResult* result);

}  // namespace

bool run_capture(const CaptureSettings& settings, FrameObserver observer, void* user, CaptureResult* result) {
    *result = CaptureResult{};
    capture_reason.clear();
    // Everything that can be refused is, before a frame is drawn.
    int64_t end_frame = 0;
    if (!find_end_frame(settings, &end_frame)) return false;
    std::string dir = settings.out_dir;
    std::string refusal;
    const bool temporary = dir.empty();
    if (temporary) {
        if (!make_temporary_folder(&dir, &refusal)) return fail(refusal);
    } else {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        struct stat info {};
        if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return fail(dir + ": cannot make the output directory: " + (ec ? ec.message() : std::strerror(errno)));
        if (access(dir.c_str(), W_OK | X_OK) != 0)
            return fail(dir + ": cannot write into this folder: " + std::strerror(errno));
    }
    // The video's place, once the folder it may go into is made.
    bool replace_video = settings.replace;
    if (!settings.ffmpeg_output.empty() &&
        !check_output("brusk-capture", settings.ffmpeg_output, FileId{}, &replace_video, &refusal)) {
        if (temporary) rmdir(dir.c_str());
        return fail(refusal);
    }
    bool ok = false;
    {
        CaptureFolder folder;
        folder.path = dir;
        const CaptureWrites writes{end_frame - settings.first_frame, settings.log, !settings.ffmpeg_output.empty(),
                                   settings.replace};
        ok = hold_folder(&folder, &refusal) && (temporary || clear_earlier(folder, writes, &refusal));
        if (!ok) fail(refusal);
        ok = ok && capture_into(settings, &folder, end_frame, replace_video, observer, user, result);
    }
    if (temporary) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return ok;
}

namespace {

bool capture_into(const CaptureSettings& settings, CaptureFolder* folder, int64_t end_frame, bool replace_video,
                  FrameObserver observer, void* user, CaptureResult* result) {
    const std::string& dir = folder->path;
    const std::string wav_path = dir + "/audio.wav";

    // Every buffer before anything is drawn or written: a size whose memory cannot be had is
    // refused here, and one that needs much says so.
    const Geometry geometry = geometry_of(settings);
    SoundFile wav;
    FrameSink sink;
    std::FILE* log = nullptr;
    sink.pipeline.geometry = geometry;
    const int threads = writer_threads(settings);
    const uint64_t memory = memory_bytes(geometry, threads);
    if (!sink.pipeline.reserve(threads) || !room_for_gl(geometry))
        return fail("frames of " + std::to_string(geometry.width) + "x" + std::to_string(geometry.height) +
                    (geometry.factor > 1 ? " drawn at " + std::to_string(geometry.drawn_width) + "x" +
                                               std::to_string(geometry.drawn_height)
                                         : std::string()) +
                    " need about " + gib(memory) + " of memory, and that much cannot be allocated");
    if (memory > BIG_MEMORY_BYTES && settings.big_memory) settings.big_memory(memory, user);

    // The record of what is made here, then ffmpeg: without it there is nothing to capture for.
    std::string why;
    if (!start_record(folder, &why)) return fail(why);
    if (!sink.start(settings, folder)) return false;
    if (!wav.open(folder)) {
        sink.finish(wav_path, settings.ffmpeg_output, replace_video, false, result);
        return false;
    }
    if (settings.log) {
        const int log_fd = make_file(folder, "frames.txt", &why);
        if (log_fd < 0) fail(why);
        log = log_fd >= 0 ? fdopen(log_fd, "w") : nullptr;
        if (!log) {
            if (log_fd >= 0) {
                fail(dir + "/frames.txt: " + std::strerror(errno));
                close(log_fd);
            }
            wav.close();
            sink.finish(wav_path, settings.ffmpeg_output, replace_video, false, result);
            return false;
        }
        std::fprintf(log, "# frame time order row scene\n");
    }

    // The program's start-up, in its order, with the offscreen context for the window.
    bool ok = true;
    bool started = false;
    if (!platform::offscreen_gl_open(geometry.drawn_width, geometry.drawn_height)) {
        ok = fail(std::string("no GL context: ") + platform::offscreen_gl_error());
    } else {
        show::aim_at_box(geometry.box, geometry.drawn_width, geometry.drawn_height);
        started = true;
        switch (shell::start_show(music::Refill::caller)) {
            case shell::ShowStart::playing: break;
            case shell::ShowStart::no_sound_device:
                ok = fail("cannot open the virtual wave device");
                break;
            case shell::ShowStart::no_song:
                ok = fail(std::string("the built-in song: ") + music::load_error());
                break;
            case shell::ShowStart::no_playback:
                ok = fail("out of memory");
                break;
        }
    }

    int64_t device_frame = 0;
    SoundTap tap{&wav, audio_frame_at(settings.first_frame, settings.rate), {}};
    int64_t n = 0;
    for (; ok && n < end_frame; ++n) {
        if (!shell::play_until(&device_frame, audio_frame_at(n, settings.rate), play_into_wav, &tap)) {
            ok = fail(wav.failure);
            break;
        }

        if (geometry.bars) show::clear_bars();
        // As the program's clock does, in seconds: the exact time, rounded to a float once.
        shell::show_frame(static_cast<long double>(n) * settings.rate.den / settings.rate.num);

        const bool saved = n >= settings.first_frame;
        const int32_t order = music::get_order(show::loaded_song);
        FrameReport report{n, end_frame - 1, saved, show::frame_time, order, music::get_row(show::loaded_song),
                           show::scene_at(order)};
        if (saved) {
            std::vector<uint8_t> rgb = sink.pipeline.buffer();
            read_frame(geometry, rgb);
            ok = sink.pipeline.put(n - settings.first_frame, std::move(rgb));
            if (log)
                std::fprintf(log, "%" PRId64 " %.6f %d %d %s\n", n - settings.first_frame, report.time, report.order,
                             report.row, scene_name(report.scene));
            if (ok) result->frames_saved += 1;
        }
        platform::offscreen_gl_swap();
        result->frames_drawn += 1;
        if (observer) observer(report, user);
        if (capture_stop_requested && ok) {
            result->interrupted = true;
            break;
        }
    }
    // The sound runs on to the end of the last frame saved.
    if (result->frames_saved > 0 &&
        !shell::play_until(&device_frame, audio_frame_at(settings.first_frame + result->frames_saved, settings.rate),
                           play_into_wav, &tap) &&
        ok)
        ok = fail(wav.failure);

    if (started) {
        shell::stop_show();
        show::pixel_scale = 1.0f;
        platform::offscreen_gl_close();
    }

    if (!wav.close()) ok = false;
    result->audio_frames = music::wav_frames(wav.wav);
    if (log && std::fclose(log) != 0) ok = fail(dir + "/frames.txt: could not write the file");
    // Stopped before a frame was saved (during --from's frames), there is nothing to encode, and no failure.
    const bool stopped_empty = ok && result->frames_saved == 0 && capture_stop_requested;
    if (!sink.finish(wav_path, settings.ffmpeg_output, replace_video, ok && result->frames_saved > 0, result) &&
        !stopped_empty)
        ok = fail("no frames to encode");
    if (capture_stop_requested) result->interrupted = true;  // a stop after the last frame is a stop too
    // Every frame said to be written is still there.
    for (int64_t f = 0; ok && !sink.to_ffmpeg && f < result->frames_saved; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06" PRId64 ".png", f);
        struct stat info {};
        if (fstatat(folder->fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            ok = fail(dir + "/" + name + " was removed or replaced while the capture ran");
    }
    return ok;
}

}  // namespace

}  // namespace tools
