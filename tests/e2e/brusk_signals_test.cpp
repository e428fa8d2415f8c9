// The demo ended from outside: Ctrl+C, `kill` and a closed terminal (SIGHUP) end the run as the
// close button does, after the current frame, through the shutdown order, with status 0. Run
// offscreen with SDL's disk audio driver, whose file shows when the music has started.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/process.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The demo with its output in `sound` and stderr in `errors`; SIGHUP ignored when `ignore_hangup`
// (as nohup starts a program).
pid_t start_demo(const std::string& sound, const std::string& errors, bool ignore_hangup) {
    return test_support::spawn({test_support::binary_path("shell/brusk")},
                               {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound,
                                "ASAN_OPTIONS=detect_leaks=0"},
                               -1, errors, ignore_hangup ? +[] { signal(SIGHUP, SIG_IGN); } : nullptr);
}

// The exit status, 128 + the signal for a process a signal ended, -1 if still running then.
int wait_exit(pid_t pid, double seconds) {
    const auto start = Clock::now();
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (since(start) > seconds) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Playback starts after the window, the song and the graphics are up: from then on the main
// loop runs, and the device writes sound into the file.
bool wait_for_sound(const std::string& sound, pid_t pid, double seconds) {
    const auto start = Clock::now();
    while (since(start) < seconds) {
        struct stat info {};
        if (stat(sound.c_str(), &info) == 0 && info.st_size > 0) return true;
        if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void stop(pid_t pid) {
    if (wait_exit(pid, 0) < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// Exit status 0 once the music plays can only come from the end of the main loop: the driver
// returns 0 after the shutdown order has run (a signal's own end would read 128 + its number).
TEST(DemoSignals, EachEndsTheRunThroughTheShutdownWithStatusZero) {
    struct Case { int signal; const char* name; };
    for (const Case c : {Case{SIGINT, "SIGINT"}, Case{SIGTERM, "SIGTERM"}, Case{SIGHUP, "SIGHUP"}}) {
        const std::string sound = test_support::scratch_path(std::string("signal_") + c.name + ".raw");
        const std::string errors = test_support::scratch_path(std::string("signal_") + c.name + ".txt");
        std::remove(sound.c_str());
        const pid_t demo = start_demo(sound, errors, false);
        ASSERT_GT(demo, 0);
        if (!wait_for_sound(sound, demo, 120)) {
            stop(demo);
            FAIL() << c.name << ": the demo never started playing";
        }
        kill(demo, c.signal);
        const int status = wait_exit(demo, 60);
        stop(demo);
        EXPECT_EQ(status, 0) << c.name;
    }
}

// Started to ignore SIGHUP (nohup), the demo keeps ignoring it; SIGTERM still ends it cleanly.
TEST(DemoSignals, AnIgnoredHangupStaysIgnored) {
    const std::string sound = test_support::scratch_path("signal_nohup.raw");
    const std::string errors = test_support::scratch_path("signal_nohup.txt");
    std::remove(sound.c_str());
    const pid_t demo = start_demo(sound, errors, true);
    ASSERT_GT(demo, 0);
    if (!wait_for_sound(sound, demo, 120)) {
        stop(demo);
        FAIL() << "the demo never started playing";
    }
    kill(demo, SIGHUP);
    EXPECT_EQ(wait_exit(demo, 2), -1) << "the demo ended on an ignored SIGHUP";
    kill(demo, SIGTERM);
    const int status = wait_exit(demo, 60);
    stop(demo);
    EXPECT_EQ(status, 0);
}

}  // namespace
