#include "tools/ffmpeg_pipe.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

extern char** environ;

namespace tools {
namespace {

// Starts `args` with its standard input from `input_fd` (or /dev/null for -1) in a process group
// of its own, so that Ctrl-C on the terminal reaches only the capture, which then finishes cleanly.
bool spawn(const std::vector<std::string>& args, int input_fd, pid_t* pid, std::string* why) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, input_fd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    const int status = posix_spawnp(pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (status == ENOENT) {
        *why = "ffmpeg was not found on the PATH: install it (apt-get install ffmpeg) or leave out --ffmpeg";
        return false;
    }
    if (status != 0) {
        *why = std::string("cannot start ffmpeg: ") + std::strerror(status);
        return false;
    }
    return true;
}

// Waits for `pid`; once `*stop` turns non-zero it is asked to end, and the run counts as stopped.
FfmpegEnd wait_for(pid_t pid, const volatile std::sig_atomic_t* stop) {
    bool stopped = false;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, stop ? WNOHANG : 0);
        if (ended == pid) {
            if (stopped) return FfmpegEnd::stopped;
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? FfmpegEnd::done : FfmpegEnd::failed;
        }
        if (ended < 0 && errno != EINTR) return FfmpegEnd::failed;
        if (ended == 0) {
            if (!stopped && *stop) {
                kill(pid, SIGTERM);
                stopped = true;
            }
            usleep(10000);
        }
    }
}

// ffmpeg reads a name as a protocol when a colon comes before any slash ("12:30.mp4"), and as an
// option when it starts with a dash: the file protocol's prefix makes every name a plain file.
std::string plain_file(const std::string& path) { return "file:" + path; }

std::string rate_text(int64_t num, int64_t den) { return std::to_string(num) + "/" + std::to_string(den); }

// Moves a finished file to `to`: over what is there only when `replace`, else never over a file
// that appeared under the name since it was checked (renameat2 where the system has it).
bool move_into_place(const std::string& from, const std::string& to, bool replace) {
    if (replace) return rename(from.c_str(), to.c_str()) == 0;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());  // the video is in place; a leftover second name is no failure
    return true;
}

}  // namespace

bool start_encoder(const EncoderSettings& settings, const std::string& video_path, FfmpegEncoder* encoder,
                   std::string* why) {
    int fds[2];
    if (pipe(fds) != 0) {
        *why = std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno);
        return false;
    }
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);  // a frame or more per write, where the system allows it
    const std::string size = std::to_string(settings.width) + "x" + std::to_string(settings.height);
    // x264 spreads its work over every processor by itself; "veryfast" keeps up with the
    // drawing at CRF 18 where "medium" took half as long again as the show.
    const char* preset = settings.previous ? "medium" : "veryfast";
    const std::vector<std::string> args = {
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pixel_format", "rgb24",
        "-video_size", size, "-framerate", rate_text(settings.rate_num, settings.rate_den), "-i", "pipe:0",
        "-c:v", "libx264", "-preset", preset, "-crf", "18",
        // The RGB frames become BT.709 limited-range 4:2:0, and the stream says so, so that
        // players show the colours drawn.
        "-vf", "scale=out_color_matrix=bt709:out_range=tv", "-pix_fmt", "yuv420p", "-colorspace", "bt709",
        "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv", plain_file(video_path)};
    const bool started = spawn(args, fds[0], &encoder->pid, why);
    close(fds[0]);
    if (!started) {
        close(fds[1]);
        return false;
    }
    encoder->pipe_fd = fds[1];
    return true;
}

FfmpegEnd finish_encoder(FfmpegEncoder* encoder, const volatile std::sig_atomic_t* stop) {
    if (encoder->pipe_fd >= 0) close(encoder->pipe_fd);
    encoder->pipe_fd = -1;
    const FfmpegEnd end = encoder->pid > 0 ? wait_for(encoder->pid, stop) : FfmpegEnd::failed;
    encoder->pid = -1;
    return end;
}

FfmpegEnd mux_video(const std::string& video_path, const std::string& wav_path, const std::string& output,
                    bool replace, const volatile std::sig_atomic_t* stop, std::string* why) {
    // The video is muxed under a name of its own beside `output` and moved into place only
    // once whole, so a failed or interrupted mux never costs the file it was to replace. The
    // name keeps the extension, which tells ffmpeg the container.
    const std::filesystem::path out_path(output);
    std::string hidden = ".";
    hidden += std::to_string(getpid());
    hidden += ".part-";
    hidden += out_path.filename().string();
    const std::string part = (out_path.parent_path() / hidden).string();
    const std::vector<std::string> args = {
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-n", "-i", plain_file(video_path), "-i",
        plain_file(wav_path), "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k",
        "-movflags", "+faststart", plain_file(part)};
    pid_t muxer = -1;
    if (!spawn(args, -1, &muxer, why)) return FfmpegEnd::failed;
    const FfmpegEnd end = wait_for(muxer, stop);
    if (end != FfmpegEnd::done || (stop && *stop)) {
        unlink(part.c_str());
        if (end == FfmpegEnd::failed)
            *why = "ffmpeg could not mux " + video_path + " with " + wav_path + " (its messages are above)";
        return end == FfmpegEnd::failed ? end : FfmpegEnd::stopped;
    }
    if (!move_into_place(part, output, replace)) {
        const int error = errno;
        unlink(part.c_str());
        *why = "cannot move the video to " + output + ": " + std::strerror(error);
        return FfmpegEnd::failed;
    }
    return FfmpegEnd::done;
}

}  // namespace tools
