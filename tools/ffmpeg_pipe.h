#pragma once
// ffmpeg as the capture drives it: an encoder that takes raw RGB frames on a pipe, and the mux of
// its stream with the sound into the user's video, under a hidden name beside it, moved into
// place only when whole.
#include <sys/types.h>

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

// Closes the pipe and waits for the encoder; true when it ended well.
bool finish_encoder(FfmpegEncoder* encoder);

// Muxes `video_path` with `wav_path` into `output`, replacing an existing one only when
// `replace`. False with a one-line reason; `output` is then as it was.
bool mux_video(const std::string& video_path, const std::string& wav_path, const std::string& output, bool replace,
               std::string* why);

}  // namespace tools
