#pragma once
// ffmpeg as the capture drives it: an encoder that takes raw RGB frames on a pipe, and the mux of
// its stream with the sound into the user's video, under a hidden name beside it, moved into
// place only when whole.
#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <string>

namespace tools {

struct FfmpegEncoder {
    pid_t pid = -1;
    int pipe_fd = -1;  // frames go in here, rows top first
};

struct EncoderSettings {
    int width = 0, height = 0;
    int64_t rate_num = 60, rate_den = 1;
    bool previous = false;  // x264 "medium", kept for the benchmark
};

// Starts ffmpeg writing an H.264 stream to `video_path`. False with a one-line reason.
bool start_encoder(const EncoderSettings& settings, const std::string& video_path, FfmpegEncoder* encoder,
                   std::string* why);

// How a run of ffmpeg ended: `stopped` when the stop flag it was watched with turned non-zero
// (it is then ended with SIGTERM, and what it made is not used).
enum class FfmpegEnd { done, failed, stopped };

// Closes the pipe and waits for the encoder, ending it early when `*stop` turns non-zero
// (null: not watched).
FfmpegEnd finish_encoder(FfmpegEncoder* encoder, const volatile std::sig_atomic_t* stop);

// Muxes `video_path` with `wav_path` into `output`, replacing an existing one only when
// `replace`, watching `*stop` as finish_encoder does. A reason with `failed`; `output` is as it
// was unless `done`.
FfmpegEnd mux_video(const std::string& video_path, const std::string& wav_path, const std::string& output,
                    bool replace, const volatile std::sig_atomic_t* stop, std::string* why);

}  // namespace tools
