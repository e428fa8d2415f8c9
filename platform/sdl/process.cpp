#include "platform/process.h"

#include "platform/sdl/box_process.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

namespace platform {
namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Seen by the program and by a box's process alike (shared memory survives the fork): whether
// an end has come, and which process holds the box. The handler reads the one after writing the
// other, and the box's process the other way round, so a box forked just as the signal comes is
// still closed by one side or the other.
struct Shared {
    std::atomic<int> stop{0};
    std::atomic<pid_t> box_process{0};
    std::atomic<int> display_lost{0};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);
Shared unshared;  // where no shared page could be had: the handler still closes a box it knows of
Shared* shared = &unshared;

volatile sig_atomic_t stop_signal = 0;
bool caught[3] = {};
std::atomic<bool> box_up{false};
pid_t program_pid = 0;

void on_stop(int signal) {
    const int saved_errno = errno;
    stop_signal = signal;
    shared->stop.store(1);
    const pid_t box = shared->box_process.load();
    if (box > 0) kill(box, SIGKILL);  // the box's process has nothing to save
    errno = saved_errno;
}

// In every child the program forks; only a box's process is concerned.
void in_forked_child() {
    if (!box_up.load()) return;
    // The box's process gets the signals' ordinary ends back: Ctrl+C reaches the whole group.
    for (int i = 0; i < 3; ++i)
        if (caught[i]) signal(STOP_SIGNALS[i], SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // the box goes with the program, even a killed one
    if (getppid() != program_pid) _exit(1);
    shared->box_process.store(getpid());
    if (shared->stop.load()) _exit(1);
}

void open_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one, as the lower ones are open by now.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

}  // namespace

void prepare_process() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        struct sigaction before {};
        if (sigaction(STOP_SIGNALS[i], nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        caught[i] = sigaction(STOP_SIGNALS[i], &action, nullptr) == 0;
    }
    open_closed_standard_descriptors();

    program_pid = getpid();
    void* page = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) {
        shared = new (page) Shared;
        if (stop_signal) shared->stop.store(1);  // one that came meanwhile
    }
    pthread_atfork(nullptr, nullptr, in_forked_child);
}

bool stop_requested() { return stop_signal != 0 || shared->display_lost.load() != 0; }

void display_lost(const char* line) {
    if (shared->display_lost.exchange(1) == 0) {
        const ssize_t written = write(STDERR_FILENO, line, std::strlen(line));
        (void)written;  // nowhere else to say it
    }
    // Nothing is left to save: the window and the boxes are gone with the connection, and the
    // sound stops with the process. Exit handlers would join threads that are still running.
    _exit(program_pid != 0 && getpid() != program_pid ? 1 : 0);
}

void box_coming_up() {
    shared->box_process.store(0);
    box_up.store(true);
}

void box_gone() {
    box_up.store(false);
    shared->box_process.store(0);
}

}  // namespace platform
