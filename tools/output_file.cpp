/*
 * Guards a tool's output file from the check before any work to the final rename. check_output
 * inspects the path first, and open_output opens it. After writing, output_kept confirms that the
 * same file still stands with the expected byte count. finish_output then moves a replacement
 * written beside the target over it, or discard_output removes what was made. Regular files are
 * held with a non-blocking exclusive flock, which is also how being_written detects a second
 * writer. Files are compared by device and inode, so any name that leads to the input is refused.
 */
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

// Marks the id as known so same_file compares it; the FileId{} returned on a failed stat stays
// unknown and matches nothing.
FileId id_of(const struct stat& info) { return {info.st_dev, info.st_ino, true}; }

// The folder a new file at `path` goes into.
std::string folder_of(const std::string& path) {
    // "out.mp4" gives ".", "/out.mp4" gives "/", and "a/b/out.mp4" gives "a/b".
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Set by end_on_uncaught_exception and printed by on_terminate as the prefix of its one line.
const char* tool_name = "";

std::string written_by_another(const char* tool, const std::string& path) {
    return path + ": another " + tool + " is writing this file";
}

// Whether another writer holds the regular file at `path`: its lock is tried and let go at once.
bool being_written(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer, and any failure to open
    // counts as not held.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // Only EWOULDBLOCK means another holder; any other flock failure counts as free. A lock that
    // succeeds here is dropped by the close below.
    const bool held =
        fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

// Both descriptors are set to -1, so a second call does nothing. Once `fd` is closed as well, this
// releases the locks they carry.
void close_kept(OutputFile* out) {
    if (out->held >= 0) close(out->held);
    if (out->old >= 0) close(out->old);
    out->held = out->old = -1;
}

// An existing regular file at `path`, replaced: it is held with the lock a second writer looks
// for, and the new one is made beside it under a hidden name, with its permissions.
bool open_beside(const char* tool, const std::string& path, const FileId& input, OutputFile* out, std::string* why) {
    // Every link is resolved, so the hidden file is made in the real file's folder, and the later
    // rename stays within that folder.
    char* real = realpath(path.c_str(), nullptr);  // through a link: the file it leads to is replaced
    if (!real) {
        *why = path + ": " + std::strerror(errno);
        return false;
    }
    const std::string target = real;
    std::free(real);
    // No O_TRUNC, so the old contents are untouched. O_NOFOLLOW makes the open fail if the
    // resolved name has since become a link.
    const int old = open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);  // a file we may not write is not replaced
    struct stat info {};
    if (old < 0 || fstat(old, &info) != 0) {
        *why = path + ": " + std::strerror(errno);
        if (old >= 0) close(old);
        return false;
    }
    // The same check as in check_output, repeated on the file actually opened because the name may
    // have changed since.
    if (same_file(id_of(info), input)) {
        close(old);
        *why = path + ": is the file being read; name another output";
        return false;
    }
    // This lock is what being_written finds from a second run, so that run stops instead of
    // starting on the same file.
    if (flock(old, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(old);
        *why = error == EWOULDBLOCK ? written_by_another(tool, path)
                                    : path + ": cannot hold the file: " + std::strerror(error);
        return false;
    }
    std::string base = target.substr(target.find_last_of('/') + 1);
    // For pid 4321 and /v/song.mp4, the hidden name is /v/.4321.part-song.mp4; the cut keeps a
    // long base from pushing it past the name limit.
    if (base.size() > 200) base.resize(200);  // the hidden name stays within the system's limit
    std::string part = folder_of(target);
    part += "/.";
    part += std::to_string(getpid());
    part += ".part-";
    part += base;
    // O_EXCL fails on a leftover of the same name rather than reusing it, and mode 0600 keeps the
    // file private until fchmod copies the old file's bits.
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = path + ": the new file is written beside it before it replaces it, and " + folder_of(target) +
               " does not take it: " + std::strerror(errno);
        close(old);
        return false;
    }
    fchmod(fd, info.st_mode & 07777);
    flock(fd, LOCK_EX | LOCK_NB);  // new, and named by no one else
    out->fd = fd;
    out->regular = true;
    out->created = true;
    // The id of the hidden file, which output_kept and discard_output compare against, not the id
    // of the file it replaces.
    out->id = file_id_of(fd);
    out->part = part;
    out->target = target;
    // The duplicate shares the open file description, so the lock outlives the caller's close of
    // `fd`. If the call fails, `held` is -1 and output_kept cannot say where a moved file went.
    out->held = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    out->old = old;
    return true;
}

// The current exception is rethrown only to classify it; with none, the generic text stays. _exit
// ends the process at once with status 1.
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

// A path that cannot be stat'ed, a dangling link included, gives an unknown id.
FileId file_id(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 ? id_of(info) : FileId{};
}

FileId file_id_of(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 ? id_of(info) : FileId{};
}

// Two unknown ids never match, so an input whose identity is unknown never blocks an output.
bool same_file(const FileId& a, const FileId& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

bool may_replace(const char* tool, const std::string& path, bool replace) {
    if (replace) return true;
    // Without both terminals this returns false at once, so a script is never left waiting on a
    // question.
    if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) return false;
    std::fprintf(stderr, "%s: %s exists; overwrite? [y/N] ", tool, path.c_str());
    char answer[16] = {};
    // End of input counts as no. At most 15 characters are read, and any rest of a longer line
    // stays in stdin.
    if (!std::fgets(answer, sizeof answer, stdin)) {
        std::fprintf(stderr, "\n");
        return false;
    }
    // Only an answer whose first character is y or Y allows it; an empty line is no.
    return answer[0] == 'y' || answer[0] == 'Y';
}

bool check_output(const char* tool, const std::string& path, const FileId& input, bool* replace, std::string* why) {
    struct stat info {};
    // stat follows links, so ENOENT also covers a link to a missing file, whose folder is then
    // taken from the link's own name.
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
        // W_OK and X_OK are both needed to create an entry in the folder.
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
    // The file being read was already refused above, so this pass cannot lead back to the input.
    if (!S_ISREG(info.st_mode)) return true;  // a FIFO or a device is written, never replaced
    if (being_written(path)) {
        *why = written_by_another(tool, path);
        return false;
    }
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
    // O_CREAT with O_EXCL fails with EEXIST for any existing name, a dangling link included, which
    // the stat below tells apart.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    bool created = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 && errno == ENOENT) {
            // Without O_EXCL, the open follows the link and creates the file it names.
            fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);  // a link to a missing file
            created = true;
        } else if (S_ISREG(info.st_mode)) {
            // Made since it was checked: by another writer that holds it, or by someone else.
            if (being_written(path)) {
                *why = written_by_another(tool, path);
                return false;
            }
            if (!replace) {
                *why = path + " exists; --replace replaces it";
                return false;
            }
            // Replacement goes through a hidden file beside the target, so the existing file stays
            // whole until finish_output.
            return open_beside(tool, path, input, out, why);
        } else {
            fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);  // a FIFO or a device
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
    // Decided on the opened descriptor, not the name, since the name may have changed after the
    // check.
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
    if (out->regular && !created) {  // a regular file that took the place of a device since
        close(fd);
        *out = OutputFile{};
        if (!replace) {
            *why = path + " exists; --replace replaces it";
            return false;
        }
        return open_beside(tool, path, input, out, why);
    }
    if (out->regular) {
        // Even a file just created is locked without waiting, so a second writer that opened it in
        // between is reported rather than shared.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            *why = error == EWOULDBLOCK ? written_by_another(tool, path)
                                        : path + ": cannot hold the file: " + std::strerror(error);
            return false;
        }
        // Kept so that the lock and the file stay reachable after `fd` is closed; a failed
        // duplicate leaves -1.
        out->held = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
    out->fd = fd;
    out->created = created;
    return true;
}

void discard_output(const std::string& path, OutputFile* out) {
    // The hidden file when replacing, else the given name; a replaced file is never removed here.
    const std::string& name = out->part.empty() ? path : out->part;
    // Unlinks only when the name still leads to the file this run made, so a file put there by
    // someone else stays.
    if (out->regular && same_file(file_id(name.c_str()), out->id)) unlink(name.c_str());
    close_kept(out);
}

std::string output_kept(const std::string& path, const OutputFile& out, uint64_t bytes) {
    // A FIFO or a device always passes, having no name or size to check.
    if (!out.regular) return {};
    const std::string& name = out.part.empty() ? path : out.part;
    struct stat info {};
    const bool there = stat(name.c_str(), &info) == 0;
    // Saved at once, since the calls below may change errno before the message uses it.
    const int error = errno;
    if (there && same_file(id_of(info), out.id)) {
        // With 1000 bytes written and 900 found, the report says the file holds 900 bytes, not the
        // 1000 written.
        if (static_cast<uint64_t>(info.st_size) != bytes)
            return name + " holds " + std::to_string(info.st_size) + " bytes, not the " + std::to_string(bytes) +
                   " written: something else changed it";
        return {};
    }
    // Moved rather than lost: the file still has a name, which the system knows.
    struct stat mine {};
    // A link count above zero on the kept descriptor means the file still has a name. On Linux,
    // /proc/self/fd gives that name.
    if (out.held >= 0 && fstat(out.held, &mine) == 0 && mine.st_nlink > 0) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", out.held);
        char now[4096];
        // readlink does not add a terminator, so only `length` bytes are used, and only an
        // absolute path is trusted as the new place.
        const ssize_t length = readlink(link, now, sizeof now - 1);
        const std::string where = length > 0 && now[0] == '/' ? std::string(now, static_cast<size_t>(length))
                                                               : std::string("another name");
        const std::string whole = static_cast<uint64_t>(mine.st_size) == bytes
                                      ? "all that was written is there"
                                      : "it holds " + std::to_string(mine.st_size) + " bytes, not the " +
                                            std::to_string(bytes) + " written";
        if (out.part.empty()) return path + " was renamed to " + where + " while it was written; " + whole;
        return path + " is as it was: its replacement, written beside it, was renamed to " + where +
               " while it was written; " + whole;
    }
    if (!there)
        return name + " was removed while it was written (" + std::strerror(error) + "); what was written is lost";
    return name + " was replaced by another file while it was written; what was written is lost";
}

std::string finish_output(const std::string& path, OutputFile* out) {
    std::string failure;
    // rename replaces the target in one step. On failure, the hidden file is removed and the
    // target stays as it was.
    if (!out->part.empty() && rename(out->part.c_str(), out->target.c_str()) != 0) {
        failure = "cannot move the new file over " + path + ": " + std::strerror(errno) + "; " + path + " is as it was";
        unlink(out->part.c_str());
    }
    // Runs on success and failure alike, letting go of the old file and the written one.
    close_kept(out);
    return failure;
}

// std::set_terminate affects every thread, so an exception that escapes any thread ends here.
void end_on_uncaught_exception(const char* tool) {
    tool_name = tool;
    std::set_terminate(on_terminate);
}

}  // namespace tools
