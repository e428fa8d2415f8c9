#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace tools {
namespace {

FileId id_of(const struct stat& info) { return {info.st_dev, info.st_ino, true}; }

// The folder a new file at `path` goes into.
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

const char* tool_name = "";

[[noreturn]] void on_terminate() {
    const char* what = "an unexpected error";
    if (const std::exception_ptr failure = std::current_exception()) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
            what = "out of memory";
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
    }
    std::fprintf(stderr, "%s: %s\n", tool_name, what);
    _exit(1);
}

}  // namespace

FileId file_id(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 ? id_of(info) : FileId{};
}

FileId file_id_of(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 ? id_of(info) : FileId{};
}

bool same_file(const FileId& a, const FileId& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

bool may_replace(const char* tool, const std::string& path, bool replace) {
    if (replace) return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) return false;
    std::fprintf(stderr, "%s: %s exists; overwrite? [y/N] ", tool, path.c_str());
    char answer[16] = {};
    if (!std::fgets(answer, sizeof answer, stdin)) {
        std::fprintf(stderr, "\n");
        return false;
    }
    return answer[0] == 'y' || answer[0] == 'Y';
}

bool check_output(const char* tool, const std::string& path, const FileId& input, bool* replace, std::string* why) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            *why = path + ": " + std::strerror(errno);  // a loop of links, a name too long, no access
            return false;
        }
        // A new file (or the missing target of a link): its folder must take it.
        const std::string folder = folder_of(path);
        struct stat dir {};
        if (stat(folder.c_str(), &dir) != 0) {
            *why = path + ": " + (errno == ENOENT ? std::string("its folder does not exist") : std::strerror(errno));
            return false;
        }
        if (!S_ISDIR(dir.st_mode)) {
            *why = path + ": " + folder + " is not a folder";
            return false;
        }
        if (access(folder.c_str(), W_OK | X_OK) != 0) {
            *why = path + ": cannot write into " + folder + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    if (S_ISDIR(info.st_mode)) {
        *why = path + ": is a directory";
        return false;
    }
    if (same_file(id_of(info), input)) {
        *why = path + ": is the file being read; name another output";
        return false;
    }
    if (!S_ISREG(info.st_mode)) return true;  // a FIFO or a device is written, never replaced
    if (!may_replace(tool, path, *replace)) {
        *why = path + " exists; --replace replaces it";
        return false;
    }
    *replace = true;
    return true;
}

bool open_output(const char* tool, const std::string& path, const FileId& input, bool replace, OutputFile* out,
                 std::string* why) {
    *out = OutputFile{};
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    bool created = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 && errno == ENOENT) {
            fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);  // a link to a missing file
            created = true;
        } else if (S_ISREG(info.st_mode) && !replace) {
            *why = path + " exists; --replace replaces it";
            return false;
        } else {
            fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);  // emptied once it is held
        }
    }
    if (fd < 0) {
        *why = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        *why = path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    out->regular = S_ISREG(info.st_mode);
    out->id = id_of(info);
    if (S_ISDIR(info.st_mode)) {
        close(fd);
        *why = path + ": is a directory";
        return false;
    }
    if (same_file(out->id, input)) {
        close(fd);
        *why = path + ": is the file being read; name another output";
        return false;
    }
    if (out->regular) {
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            *why = path + ": " +
                   (error == EWOULDBLOCK ? "another " + std::string(tool) + " is writing this file"
                                         : std::string("cannot hold the file: ") + std::strerror(error));
            return false;
        }
        if (!created && ftruncate(fd, 0) != 0) {
            *why = path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
    }
    out->fd = fd;
    out->created = created;
    return true;
}

void discard_output(const std::string& path, const OutputFile& out) {
    if (out.regular && same_file(file_id(path.c_str()), out.id)) unlink(path.c_str());
}

std::string output_kept(const std::string& path, const OutputFile& out, uint64_t bytes) {
    if (!out.regular) return {};
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return path + " was removed while it was written (" + std::strerror(errno) + "); what was written is lost";
    if (!same_file(id_of(info), out.id))
        return path + " was replaced by another file while it was written; what was written is lost";
    if (static_cast<uint64_t>(info.st_size) != bytes)
        return path + " holds " + std::to_string(info.st_size) + " bytes, not the " + std::to_string(bytes) +
               " written: something else changed it";
    return {};
}

void end_on_uncaught_exception(const char* tool) {
    tool_name = tool;
    std::set_terminate(on_terminate);
}

}  // namespace tools
