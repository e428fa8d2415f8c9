// brusk-capture: renders the show offline to numbered PNG frames and the sound heard with them,
// or through ffmpeg into one video file, frame-exact and the same bytes on every run.
//
//   brusk-capture --out DIR [--fps R] [--seconds N | --pass] [--from S] [--size WxH] [--supersample N]
//                 [--ffmpeg FILE.mp4] [--log] [--replace]
//   brusk-capture --ffmpeg FILE.mp4 [...]   (the sound and ffmpeg's stream in a temporary folder)
//
// It writes into DIR, and FILE.mp4 with --ffmpeg. An existing video is replaced, and an earlier
// capture's files in DIR removed, only with --replace; files it did not make are never touched.
// A stopped capture never replaces a video. What it says goes to standard error.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/capture.h"
#include "tools/output_file.h"

namespace {

constexpr double MAX_SECONDS = 3.0 * 60.0 * 60.0;  // keeps the WAV's 32-bit sizes well inside

// What --help prints, on stdout so that it can be paged; a usage error is one line on stderr.
void usage() {
    std::printf(
                "brusk-capture " BRUSK_VERSION "\n"
                "usage: brusk-capture --out DIR [--fps R] [--seconds N | --pass] [--from S] [--size WxH] "
                "[--supersample N] [--ffmpeg FILE.mp4] [--log] [--replace]\n"
                "       brusk-capture --ffmpeg FILE.mp4 [the same options but --out and --log]\n"
                "  --fps R        frames per second, a whole number or a fraction such as 60000/1001 (default 60)\n"
                "  --seconds N    capture N seconds of the show\n"
                "  --pass         capture one pass of the song (the default)\n"
                "  --from S       start saving at S seconds; the frames before are drawn but not saved\n"
                "  --size WxH     frames of W x H pixels (default 640x480); the 4:3 picture is drawn as large\n"
                "                 as fits, centred, with black bars beside or above and below it\n"
                "  --supersample N  draw at N times the size (1 to 4) and average down, for smooth edges\n"
                "  --ffmpeg FILE  pipe the frames to ffmpeg and mux them with the sound into FILE\n"
                "                 (H.264 + AAC, BT.709) instead of writing DIR/frame_NNNNNN.png; without\n"
                "                 --out the sound waits in a temporary folder, removed afterwards\n"
                "  --log          write DIR/frames.txt: frame, time, order, row and scene of each frame\n"
                "  --replace      replace an existing FILE, and remove from DIR the files an earlier\n"
                "                 capture made there (frames, partial frames, audio.wav, frames.txt,\n"
                "                 video.mp4, as listed in its DIR/brusk-capture.txt); files of those\n"
                "                 names that no capture made are kept, and nothing else in DIR is touched\n"
                "  --version      print the version and exit\n"
                "The sound heard with the frames goes to DIR/audio.wav (44100 Hz, 16-bit stereo); the files a\n"
                "capture makes are listed in DIR/brusk-capture.txt.\n"
                "One capture at a time writes into a folder; a second one is refused.\n");
}

// A usage error: one line, and where the whole usage is.
int refuse(const std::string& reason) {
    std::fprintf(stderr, "brusk-capture: %s (brusk-capture --help shows the options)\n", reason.c_str());
    return 2;
}

std::string frames_text(int64_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

void say_memory(uint64_t bytes, void*) {
    std::fprintf(stderr, "brusk-capture: this capture holds about %.1f GiB of memory\n",
                 static_cast<double>(bytes) / static_cast<double>(uint64_t{1} << 30));
}

bool parse_seconds(const char* text, double* value) {
    char* end = nullptr;
    *value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(*value);
}

void on_interrupt(int signal_number) { tools::capture_stop_requested = signal_number; }

struct Progress {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point first_frame;  // the rate shown leaves the start-up out
    std::chrono::steady_clock::time_point last_print;
    bool on_terminal = false;
    tools::FrameRate rate;
};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void show_progress(const tools::FrameReport& report, void* user) {
    auto* progress = static_cast<Progress*>(user);
    if (!progress->on_terminal) return;
    const auto now = std::chrono::steady_clock::now();
    if (report.frame == 0) progress->first_frame = progress->last_print = now;
    if (now - progress->last_print < std::chrono::milliseconds(250) && report.frame != report.last_frame) return;
    progress->last_print = now;
    const double elapsed = seconds_since(progress->first_frame);
    const double fps = elapsed > 0 ? static_cast<double>(report.frame) / elapsed : 0.0;
    const double left = fps > 0 ? static_cast<double>(report.last_frame - report.frame) / fps : 0.0;
    const int left_seconds = static_cast<int>(std::lround(left));
    const double real_time = fps / (static_cast<double>(progress->rate.num) / static_cast<double>(progress->rate.den));
    std::fprintf(stderr, "\rbrusk-capture: %lld/%lld frames%s  %.1f s of show  %.1f fps = %.2fx real time  %d:%02d left   ",
                 static_cast<long long>(report.frame + 1), static_cast<long long>(report.last_frame + 1),
                 report.saved ? "" : " (before --from)", static_cast<double>(report.time), fps, real_time,
                 left_seconds / 60, left_seconds % 60);
}

}  // namespace

int main(int argc, char** argv) {
    tools::CaptureSettings settings;
    bool have_seconds = false, have_pass = false, have_out = false;
    double seconds = 0.0, from = 0.0;
    tools::end_on_uncaught_exception("brusk-capture");
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takes_value = arg == "--out" || arg == "--fps" || arg == "--seconds" || arg == "--from" ||
                                 arg == "--ffmpeg" || arg == "--size" || arg == "--supersample";
        if (takes_value && i + 1 >= argc) return refuse(arg + " needs a value");
        if (arg == "--out") {
            settings.out_dir = argv[++i];
            if (settings.out_dir.empty()) return refuse("--out needs a directory");
            have_out = true;
        } else if (arg == "--fps") {
            if (!tools::parse_frame_rate(argv[++i], &settings.rate))
                return refuse(std::string("--fps wants a whole number or a fraction such as 60000/1001 from 1 to "
                                          "1000 frames per second, not \"") +
                              argv[i] + "\"");
        } else if (arg == "--seconds") {
            if (!parse_seconds(argv[++i], &seconds) || seconds <= 0)
                return refuse(std::string("--seconds wants a number of seconds above 0, not \"") + argv[i] + "\"");
            have_seconds = true;
        } else if (arg == "--from") {
            if (!parse_seconds(argv[++i], &from) || from < 0)
                return refuse(std::string("--from wants a number of seconds, 0 or more, not \"") + argv[i] + "\"");
        } else if (arg == "--size") {
            if (!tools::parse_frame_size(argv[++i], &settings.width, &settings.height))
                return refuse(std::string("--size wants WxH, each side from ") + std::to_string(tools::MIN_FRAME_SIDE) +
                              " to " + std::to_string(tools::MAX_FRAME_SIDE) + " pixels, such as 1920x1080, not \"" +
                              argv[i] + "\"");
        } else if (arg == "--supersample") {
            const std::string value = argv[++i];
            if (value.size() != 1 || value[0] < '1' || value[0] > '0' + tools::MAX_SUPERSAMPLE)
                return refuse("--supersample wants a whole number from 1 to " + std::to_string(tools::MAX_SUPERSAMPLE) +
                              ", not \"" + value + "\"");
            settings.supersample = value[0] - '0';
        } else if (arg == "--pass") {
            have_pass = true;
        } else if (arg == "--ffmpeg") {
            settings.ffmpeg_output = argv[++i];
            if (settings.ffmpeg_output.empty()) return refuse("--ffmpeg needs a file name");
            // An MP4 is gone back to as it is written: a pipe cannot take one, and a file named "-" is no one's wish.
            if (settings.ffmpeg_output == "-")
                return refuse("--ffmpeg writes a file, and standard output cannot take an MP4 video: name a file "
                              "(./- for one named \"-\")");
        } else if (arg == "--log") {
            settings.log = true;
        } else if (arg == "--replace") {
            settings.replace = true;
        } else if (arg == "-h" || arg == "--help") {
            usage();
            return 0;
        } else if (arg == "--version") {
            std::printf("brusk-capture " BRUSK_VERSION "\n");
            return 0;
        } else {
            return refuse("unknown argument \"" + arg + "\"");
        }
    }
    if (!have_out && settings.ffmpeg_output.empty()) return refuse("--out DIR or --ffmpeg FILE is required");
    if (!have_out && settings.log) return refuse("--log needs --out DIR to write frames.txt into");
    if (have_seconds && have_pass) return refuse("--seconds and --pass exclude each other");
    if (from + (have_seconds ? seconds : 0.0) > MAX_SECONDS)
        return refuse("--from and --seconds may reach at most 3 hours into the show");
    if (std::max(settings.width, settings.height) * settings.supersample > tools::MAX_DRAWN_SIDE)
        return refuse("--size times --supersample may draw at most " + std::to_string(tools::MAX_DRAWN_SIDE) +
                      " pixels a side");
    if (!settings.ffmpeg_output.empty() && (settings.width % 2 != 0 || settings.height % 2 != 0))
        return refuse("--ffmpeg needs an even width and height (H.264 halves the colour resolution)");

    // Frame n is shown at n / R: the first saved is the first at or after S, the last the last before S + N.
    const double r = static_cast<double>(settings.rate.num) / static_cast<double>(settings.rate.den);
    settings.first_frame = static_cast<int64_t>(std::ceil(from * r - 1e-9));
    if (have_seconds) {
        const int64_t end = static_cast<int64_t>(std::ceil((from + seconds) * r - 1e-9));
        settings.frame_count = end > settings.first_frame ? end - settings.first_frame : 1;
    }

    // Ctrl-C, `kill` or `timeout`, and a closed terminal all stop the capture after the frame it
    // is on. Installed before the GL start-up, so SDL keeps its hands off them.
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int stop_signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(stop_signal, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a vanished ffmpeg shows as a failed write, reported as such

    Progress progress;
    progress.on_terminal = isatty(STDERR_FILENO) != 0;
    progress.rate = settings.rate;
    settings.big_memory = say_memory;
    tools::CaptureResult result;
    const bool ok = tools::run_capture(settings, show_progress, &progress, &result);
    if (progress.on_terminal && result.frames_drawn > 0) std::fprintf(stderr, "\n");
    if (!ok) {
        std::fprintf(stderr, "brusk-capture: %s\n", tools::capture_error());
        return 1;
    }
    const double elapsed = seconds_since(progress.start);
    const double show_seconds = static_cast<double>(result.frames_saved) / r;
    const std::string rate = settings.rate.den == 1 ? std::to_string(settings.rate.num)
                                                    : std::to_string(settings.rate.num) + "/" +
                                                          std::to_string(settings.rate.den);
    const int64_t before = result.frames_drawn - result.frames_saved;
    const double fps = elapsed > 0 ? static_cast<double>(result.frames_drawn) / elapsed : 0.0;
    // A stopped capture may have left the video as it was; the frames are then said to be in DIR, if anywhere.
    const bool video_kept = !settings.ffmpeg_output.empty() && !result.video_written;
    const std::string where = !video_kept ? " to " + (settings.ffmpeg_output.empty() ? settings.out_dir : settings.ffmpeg_output)
                              : (have_out ? " to " + settings.out_dir : std::string()) + "; " + settings.ffmpeg_output +
                                    " left as it was";
    std::fprintf(stderr,
                 "brusk-capture: %s%s of %dx%d (%.3f s of show at %s fps)%s; %s drawn%s in "
                 "%.1f s: %.1f frames per second, %.2fx real time\n",
                 result.interrupted ? "interrupted after " : "", frames_text(result.frames_saved).c_str(),
                 settings.width, settings.height, show_seconds, rate.c_str(), where.c_str(),
                 frames_text(result.frames_drawn).c_str(),
                 before > 0 ? (" (" + std::to_string(before) + " before --from)").c_str() : "", elapsed, fps, fps / r);
    return result.interrupted ? 128 + static_cast<int>(tools::capture_stop_requested) : 0;
}
