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

// Whether the process catches SIGTERM (the kernel's table of caught signals says so).
bool catches_sigterm(pid_t pid) {
    const std::string status = test_support::read_file("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("SigCgt:\t");
    return at != std::string::npos && (std::stoull(status.substr(at + 8, 16), nullptr, 16) >> (SIGTERM - 1)) & 1;
}

// A signal at any moment of the start, through the question (none here: no display), the
// window, the sound device, the song and the graphics start-up to the main loop, ends the run
// with status 0. Moments are counted from the program's first step, where its handlers appear
// (right after the system's loader, before the libraries' own start-up code: a few milliseconds
// from exec in which no program can catch a signal yet).
TEST(DemoSignals, AnEndAtAnyMomentOfTheStartEndsWithStatusZero) {
    const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
    const int moments_ms[] = {0, 1, 2, 3, 5, 7, 10, 15, 20, 30, 40, 50, 75, 100, 150, 250, 400, 700};
    int n = 0;
    for (const int moment : moments_ms) {
        const int stop_signal = stop_signals[n++ % 3];
        SCOPED_TRACE(std::string(strsignal(stop_signal)) + " at " + std::to_string(moment) + " ms");
        const std::string sound = test_support::scratch_path("signal_start.raw");
        const std::string errors = test_support::scratch_path("signal_start.txt");
        const pid_t demo = test_support::spawn(
            {test_support::binary_path("shell/brusk")},
            {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=disk",
             "SDL_DISKAUDIOFILE=" + sound, "ASAN_OPTIONS=detect_leaks=0"},
            -1, errors, +[] {
                for (const int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
            });
        ASSERT_GT(demo, 0);
        const auto start = Clock::now();
        while (!catches_sigterm(demo) && since(start) < 10) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(moment));
        kill(demo, stop_signal);
        const int status = wait_exit(demo, 60);
        stop(demo);
        EXPECT_EQ(status, 0) << test_support::read_file(errors);
    }
}

// Started with standard input, output and error closed, the demo opens them on /dev/null: the
// files it opens later (here the sound output) get descriptors of their own, and nothing a library
// writes to standard error lands in them.
TEST(DemoSignals, ClosedStandardDescriptorsTakeNothingAway) {
    const std::string sound = test_support::scratch_path("closed_descriptors.raw");
    std::remove(sound.c_str());
    const pid_t demo = test_support::spawn({test_support::binary_path("shell/brusk")},
                                           {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=offscreen",
                                            "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound,
                                            "ASAN_OPTIONS=detect_leaks=0"},
                                           -1, "", +[] {
                                               signal(SIGTERM, SIG_DFL);
                                               for (int fd = 0; fd <= 2; ++fd) close(fd);
                                           });
    ASSERT_GT(demo, 0);
    if (!wait_for_sound(sound, demo, 120)) {
        stop(demo);
        FAIL() << "the demo never started playing";
    }
    kill(demo, SIGTERM);
    const int status = wait_exit(demo, 60);
    stop(demo);
    EXPECT_EQ(status, 0);
    // SDL's disk driver announces itself on standard error ("... disk i/o audio driver!") once
    // the file is open; the file holds 16-bit stereo frames and nothing else.
    const std::string written = test_support::read_file(sound);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.find("disk i/o"), std::string::npos) << "standard error wrote into the sound file";
    EXPECT_EQ(written.find("brusk:"), std::string::npos) << "standard error wrote into the sound file";
}

}  // namespace
