#pragma once
// The files the tools write for the user: never one they did not mean to lose, never the file
// being read, one writer at a time, and no loss reported as a success.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace tools {

// A file's identity, through links: its device and inode.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
};
FileId file_id(const char* path);  // unknown when `path` cannot be reached
FileId file_id_of(int fd);
bool same_file(const FileId& a, const FileId& b);

// Whether an existing `path` may be replaced: with --replace, or when the user answers "y" to a
// question on a terminal (standard input and error both terminals); it never waits otherwise.
bool may_replace(const char* tool, const std::string& path, bool replace);

// Checks `path` before any work: a name that cannot be reached, a directory, the file being read
// (`input`, through links, even with --replace), a folder that is missing or cannot be written
// into, an existing file that may not be replaced (*replace turns true when the user allowed
// it on a terminal). A FIFO or a device passes. False with a one-line reason.
bool check_output(const char* tool, const std::string& path, const FileId& input, bool* replace, std::string* why);

// An output opened for writing. A regular file is held with a lock that a second writer does
// not get (the kernel drops it when the process ends, however it ends); a FIFO or a device is
// written as it is. An existing file being replaced is written beside, under a hidden name in
// its folder, and moved over it only once whole (finish_output), so that whatever stops the
// run leaves it as it was.
struct OutputFile {
    int fd = -1;
    bool regular = false;
    bool created = false;  // made by this run
    FileId id;
    std::string part;      // the hidden name written beside the file it replaces; empty: written in place
    std::string target;    // what `part` goes over: the name given, or where its link leads
    int held = -1;         // the file written, kept open (and locked) after `fd` is closed
    int old = -1;          // the file being replaced, locked so that no second writer starts on it
};

// Opens `path` once check_output passed: a new file is made (one that appeared since is not
// replaced without `replace`), an existing regular file is replaced by one written beside it.
// False with a one-line reason, and nothing touched.
bool open_output(const char* tool, const std::string& path, const FileId& input, bool replace, OutputFile* out,
                 std::string* why);

// Removes the regular file opened as `out` when it still stands where it was made: a new file,
// or the one written beside the file it was to replace, which stays as it was.
void discard_output(const std::string& path, OutputFile* out);

// After the last write and close: the regular file written is still where it was made, the
// same file, with `bytes` in it. Empty when so; else one line saying what became of it.
std::string output_kept(const std::string& path, const OutputFile& out, uint64_t bytes);

// Once output_kept had nothing to say: moves a file written beside into place and lets the file
// go. Empty when done; else one line, the file replaced as it was.
std::string finish_output(const std::string& path, OutputFile* out);

// An uncaught exception (an allocation that failed, in any thread) ends the tool with one line
// and status 1 instead of an abort.
void end_on_uncaught_exception(const char* tool);

}  // namespace tools
