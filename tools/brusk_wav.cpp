// brusk-wav: renders the built-in song, or an XM file, to a 44100 Hz 16-bit stereo WAV with
// the program's own engine and mixer, offline and faster than real time.
//
//   brusk-wav [--xm FILE] [--seconds N] [--rules demo|standard] [--interpolation KIND] [--replace] OUT.wav
//
// OUT.wav `-` is standard output, and --xm `-` standard input; what it says goes to standard
// error, so that standard output carries the WAV alone.
//
// The built-in song plays by the demo's rules, any other module by the standard XM rules;
// --rules overrides that choice. --interpolation (nearest, linear, cubic or sinc) chooses how the
// standard rules read between sample values; the demo's rules always mix linearly.
//
// Without --seconds it renders one pass of the song: from its start until playback leaves the
// last order position (for the restart position), capped at 20 minutes.
//
// Stopped by Ctrl+C or SIGTERM, or by a write that fails (a full disk), it leaves a WAV whose
// header counts exactly the frames it holds, says what happened and exits non-zero.
//
// OUT.wav is the file written. An existing file is replaced only with --replace (or a "y" on a
// terminal), the module read never, and a second brusk-wav writing the same file is refused.
// A replaced file is written beside and moved into place when whole: a stop keeps the old one.
// A stream (a pipe, a FIFO, a device) gets a header of unknown length, which readers read to
// the end; a reader that goes away ends the render with one line.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "music/file_access.h"
#include "music/mixer.h"
#include "music/playback.h"
#include "music/song.h"
#include "music/render.h"
#include "music/standard.h"
#include "tools/output_file.h"

namespace {

constexpr int32_t RATE = 44100;
constexpr double PASS_CAP_SECONDS = 20.0 * 60.0;
// A WAV file counts its bytes in 32 bits; three hours of 16-bit stereo stays well inside.
constexpr double MAX_SECONDS = 3.0 * 60.0 * 60.0;
constexpr char XM_ID[] = "Extended Module: ";

volatile std::sig_atomic_t stop_signal = 0;

void on_stop_signal(int signal) { stop_signal = signal; }

const char* signal_name(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// Stopped before the output file was begun: there is nothing to keep.
int stopped_early() {
    std::fprintf(stderr, "brusk-wav: stopped by %s before anything was written\n", signal_name(stop_signal));
    return 128 + stop_signal;
}

// --help asks for it (stdout, so it can be paged); a usage error gets it on stderr.
void usage(FILE* to = stderr) {
    std::fprintf(to, "brusk-wav " BRUSK_VERSION "\nusage: brusk-wav [--xm FILE] [--seconds N] [--rules demo|standard] [--interpolation KIND] [--replace] OUT.wav\n"
                         "       brusk-wav --version\n"
                         "  OUT.wav       the file written: 44100 Hz 16-bit stereo; a FIFO or a device is written too,\n"
                         "                and - is standard output (what brusk-wav says goes to standard error)\n"
                         "  --xm FILE     render the XM module FILE instead of the built-in song (- reads standard input)\n"
                         "  --seconds N   render N seconds instead of one pass of the song\n"
                         "  --rules R     play by the demo's rules or the standard XM rules (demo or standard);\n"
                         "                the built-in song plays by the demo's, any other module by the standard\n"
                         "  --interpolation KIND  how the standard rules read between sample values: nearest,\n"
                         "                linear (the default), cubic or sinc (8-value windowed sinc); the demo's\n"
                         "                rules always mix linearly\n"
                         "  --replace     replace OUT.wav if it exists (never the module read)\n");
}

const char* read_reason = "";
tools::FileId module_id;  // the module read, never written

// Why the last read_module failed.
const char* read_module_error() { return read_reason; }

// Reads a whole module, refusing what is no XM from its first bytes, before the rest is read
// (a device such as /dev/zero would otherwise be read for gigabytes first), and a file larger
// than any module that loads from its size. Opening a FIFO waits for a writer; a stop signal
// ends the wait (the handlers do not restart calls).
bool read_module(const char* path, std::vector<uint8_t>& bytes) {
    static char reason[96];
    const int fd = std::strcmp(path, "-") == 0 ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0) : open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        read_reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    module_id = tools::file_id_of(fd);
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        read_reason = "is a directory";
        return false;
    }
    if (S_ISREG(info.st_mode) && info.st_size > music::MAX_MODULE_BYTES) {
        close(fd);
        std::snprintf(reason, sizeof reason, "file too large (%lld bytes; a module has at most %d)",
                      static_cast<long long>(info.st_size), music::MAX_MODULE_BYTES);
        read_reason = reason;
        return false;
    }
    uint8_t chunk[65536];
    bool checked = false;
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR && !stop_signal) continue;
            read_reason = stop_signal ? "interrupted" : std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (!checked && bytes.size() >= sizeof XM_ID - 1) {
            if (std::memcmp(bytes.data(), XM_ID, sizeof XM_ID - 1) != 0) {
                close(fd);
                read_reason = "not an XM module";
                return false;
            }
            checked = true;
        }
        if (bytes.size() > static_cast<size_t>(music::MAX_MODULE_BYTES)) {
            close(fd);
            std::snprintf(reason, sizeof reason, "file too large (more than %d bytes, the most a module has)",
                          music::MAX_MODULE_BYTES);
            read_reason = reason;
            return false;
        }
    }
    close(fd);
    return true;  // a file shorter than the identification goes to the loader, which names it
}

// A lone argument that names an existing module is the song to render, not the file to write.
bool names_a_module(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    char head[sizeof XM_ID - 1] = {};
    const bool module = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                        read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head) &&
                        std::memcmp(head, XM_ID, sizeof head) == 0;
    close(fd);
    return module;
}

std::string wav_name_for(const std::string& module) {
    const size_t dot = module.find_last_of('.');
    const bool xm = dot != std::string::npos && module.find('/', dot) == std::string::npos &&
                    (module.substr(dot) == ".xm" || module.substr(dot) == ".XM");
    return (xm ? module.substr(0, dot) : module) + ".wav";
}

bool parse_seconds(const char* text, double& seconds) {
    char* end = nullptr;
    errno = 0;
    seconds = std::strtod(text, &end);
    // At least one frame: a shorter span would be an empty file that looks like a success.
    return errno == 0 && end != text && *end == '\0' && seconds * RATE >= 0.5 && seconds <= MAX_SECONDS;
}

// Each rendered block on its way to the file, with the progress line on a terminal.
struct Render {
    music::WavWriter* out;
    bool progress;
    int64_t written = 0;
    int32_t blocks_since_progress = 0;
};

bool put_block(const int16_t* pcm, int64_t frames, void* user) {
    Render& r = *static_cast<Render*>(user);
    if (!music::wav_write(r.out, pcm, static_cast<size_t>(frames) * 4)) return false;
    r.written += frames;
    if (r.progress && ++r.blocks_since_progress == 250) {
        r.blocks_since_progress = 0;
        std::fprintf(stderr, "\rbrusk-wav: %.1f s rendered", static_cast<double>(r.written) / RATE);
    }
    return !stop_signal;
}

// One line naming what this module uses that the standard rules still play differently.
void report_unplayed(const music::Song* song) {
    if (song->rules != music::RULES_STANDARD) return;
    music::UnplayedKind kinds[8];
    const int32_t found = music::unplayed_cells(song, kinds, 8);
    if (found == 0) return;
    std::string line = "brusk-wav: played differently from trackers here:";
    for (int32_t i = 0; i < found && i < 8; ++i)
        line += std::string(i ? ", " : " ") + kinds[i].what + " (" + std::to_string(kinds[i].cells) + " cells)";
    if (found > 8) line += ", and " + std::to_string(found - 8) + " more kinds";
    std::fprintf(stderr, "%s\n", line.c_str());
}

// What a failed write of the WAV means to the user.
std::string write_failure(const std::string& shown, int error) {
    if (error == EPIPE) return shown + ": the reader stopped reading";
    return shown + ": " + std::strerror(error);
}

}  // namespace

int main(int argc, char** argv) {
    tools::end_on_uncaught_exception("brusk-wav");
    const char* xm_path = nullptr;
    const char* out_path = nullptr;
    bool replace = false;
    double seconds = 0.0;
    bool fixed_length = false;
    int rules = -1;  // the song's own choice
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--xm" || arg == "--seconds" || arg == "--rules" || arg == "--interpolation") && i + 1 >= argc) {
            std::fprintf(stderr, "brusk-wav: %s needs %s\n", arg.c_str(),
                         arg == "--xm"              ? "a file"
                         : arg == "--rules"         ? "demo or standard"
                         : arg == "--interpolation" ? "nearest, linear, cubic or sinc"
                                                    : "a number of seconds");
            usage();
            return 2;
        } else if (arg == "--interpolation") {
            const std::string kind = argv[++i];
            if (kind == "nearest") {
                music::standard_interpolation = music::Interpolation::nearest;
            } else if (kind == "linear") {
                music::standard_interpolation = music::Interpolation::linear;
            } else if (kind == "cubic") {
                music::standard_interpolation = music::Interpolation::cubic;
            } else if (kind == "sinc") {
                music::standard_interpolation = music::Interpolation::sinc;
            } else {
                std::fprintf(stderr, "brusk-wav: --interpolation wants nearest, linear, cubic or sinc, not %s\n",
                             kind.c_str());
                return 2;
            }
        } else if (arg == "--rules") {
            const std::string which = argv[++i];
            if (which != "demo" && which != "standard") {
                std::fprintf(stderr, "brusk-wav: --rules wants demo or standard, not %s\n", which.c_str());
                return 2;
            }
            rules = which == "demo" ? music::RULES_DEMO : music::RULES_STANDARD;
        } else if (arg == "--xm") {
            xm_path = argv[++i];
        } else if (arg == "--seconds") {
            if (!parse_seconds(argv[++i], seconds)) {
                std::fprintf(stderr, "brusk-wav: --seconds wants a number of at least one frame (1/%d s) and at most %.0f\n",
                             RATE, MAX_SECONDS);
                return 2;
            }
            fixed_length = true;
        } else if (arg == "--replace") {
            replace = true;
        } else if (arg == "-h" || arg == "--help") {
            usage(stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("brusk-wav " BRUSK_VERSION "\n");
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "brusk-wav: unknown option %s\n", arg.c_str());
            usage();
            return 2;
        } else if (!out_path) {
            out_path = argv[i];
        } else {
            usage();
            return 2;
        }
    }
    if (!out_path) {
        usage();
        return 2;
    }
    // A reader that goes away is a failed write, said in one line, not a silent end.
    signal(SIGPIPE, SIG_IGN);
    const bool to_stdout = std::strcmp(out_path, "-") == 0;
    const std::string shown = to_stdout ? "standard output" : out_path;
    if (to_stdout && isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "brusk-wav: standard output is a terminal; send it to a file or a program "
                             "(brusk-wav - > song.wav, brusk-wav - | aplay)\n");
        return 1;
    }
    if (xm_path && std::strcmp(xm_path, "-") == 0 && to_stdout &&
        tools::same_file(tools::file_id_of(STDIN_FILENO), tools::file_id_of(STDOUT_FILENO))) {
        std::fprintf(stderr, "brusk-wav: standard output is the module being read; name another output\n");
        return 1;
    }
    const tools::FileId input = !xm_path                       ? tools::FileId{}
                                : std::strcmp(xm_path, "-") == 0 ? tools::file_id_of(STDIN_FILENO)
                                                                 : tools::file_id(xm_path);
    if (to_stdout && tools::same_file(input, tools::file_id_of(STDOUT_FILENO))) {
        std::fprintf(stderr, "brusk-wav: standard output is the module being read; name another output\n");
        return 1;
    }
    if (!to_stdout && !xm_path && names_a_module(out_path)) {
        std::fprintf(stderr, "brusk-wav: %s is an XM module, and would be written over; to render it: brusk-wav --xm %s %s\n",
                     out_path, out_path, wav_name_for(out_path).c_str());
        return 1;
    }
    std::string refusal;
    if (!to_stdout && !tools::check_output("brusk-wav", out_path, input, &replace, &refusal)) {
        std::fprintf(stderr, "brusk-wav: %s\n", refusal.c_str());
        return 1;
    }

    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &stop, nullptr);

    // The file's bytes, or the built-in song.
    std::vector<uint8_t> image;
    const char* name = !xm_path ? "the built-in song" : std::strcmp(xm_path, "-") == 0 ? "standard input" : xm_path;
    if (xm_path) {
        if (!read_module(xm_path, image)) {
            if (stop_signal) return stopped_early();
            std::fprintf(stderr, "brusk-wav: %s: %s\n", name, read_module_error());
            return 1;
        }
    }
    if (!music::mixer_configure(RATE)) {
        std::fprintf(stderr, "brusk-wav: cannot set up the mixer\n");
        return 1;
    }
    music::Song* song = nullptr;
    if (xm_path) {
        song = music::load_song_from_memory(image.data(), static_cast<uint32_t>(image.size()));
    } else {
        music::install_memory_callbacks();
        song = music::load_song("");
    }
    if (!song) {
        std::fprintf(stderr, "brusk-wav: %s: %s\n", name, music::load_error());
        return 1;
    }
    if (rules >= 0) song->rules = static_cast<uint8_t>(rules);
    report_unplayed(song);
    music::WavWriter out;
    tools::OutputFile file;
    if (to_stdout) {
        file.fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);  // the writer closes its own descriptor
        if (file.fd < 0) refusal = shown + ": " + std::strerror(errno);
    }
    if (stop_signal || (to_stdout && file.fd < 0) ||
        (!to_stdout && !tools::open_output("brusk-wav", out_path, module_id, replace, &file, &refusal))) {
        music::free_song(song);
        if (stop_signal) return stopped_early();
        std::fprintf(stderr, "brusk-wav: %s\n", refusal.c_str());
        return 1;
    }
    if (!music::wav_start(&out, file.fd, RATE)) {
        music::free_song(song);
        tools::discard_output(out_path, &file);
        std::fprintf(stderr, "brusk-wav: %s\n", write_failure(shown, out.error).c_str());
        return 1;
    }

    const int64_t limit = static_cast<int64_t>((fixed_length ? seconds : PASS_CAP_SECONDS) * RATE + 0.5);
    Render render{&out, isatty(STDERR_FILENO) != 0};
    const int64_t rendered = music::render_song(song, RATE, limit, !fixed_length, put_block, &render);
    const bool pass_ended = music::pass_end_frame() >= 0;
    music::free_song(song);
    if (rendered < 0) {
        std::fprintf(stderr, "brusk-wav: out of memory\n");
        music::wav_close(&out);
        if (!file.part.empty()) tools::discard_output(out_path, &file);
        return 1;
    }
    const bool ok = music::wav_close(&out);
    const double kept = static_cast<double>(music::wav_frames(out)) / RATE;
    if (render.progress) std::fprintf(stderr, "\rbrusk-wav: %.1f s rendered\n", kept);
    // What was written must still be there before anything is said of it.
    const std::string lost = tools::output_kept(out_path, file, music::WAV_HEADER_BYTES + out.data_bytes);
    if (!lost.empty()) {
        std::fprintf(stderr, "brusk-wav: %s\n", lost.c_str());
        return 1;
    }
    // A file being replaced stays as it was unless the new one is whole.
    const bool beside = !file.part.empty();
    if (beside && (!ok || stop_signal)) tools::discard_output(out_path, &file);
    if (!ok) {
        if (beside)
            std::fprintf(stderr, "brusk-wav: %s; %s is as it was\n", write_failure(shown, out.error).c_str(), out_path);
        else if (out.error == EPIPE)
            std::fprintf(stderr, "brusk-wav: %s after %.2f s\n", write_failure(shown, out.error).c_str(), kept);
        else
            std::fprintf(stderr, "brusk-wav: %s (the file holds the first %.2f s)\n",
                         write_failure(shown, out.error).c_str(), kept);
        return 1;
    }
    if (stop_signal) {
        if (beside)
            std::fprintf(stderr, "brusk-wav: stopped by %s; %s is as it was\n", signal_name(stop_signal), out_path);
        else
            std::fprintf(stderr, "brusk-wav: stopped by %s; %s holds the first %.2f s\n", signal_name(stop_signal),
                         shown.c_str(), kept);
        return 128 + stop_signal;
    }
    const std::string unmoved = tools::finish_output(out_path, &file);
    if (!unmoved.empty()) {
        std::fprintf(stderr, "brusk-wav: %s\n", unmoved.c_str());
        return 1;
    }
    if (!fixed_length && !pass_ended) {
        std::fprintf(stderr,
                     "brusk-wav: the song had not come back to its restart position after %.0f minutes; "
                     "stopped there\n",
                     PASS_CAP_SECONDS / 60.0);
    }
    std::fprintf(stderr, "brusk-wav: wrote %.2f s (%lld frames) to %s\n", static_cast<double>(rendered) / RATE,
                 static_cast<long long>(rendered), shown.c_str());
    return 0;
}
