/*
 * Forks, edits the child's environment, redirects its standard streams, runs the optional hook,
 * then execs; the parent only gets the pid. The ordinary-user helpers act only when running as
 * root.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace test_support {

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int stdout_fd,
            const std::string& stderr_path, void (*before_exec)()) {
    const pid_t pid = fork();
    // The parent returns at once; everything below runs only in the child.
    if (pid != 0) return pid;
    for (const std::string& assignment : environment) {
        if (assignment.find('=') == std::string::npos)
            unsetenv(assignment.c_str());
        else
            putenv(const_cast<char*>(assignment.c_str()));
    }
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(stdout_fd < 0 ? null_fd : stdout_fd, 1);
    if (!stderr_path.empty()) {
        const int err_fd = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err_fd >= 0 ? err_fd : null_fd, 2);
    }
    if (before_exec) before_exec();
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when exec fails, so that failure shows as status 127 in the child's exit.
    _exit(127);
}

void as_ordinary_user() {
    if (geteuid() != 0) return;
    // Group first: once the user id is dropped the process can no longer change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
}

bool ordinary_user_can_run(const std::string& program) {
    if (geteuid() != 0) return true;
    struct stat info {};
    if (stat(program.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH)) return false;
    // For "/a/b/prog" this checks "/a" and "/a/b"; starting at 1 skips the empty prefix before a
    // leading slash.
    for (size_t slash = program.find('/', 1); slash != std::string::npos; slash = program.find('/', slash + 1))
        if (stat(program.substr(0, slash).c_str(), &info) != 0 || !(info.st_mode & S_IXOTH)) return false;
    return true;
}

}  // namespace test_support
