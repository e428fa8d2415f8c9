#include "tools/capture_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "music/render.h"
#include "tools/output_file.h"

namespace tools {
namespace {

// The record of what a capture made in its folder: one line a file, its name, device and inode,
// written as the file is made (a frame's line names its temporary .part too, which keeps the
// inode as it is renamed).
constexpr char RECORD_HEAD[] =
    "# brusk-capture: the files this capture made here (name, device, inode); --replace removes those still here";

bool refuse(std::string* why, const std::string& reason) {
    *why = reason;
    return false;
}

// The names a capture writes: frame_N.png (N of six digits or more), frame_N.png.part while one
// is written, audio.wav, frames.txt, and video.mp4, ffmpeg's stream before it is muxed.
enum class Ours { no, frame, partial_frame, named };

Ours ours(const std::string& name, int64_t* frame) {
    if (name == "audio.wav" || name == "frames.txt" || name == "video.mp4") return Ours::named;
    if (name.rfind("frame_", 0) != 0) return Ours::no;
    size_t digits = 6;
    int64_t n = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') {
        if (n < INT64_MAX / 10) n = n * 10 + (name[digits] - '0');
        ++digits;
    }
    if (digits - 6 < 6) return Ours::no;
    *frame = n;
    const std::string rest = name.substr(digits);
    return rest == ".png" ? Ours::frame : rest == ".png.part" ? Ours::partial_frame : Ours::no;
}

// The record an earlier capture left in the folder: the files it made, by name. `state` says
// whether there is one, and whether it is ours (a link or another program's file of that name is not).
enum class RecordState { none, ours, foreign };

RecordState read_record(int dir_fd, std::unordered_map<std::string, FileId>* made) {
    const int fd = openat(dir_fd, CAPTURE_RECORD_NAME, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? RecordState::none : RecordState::foreign;
    struct stat info {};
    std::FILE* file = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? fdopen(fd, "r") : nullptr;
    if (!file) {
        close(fd);
        return RecordState::foreign;
    }
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length = getline(&line, &capacity, file);
    RecordState state = RecordState::foreign;
    if (length > 0 && std::string(line, static_cast<size_t>(length)) == std::string(RECORD_HEAD) + "\n") {
        state = RecordState::ours;
        while ((length = getline(&line, &capacity, file)) > 0) {
            char name[256];
            uintmax_t device = 0, inode = 0;
            if (std::sscanf(line, "%255s %ju %ju", name, &device, &inode) == 3)
                (*made)[name] = FileId{static_cast<dev_t>(device), static_cast<ino_t>(inode), true};
        }
    }
    std::free(line);
    std::fclose(file);
    return state;
}

// What the folder holds of the capture's names: files an earlier capture made (by the record:
// a regular file with the inode it made), and the other files of those names, in the way of this
// capture or out of it.
struct Earlier {
    std::vector<std::string> made;
    int64_t frames = 0, partial_frames = 0;
    std::vector<std::string> named;      // audio.wav, frames.txt, video.mp4 among the files made
    std::vector<std::string> in_the_way;  // not made by a capture, under a name this one writes
    std::vector<std::string> kept;        // not made by a capture, under a name this one does not write
    RecordState record = RecordState::none;
};

bool find_earlier(const CaptureFolder& folder, const CaptureWrites& writes, Earlier* earlier, std::string* why) {
    std::unordered_map<std::string, FileId> made;
    earlier->record = read_record(folder.fd, &made);
    if (earlier->record == RecordState::foreign) earlier->in_the_way.push_back(CAPTURE_RECORD_NAME);
    const int list_fd = openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = list_fd >= 0 ? fdopendir(list_fd) : nullptr;
    if (!listing) {
        if (list_fd >= 0) close(list_fd);
        *why = folder.path + ": " + std::strerror(errno);
        return false;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        int64_t frame = -1;
        const Ours kind = ours(name, &frame);
        if (kind == Ours::no) continue;
        struct stat info {};
        const std::string base = kind == Ours::partial_frame ? name.substr(0, name.size() - 5) : name;
        const auto record = made.find(base);
        const bool by_us = fstatat(folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISREG(info.st_mode) && record != made.end() &&
                           same_file(record->second, FileId{info.st_dev, info.st_ino, true});
        if (by_us) {
            earlier->made.push_back(name);
            if (kind == Ours::frame) earlier->frames += 1;
            if (kind == Ours::partial_frame) earlier->partial_frames += 1;
            if (kind == Ours::named) earlier->named.push_back(name);
            continue;
        }
        const bool written = kind == Ours::named ? name == "audio.wav" || (name == "frames.txt" && writes.log) ||
                                                       (name == "video.mp4" && writes.video)
                                                 : frame < writes.frames;
        (written ? earlier->in_the_way : earlier->kept).push_back(name);
    }
    closedir(listing);
    std::sort(earlier->named.begin(), earlier->named.end());
    std::sort(earlier->in_the_way.begin(), earlier->in_the_way.end());
    std::sort(earlier->kept.begin(), earlier->kept.end());
    return true;
}

std::string count_of(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A few names of a list, and how many more.
std::string some_of(const std::vector<std::string>& names) {
    std::string text;
    const size_t shown = std::min<size_t>(names.size(), 4);
    for (size_t i = 0; i < shown; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > shown) text += " and " + std::to_string(names.size() - shown) + " more";
    return text;
}

}  // namespace

CaptureFolder::~CaptureFolder() {
    if (record >= 0) close(record);
    if (fd >= 0) close(fd);
}

// The descriptor is not inherited, so ffmpeg never keeps the folder held after us.
bool hold_folder(CaptureFolder* folder, std::string* why) {
    folder->fd = open(folder->path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder->fd < 0) return refuse(why, folder->path + ": " + std::strerror(errno));
    if (flock(folder->fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return refuse(why, folder->path + ": another capture is writing into this folder");
    return refuse(why, folder->path + ": cannot hold the folder: " + std::strerror(errno));
}

bool note_made(CaptureFolder* folder, int file_fd, const std::string& name) {
    struct stat info {};
    if (fstat(file_fd, &info) != 0) return false;
    const std::string line = name + " " + std::to_string(static_cast<uintmax_t>(info.st_dev)) + " " +
                             std::to_string(static_cast<uintmax_t>(info.st_ino)) + "\n";
    std::lock_guard<std::mutex> held(folder->lock);
    if (folder->record < 0) return true;
    return music::write_all(folder->record, reinterpret_cast<const uint8_t*>(line.data()), line.size(), nullptr);
}

bool note_frame(int file_fd, const std::string& name, void* folder) {
    return note_made(static_cast<CaptureFolder*>(folder), file_fd, name);
}

int make_file(CaptureFolder* folder, const std::string& name, std::string* why) {
    const int fd = openat(folder->fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        *why = folder->path + "/" + name + ": " + std::strerror(errno);
        return -1;
    }
    if (!note_made(folder, fd, name)) {
        const int error = errno;
        close(fd);
        unlinkat(folder->fd, name.c_str(), 0);
        *why = folder->path + "/" + CAPTURE_RECORD_NAME + ": " + std::strerror(error);
        return -1;
    }
    return fd;
}

bool start_record(CaptureFolder* folder, std::string* why) {
    folder->record = openat(folder->fd, CAPTURE_RECORD_NAME,
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0666);
    if (folder->record < 0) return refuse(why, folder->path + "/" + CAPTURE_RECORD_NAME + ": " + std::strerror(errno));
    const std::string head = std::string(RECORD_HEAD) + "\n";
    if (music::write_all(folder->record, reinterpret_cast<const uint8_t*>(head.data()), head.size(), nullptr))
        return true;
    *why = folder->path + "/" + CAPTURE_RECORD_NAME + ": " + std::strerror(errno);
    close(folder->record);
    folder->record = -1;
    unlinkat(folder->fd, CAPTURE_RECORD_NAME, 0);  // half a head would read as another program's file
    return false;
}

bool clear_earlier(const CaptureFolder& folder, const CaptureWrites& writes, std::string* why) {
    Earlier earlier;
    if (!find_earlier(folder, writes, &earlier, why)) return false;
    const std::string& dir = folder.path;
    if (!earlier.in_the_way.empty())
        return refuse(why, dir + " holds " + some_of(earlier.in_the_way) +
                    ", not made by a capture (a link, a folder or another program's file), where this capture "
                    "writes; move them away or choose another folder");
    if (!earlier.made.empty() && !writes.replace) {
        std::string what;
        if (earlier.frames > 0) what += count_of(earlier.frames, "frame", "frames");
        if (earlier.partial_frames > 0)
            what += (what.empty() ? "" : ", ") + count_of(earlier.partial_frames, "partial frame", "partial frames");
        for (const std::string& name : earlier.named) what += (what.empty() ? "" : ", ") + name;
        return refuse(why, dir + " holds an earlier capture (" + what + "); --replace removes those files first");
    }
    for (const std::string& name : earlier.made)
        if (unlinkat(folder.fd, name.c_str(), 0) != 0 && errno != ENOENT)
            return refuse(why, dir + "/" + name + ": cannot remove it: " + std::strerror(errno));
    // A record of ours names nothing left once its files are gone.
    if (earlier.record == RecordState::ours && unlinkat(folder.fd, CAPTURE_RECORD_NAME, 0) != 0 && errno != ENOENT)
        return refuse(why, dir + "/" + CAPTURE_RECORD_NAME + ": cannot remove it: " + std::strerror(errno));
    if (writes.replace && !earlier.kept.empty())
        std::fprintf(stderr, "brusk-capture: kept %s in %s: not made by a capture\n", some_of(earlier.kept).c_str(),
                     dir.c_str());
    return true;
}

bool make_temporary_folder(std::string* dir, std::string* why) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/brusk-capture-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return refuse(why, pattern + ": cannot make a temporary folder: " + std::strerror(errno));
    *dir = pattern;
    return true;
}

}  // namespace tools
