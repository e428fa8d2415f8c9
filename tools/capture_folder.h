#pragma once
// A capture's output folder: held for one capture at a time, every file made in it by name
// relative to it, and a record of what was made, so that --replace later removes exactly those
// files and never another program's.
#include <cstdint>
#include <mutex>
#include <string>

namespace tools {

constexpr char CAPTURE_RECORD_NAME[] = "brusk-capture.txt";

// The output folder, held open: every file goes in by its name relative to it, never through a
// link, and never over a file that is there.
struct CaptureFolder {
    std::string path;
    int fd = -1;      // held with a lock for this capture alone
    int record = -1;  // CAPTURE_RECORD_NAME, appended to
    std::mutex lock;
    CaptureFolder() = default;
    CaptureFolder(const CaptureFolder&) = delete;
    CaptureFolder& operator=(const CaptureFolder&) = delete;
    ~CaptureFolder();
};

// Opens `folder->path` and holds it with a lock the kernel drops when the process ends; false
// with a one-line reason when it cannot be opened or another capture holds it.
bool hold_folder(CaptureFolder* folder, std::string* why);

// Starts the folder's record; false with a one-line reason, and no record left behind.
bool start_record(CaptureFolder* folder, std::string* why);

// Adds `name`, just made as `file_fd`, to the record; false with errno set when that fails.
bool note_made(CaptureFolder* folder, int file_fd, const std::string& name);
// The same, in the shape the PNG writer calls back with (`folder` is the CaptureFolder).
bool note_frame(int file_fd, const std::string& name, void* folder);

// Makes `name` in the folder and records it: a descriptor for writing, or -1 with a reason.
int make_file(CaptureFolder* folder, const std::string& name, std::string* why);

// What the capture about to run writes into the folder.
struct CaptureWrites {
    int64_t frames = 0;  // frame_000000.png up to this one, not included
    bool log = false;    // frames.txt
    bool video = false;  // video.mp4, ffmpeg's stream before the mux
    bool replace = false;
};

// Refuses a folder an earlier capture has written into, or, told to replace, removes exactly the
// files that capture made. Files of the same names that no capture made are never removed: in
// the way of this capture they refuse it, else they stay, named on stderr.
bool clear_earlier(const CaptureFolder& folder, const CaptureWrites& writes, std::string* why);

// A folder of our own for a capture that goes straight into a video: under $TMPDIR, else /tmp.
bool make_temporary_folder(std::string* dir, std::string* why);

}  // namespace tools
