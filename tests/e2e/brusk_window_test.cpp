// The demo as a person runs it: on a virtual X display, answering the start-up question,
// looking at the window and ending the run with Escape or a click.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/process.h"

namespace {

using test_support::spawn;

using Clock = std::chrono::steady_clock;

// Output of a short command (xdotool, ffmpeg); empty when it fails.
std::string run_capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (pclose(pipe) != 0) out.clear();
    return out;
}

// Waits for the child; -1 when it is still running at the deadline.
int wait_exit(pid_t pid, double seconds, double* took = nullptr) {
    const auto start = Clock::now();
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            if (took) *took = std::chrono::duration<double>(Clock::now() - start).count();
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::duration<double>(Clock::now() - start).count() > seconds) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

double pixel(const std::vector<unsigned char>& rgb, int x, int top_row, int channel) {
    return rgb[(top_row * 640 + x) * 3 + channel];
}

class BruskOnX : public ::testing::Test {
protected:
    void SetUp() override { start_x(false); }

    // A virtual display. `resets_when_empty`: as Xvfb and X servers run by default, it resets
    // whenever its last client leaves and refuses connections meanwhile; otherwise (-noreset)
    // a program connecting at that moment, as each message box does with a connection of its
    // own, finds it there.
    void start_x(bool resets_when_empty, const std::string& screen = "1024x768x24") {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::vector<std::string> command = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                            screen, "-nolisten", "tcp"};
        if (!resets_when_empty) command.push_back("-noreset");
        xvfb = spawn(command, {}, fds[1]);
        close(fds[1]);
        // Xvfb writes its display number when it is ready.
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        while (poll(&ready, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) GTEST_SKIP() << "Xvfb could not start a virtual display";
        display = ":" + number;
    }

    void TearDown() override {
        if (window_manager > 0) {
            kill(window_manager, SIGTERM);
            waitpid(window_manager, nullptr, 0);
        }
        if (demo > 0 && wait_exit(demo, 0) < 0) {
            kill(demo, SIGKILL);
            waitpid(demo, nullptr, 0);
        }
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            if (wait_exit(xvfb, 5) < 0) {
                kill(xvfb, SIGKILL);
                waitpid(xvfb, nullptr, 0);
            }
        }
    }

    // The demo with Ctrl+C, SIGTERM and SIGHUP at their ordinary ends, as a terminal starts it
    // (a test runner in the background may have started the tests with SIGINT ignored).
    void start_demo(const std::string& audio_driver, const std::vector<std::string>& more_environment = {}) {
        std::vector<std::string> environment = {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11",
                                                "SDL_AUDIODRIVER=" + audio_driver, "ASAN_OPTIONS=detect_leaks=0"};
        environment.insert(environment.end(), more_environment.begin(), more_environment.end());
        demo = spawn({test_support::binary_path("shell/brusk")}, environment, -1, stderr_path, +[] {
            for (const int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
        });
    }

    std::string stderr_path = test_support::scratch_path("brusk_stderr.txt");

    std::string xdotool(const std::string& arguments) {
        return run_capture("DISPLAY=" + display + " xdotool " + arguments + " 2>/dev/null");
    }

    // The id of the window with this exact name, waiting for it to appear; empty if it never
    // does. (xwininfo reads every kind of window name; xdotool's search misses UTF-8 ones. The
    // whole tree: a window manager puts each top-level window inside a frame of its own.)
    std::string find_window(const std::string& name, double seconds = 20) {
        const std::string quoted = " \"" + name + "\":";
        const auto start = Clock::now();
        while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
            const std::string tree = windows();
            const size_t at = tree.find(quoted);
            if (at != std::string::npos) {
                const size_t line = tree.rfind('\n', at) + 1;
                const size_t id = tree.find_first_not_of(' ', line);
                return tree.substr(id, tree.find(' ', id) - id);
            }
            if (wait_exit(demo, 0) >= 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }

    std::string windows() { return run_capture("xwininfo -display " + display + " -root -tree 2>/dev/null"); }

    bool wait_viewable(const std::string& window, double seconds = 20) {
        const auto start = Clock::now();
        while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
            if (run_capture("xwininfo -display " + display + " -id " + window + " 2>/dev/null").find("IsViewable") !=
                std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Presses a key in a window once it is on the screen, again if the first press went unseen
    // (as a person would), until the window is gone.
    // A box that follows may get the same id (the X server hands a new client the id range of
    // one that has left), so the window is known by its id and its name together.
    void press_until_closed(const std::string& window, const std::string& key) {
        std::string name;
        for (int attempt = 0; attempt < 50; ++attempt) {
            const std::string info = run_capture("xwininfo -display " + display + " -id " + window + " 2>/dev/null");
            const size_t quote = info.find('"');
            const std::string now = quote == std::string::npos ? "" : info.substr(quote, info.find('"', quote + 1) - quote);
            if (attempt == 0) name = now;
            if (info.empty() || now != name || wait_exit(demo, 0) >= 0) return;  // the window (or the program) is gone
            if (info.find("IsViewable") != std::string::npos) xdotool("windowfocus --sync " + window + " key " + key);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // Answers the start-up question with No from the keyboard (the box binds Escape to No).
    void answer_no() {
        const std::string box = find_window("-*- Gfx Mode Selection -*-");
        ASSERT_FALSE(box.empty()) << "the start-up question never appeared";
        press_until_closed(box, "Escape");
    }

    // Kept next to the test binary for a person to look at.
    void save_screenshot() {
        const std::string png = test_support::binary_path("tests/e2e_brusk_window.png");
        run_capture("ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 640x480 -i " + display +
                    "+0,0 -frames:v 1 " + png);
    }

    // The 640 x 480 area at the top-left of the screen as RGB rows, top row first.
    std::vector<unsigned char> grab_rgb() {
        const std::string raw = run_capture("ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size 640x480 -i " + display +
                                            "+0,0 -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
        return std::vector<unsigned char>(raw.begin(), raw.end());
    }

    void start_twm() {
        // Placed without asking the user, drawn with the one font every X server has.
        const std::string twmrc = test_support::scratch_path("brusk_twmrc");
        FILE* rc = std::fopen(twmrc.c_str(), "w");
        ASSERT_TRUE(rc);
        std::fputs("RandomPlacement\nUsePPosition \"on\"\nTitleFont \"fixed\"\nResizeFont \"fixed\"\n"
                   "MenuFont \"fixed\"\nIconFont \"fixed\"\nIconManagerFont \"fixed\"\n",
                   rc);
        std::fclose(rc);
        // Connecting while the server resets (our own polling was its last client) twm is refused
        // and ends: it is started again then.
        for (int attempt = 0; attempt < 5; ++attempt) {
            window_manager = spawn({"twm", "-f", twmrc}, {"DISPLAY=" + display, "LC_ALL=C"});
            if (!find_window("TWM Icon Manager", 5).empty()) return;
            kill(window_manager, SIGKILL);
            waitpid(window_manager, nullptr, 0);
            window_manager = -1;
        }
        FAIL() << "twm did not start (scripts/setup installs it)";
    }

    pid_t xvfb = -1;
    pid_t window_manager = -1;
    pid_t demo = -1;
    std::string display;
};

TEST_F(BruskOnX, WindowShowsGradientAndBarsAndEscapeEndsIt) {
    start_demo("dummy");
    answer_no();
    const std::string window = find_window("*** Brusk ***");
    ASSERT_FALSE(window.empty()) << "the demo window never appeared; windows now:\n" << windows();
    ASSERT_TRUE(wait_viewable(window));

    // The window is black until start-up has finished and the first frame is presented.
    std::vector<unsigned char> rgb;
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        rgb = grab_rgb();
        ASSERT_EQ(rgb.size(), 640u * 480u * 3u) << "no screenshot";
    } while (pixel(rgb, 320, 240, 1) == 0 && Clock::now() < give_up);
    save_screenshot();
    for (int row : {0, 50, 95, 384, 430, 479})
        for (int x : {0, 320, 639})
            for (int c = 0; c < 3; ++c) EXPECT_EQ(pixel(rgb, x, row, c), 0) << "bar row " << row << " x " << x;
    // Between the bars: the gradient, lighter at the top, at its place on the full-height ramp.
    // The opening scene's sprites and grain only darken it, so the brightest pixel of a row
    // outside the grain band is the gradient itself.
    const double top[3] = {192, 207, 203}, bottom[3] = {108, 128, 114};
    for (int row : {96, 150, 330, 383})
        for (int c = 0; c < 3; ++c) {
            const double from_bottom = (479 - row + 0.5) / 480.0;
            const double expected = bottom[c] + (top[c] - bottom[c]) * from_bottom;
            int brightest = 0;
            for (int x = 0; x < 640; ++x) brightest = std::max(brightest, static_cast<int>(pixel(rgb, x, row, c)));
            EXPECT_NEAR(brightest, expected, 3.0) << "row " << row << " channel " << c;
        }

    xdotool("windowfocus --sync " + window + " key Escape");
    double took = 0;
    EXPECT_EQ(wait_exit(demo, 10, &took), 0);
    RecordProperty("seconds_to_exit_after_escape", std::to_string(took));
    demo = -1;
}

TEST_F(BruskOnX, LeftClickEndsIt) {
    start_demo("dummy");
    answer_no();
    const std::string window = find_window("*** Brusk ***");
    ASSERT_FALSE(window.empty()) << "the demo window never appeared; windows now:\n" << windows();
    ASSERT_TRUE(wait_viewable(window));
    // Other buttons and keys do nothing.
    xdotool("mousemove --sync 320 240 click 3 key a");  // the pointer now rests in the window
    EXPECT_EQ(wait_exit(demo, 0.5), -1) << "the demo ended on a right click or a letter key";
    xdotool("click 1");
    double took = 0;
    EXPECT_EQ(wait_exit(demo, 10, &took), 0);
    RecordProperty("seconds_to_exit_after_click", std::to_string(took));
    demo = -1;
}

TEST_F(BruskOnX, WithoutASoundDeviceItEndsAtOnceSayingWhyOnStderr) {
    start_demo("no-such-audio-driver");
    answer_no();
    double took = 0;
    EXPECT_EQ(wait_exit(demo, 10, &took), 0);
    RecordProperty("seconds_to_exit_without_sound", std::to_string(took));
    demo = -1;  // a message box would have held it until someone closed the box
    // One line, with SDL's own reason after the colon.
    const std::string err = test_support::read_file(stderr_path);
    const std::string said = "brusk: no sound device: ";
    ASSERT_EQ(err.rfind(said, 0), 0u) << err;
    EXPECT_GT(err.size(), said.size() + 1) << "no reason given: " << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

// Without a sound card ALSA, which SDL loads, writes lines of its own about the missing card
// (eight of them where the default device looks for card 0); the terminal shows only the demo's
// one line. The card named here is one no machine has; the empty HOME holds no ALSA settings.
TEST_F(BruskOnX, WithoutASoundCardAlsaAddsNothingToTheOneLine) {
    const std::string home = test_support::scratch_path("brusk_alsa_home");
    ASSERT_EQ(system(("rm -rf " + home + " && mkdir -p " + home).c_str()), 0);
    start_demo("alsa", {"HOME=" + home, "ALSA_CARD=brusk_no_such_card"});
    answer_no();
    EXPECT_EQ(wait_exit(demo, 10), 0);
    demo = -1;
    const std::string err = test_support::read_file(stderr_path);
    const std::string said = "brusk: no sound device: ";
    ASSERT_EQ(err.rfind(said, 0), 0u) << "something came before the demo's line:\n" << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "more than the one line:\n" << err;
}

const char QUESTION[] = "-*- Gfx Mode Selection -*-";

// The X connection breaking under the demo, while the question is up and during the show: the
// server ending (a logout, a crash) or the client killed (xkill, a window manager's Kill). One
// line says so and the run ends with status 0, as every run does.
TEST_F(BruskOnX, ALostDisplayEndsTheRunWithOneLineAndStatusZero) {
    struct Case {
        const char* window;  // up when the connection breaks
        bool server_ends;    // otherwise the window's client is killed
    };
    const Case cases[] = {{QUESTION, false}, {QUESTION, true}, {"*** Brusk ***", false}, {"*** Brusk ***", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server_ends ? "the X server ends" : "the client is killed") + " while \"" +
                     c.window + "\" is up");
        if (xvfb < 0) start_x(false);
        start_demo("dummy");
        if (std::string(c.window) != QUESTION) answer_no();
        const std::string window = find_window(c.window);
        ASSERT_FALSE(window.empty()) << "exit status " << wait_exit(demo, 0) << ", stderr: "
                                     << test_support::read_file(stderr_path);
        ASSERT_TRUE(wait_viewable(window));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the show under way
        if (c.server_ends) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
            xvfb = -1;
        } else {
            xdotool("windowkill " + window);
        }
        const int status = wait_exit(demo, 20);
        if (status < 0) {
            kill(demo, SIGKILL);
            waitpid(demo, nullptr, 0);
        }
        demo = -1;
        EXPECT_EQ(status, 0);
        EXPECT_EQ(test_support::read_file(stderr_path), "brusk: lost the display: the connection to the X server on \"" +
                                                            display + "\" broke (the server ended or the window was killed)\n");
    }
}

// The sound server ending during the show (a crash, a logout's kill): the music, and the scenes
// that follow it, would stand still in silence. One line says so and the run ends with status 0,
// as it does when there is no sound device at the start.
TEST_F(BruskOnX, ALostSoundServerEndsTheRunWithOneLineAndStatusZero) {
    const std::string runtime = test_support::scratch_path("brusk_pulse_runtime");
    ASSERT_EQ(system(("rm -rf '" + runtime + "' && mkdir -m 700 -p '" + runtime + "'").c_str()), 0);
    const std::vector<std::string> private_server = {"XDG_RUNTIME_DIR=" + runtime, "HOME=" + runtime,
                                                     "PULSE_SERVER", "PULSE_RUNTIME_PATH"};
    const pid_t server = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                "--load=module-null-sink", "--load=module-native-protocol-unix"},
                               private_server);
    const auto give_up = Clock::now() + std::chrono::seconds(10);
    while (access((runtime + "/pulse/native").c_str(), F_OK) != 0 && wait_exit(server, 0) < 0 && Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (access((runtime + "/pulse/native").c_str(), F_OK) != 0) {
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        GTEST_SKIP() << "no PulseAudio server could start (scripts/setup installs pulseaudio)";
    }
    start_demo("pulseaudio", private_server);
    answer_no();
    const std::string window = find_window("*** Brusk ***");
    const bool shown = !window.empty() && wait_viewable(window);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the music under way
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    ASSERT_TRUE(shown) << "the demo window never appeared; stderr: " << test_support::read_file(stderr_path);
    EXPECT_EQ(wait_exit(demo, 20), 0);
    EXPECT_EQ(test_support::read_file(stderr_path),
              "brusk: lost the sound device (the sound server ended or the device went away)\n");
}

// The pids of a process's children (the demo's: a message box's process).
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        const std::string stat = test_support::read_file("/proc/" + std::string(entry->d_name) + "/stat");
        // pid (name) state ppid ...; the name may hold spaces and parentheses, so read after the last ')'
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) out.push_back(pid);
    }
    closedir(proc);
    return out;
}

bool process_exists(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// X servers as they run by default, with no other program connected: the server resets each
// time its last client leaves. Without a window manager, and with one (twm), which stays
// connected and puts each box in a frame of its own.
class BruskOnBareX : public BruskOnX, public ::testing::WithParamInterface<bool> {
protected:
    // A screen smaller than the show's 640 x 480: full screen cannot be had there, so Yes to the
    // question brings the fallback question.
    void SetUp() override {
        start_x(true, "600x400x24");
        if (IsSkipped() || !GetParam()) return;
        start_twm();
    }

    // Ends the run, and returns its exit status (-1: still running after 20 s, then killed).
    int end_demo(int signal) {
        kill(demo, signal);
        const int status = wait_exit(demo, 20);
        if (status < 0) {
            kill(demo, SIGKILL);
            waitpid(demo, nullptr, 0);
        }
        demo = -1;
        return status;
    }
};

// Started as a user starts it, naming no video driver, again and again: the question is on the
// screen every time, and nothing is said on stderr. BRUSK_QUESTION_STARTS sets how many starts
// (20 unless set).
TEST_P(BruskOnBareX, TheQuestionShowsAtEveryStart) {
    const char* wanted = std::getenv("BRUSK_QUESTION_STARTS");
    const int starts = wanted ? std::atoi(wanted) : 20;
    int shown = 0;
    for (int i = 1; i <= starts; ++i) {
        start_demo("dummy", {"SDL_VIDEODRIVER"});
        const std::string box = find_window(QUESTION);
        const bool seen = !box.empty() && wait_viewable(box);
        const int status = end_demo(SIGTERM);
        const std::string err = test_support::read_file(stderr_path);
        EXPECT_TRUE(seen) << "start " << i << " of " << starts << ": no question; stderr: " << err;
        EXPECT_EQ(status, 0) << "start " << i;
        EXPECT_EQ(err, "") << "start " << i;
        shown += seen ? 1 : 0;
    }
    RecordProperty("question_shown", std::to_string(shown) + " of " + std::to_string(starts));
}

// Ctrl+C, SIGTERM or a closed terminal while a question is up: the box goes from the screen, its
// process from the process table, and the demo ends with status 0, saying nothing.
TEST_P(BruskOnBareX, AnEndWhileAQuestionIsUpClosesItAndEndsWithStatusZero) {
    // The boxes in the order they come: Yes (Return) to the question asks the fallback question
    // (the screen is smaller than 640 x 480), No (Escape) to that says the program will close.
    struct Box {
        const char* caption;
        const char* key_to_next;
    };
    const Box boxes[] = {{QUESTION, "Return"}, {"Orlu GL", "Escape"}, {"ERROR", nullptr}};
    for (const int stop_signal : {SIGINT, SIGTERM, SIGHUP})
        for (int up = 0; up < 3; ++up) {
            SCOPED_TRACE(std::string(strsignal(stop_signal)) + " during \"" + boxes[up].caption + "\"");
            start_demo("dummy");
            std::string box = find_window(boxes[0].caption);
            for (int i = 1; i <= up && !box.empty(); ++i) {
                press_until_closed(box, boxes[i - 1].key_to_next);
                box = find_window(boxes[i].caption);
            }
            ASSERT_FALSE(box.empty()) << "the box never appeared; exit status " << wait_exit(demo, 0) << ", stderr: "
                                      << test_support::read_file(stderr_path) << "; windows now:\n" << windows();
            ASSERT_TRUE(wait_viewable(box));
            const std::vector<pid_t> box_processes = children_of(demo);
            EXPECT_FALSE(box_processes.empty()) << "no process holds the box";

            EXPECT_EQ(end_demo(stop_signal), 0);
            const std::string left = windows();
            for (const Box& b : boxes)
                EXPECT_EQ(left.find(" \"" + std::string(b.caption) + "\":"), std::string::npos)
                    << b.caption << " is still on the screen:\n" << left;
            for (const pid_t pid : box_processes) EXPECT_FALSE(process_exists(pid)) << "process " << pid << " is left";
            EXPECT_EQ(test_support::read_file(stderr_path), "");
        }
}

INSTANTIATE_TEST_SUITE_P(WindowManager, BruskOnBareX, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "twm" : "none"; });

// Screens of today, which have no 640 x 480 mode (nor has Xvfb): full screen covers the screen at
// its own size, and a window that the window manager enlarges draws the same way. Either way the
// picture fills the largest centred 4:3 area, black beside it, drawn at that size.
struct ScreenCase {
    const char* name;
    int width, height;
    bool twm;
    // The 4:3 area on the whole screen, from its left edge; it spans the screen's height.
    int box_x, box_width;
};

void PrintTo(const ScreenCase& screen, std::ostream* out) { *out << screen.name; }

class BruskOnAScreen : public BruskOnX, public ::testing::WithParamInterface<ScreenCase> {
protected:
    void SetUp() override {
        const ScreenCase& screen = GetParam();
        start_x(false, std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24");
        if (!IsSkipped() && screen.twm) start_twm();
    }

    struct Placement {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // Where a window lies on the screen (inside any frame the window manager adds).
    Placement placement(const std::string& window) {
        const std::string info = run_capture("xwininfo -display " + display + " -id " + window + " 2>/dev/null");
        auto field = [&info](const char* name) {
            const size_t at = info.find(name);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(name));
        };
        return {field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"), field("Height:")};
    }

    // The whole screen as RGB rows, top row first; with the pointer drawn in, as a person sees it.
    std::vector<unsigned char> grab_screen(bool with_pointer = false) {
        const ScreenCase& screen = GetParam();
        const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
        const std::string raw = run_capture(std::string("ffmpeg -loglevel error -f x11grab -draw_mouse ") +
                                            (with_pointer ? "1" : "0") + " -video_size " + size + " -i " + display +
                                            "+0,0 -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
        return std::vector<unsigned char>(raw.begin(), raw.end());
    }

    // Kept next to the test binary for a person to look at.
    void save_screen(const std::string& what) {
        const ScreenCase& screen = GetParam();
        const std::string png = test_support::binary_path("tests/e2e_brusk_" + what + "_" + screen.name + ".png");
        run_capture("ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size " + std::to_string(screen.width) +
                    "x" + std::to_string(screen.height) + " -i " + display + "+0,0 -frames:v 1 " + png);
    }

    // Waits for the first frame, then checks the picture on the screen: `at` is where the
    // window's drawing surface lies, `box_x` and `box_width` the 4:3 area in it. Samples stay a
    // few pixels off every edge, where a window manager's border or a scaled frame's blending lies.
    void expect_picture_in_area(const Placement& at, int box_x, int box_width) {
        const ScreenCase& screen = GetParam();
        const size_t bytes = size_t(screen.width) * screen.height * 3;
        auto value = [&](const std::vector<unsigned char>& rgb, int x, int row, int channel) -> int {
            const int sx = at.x + x, sy = at.y + row;
            if (sx < 0 || sy < 0 || sx >= screen.width || sy >= screen.height) return -1;  // off the screen
            return rgb[(size_t(sy) * screen.width + sx) * 3 + channel];
        };
        const int box_height = at.height;
        std::vector<unsigned char> rgb;
        const auto give_up = Clock::now() + std::chrono::seconds(60);
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            rgb = grab_screen();
            ASSERT_EQ(rgb.size(), bytes) << "no screenshot";
        } while (value(rgb, box_x + box_width / 2, box_height / 2, 1) <= 0 && Clock::now() < give_up);

        const int margin = 8;
        // Beside the 4:3 area: black, from top to bottom.
        for (const int x : {margin, box_x / 2, box_x - margin, box_x + box_width + margin,
                            box_x + box_width + (at.width - box_x - box_width) / 2, at.width - margin})
            for (const int row : {margin, box_height / 4, box_height / 2, box_height * 3 / 4, box_height - margin})
                for (int c = 0; c < 3; ++c) {
                    const int v = value(rgb, x, row, c);
                    if (v >= 0) {
                        EXPECT_EQ(v, 0) << "beside the picture: x " << x << " row " << row;
                    }
                }
        // The show's own bars: a fifth of the picture's height at its top and at its bottom.
        for (const double fraction : {0.02, 0.1, 0.18, 0.82, 0.9, 0.98})
            for (const double across : {0.02, 0.5, 0.98}) {
                const int x = box_x + int(across * box_width), row = int(fraction * box_height);
                for (int c = 0; c < 3; ++c) {
                    const int v = value(rgb, x, row, c);
                    if (v >= 0) {
                        EXPECT_EQ(v, 0) << "bar at x " << x << " row " << row;
                    }
                }
            }
        // Between them the gradient, at its place on the picture's full-height ramp, in each
        // quarter of the area's width: the picture spans the area, not a corner of it. The
        // opening scene's sprites and grain only darken it, so a row's brightest pixel is the gradient.
        const double top[3] = {192, 207, 203}, bottom[3] = {108, 128, 114};
        for (const double fraction : {0.2 + 6.0 / 480, 150.0 / 480, 330.0 / 480, 0.8 - 6.0 / 480})
            for (int quarter = 0; quarter < 4; ++quarter) {
                const int row = int(fraction * box_height);
                const int from = box_x + quarter * box_width / 4 + margin, to = box_x + (quarter + 1) * box_width / 4 - margin;
                for (int c = 0; c < 3; ++c) {
                    const double from_bottom = (box_height - 1 - row + 0.5) / box_height;
                    const double expected = bottom[c] + (top[c] - bottom[c]) * from_bottom;
                    int brightest = 0;
                    for (int x = from; x < to; ++x) brightest = std::max(brightest, value(rgb, x, row, c));
                    EXPECT_NEAR(brightest, expected, 4.0) << "row " << row << " quarter " << quarter << " channel " << c;
                }
            }
    }
};

TEST_P(BruskOnAScreen, FullScreenCoversTheScreenWithThePictureInItsCentredFourByThreeArea) {
    const ScreenCase& screen = GetParam();
    start_demo("dummy");
    const std::string box = find_window(QUESTION);
    ASSERT_FALSE(box.empty()) << "the start-up question never appeared";
    press_until_closed(box, "Return");
    const std::string window = find_window("*** Brusk ***");
    ASSERT_FALSE(window.empty()) << "the demo window never appeared; windows now:\n" << windows();
    ASSERT_TRUE(wait_viewable(window));
    const Placement at = placement(window);
    // The whole screen, give or take the border a window manager without a full-screen state draws.
    EXPECT_EQ(at.width, screen.width);
    EXPECT_EQ(at.height, screen.height);
    EXPECT_LE(std::abs(at.x) + std::abs(at.y), screen.twm ? 8 : 0);
    expect_picture_in_area(at, screen.box_x, screen.box_width);
    save_screen("fullscreen");
    EXPECT_EQ(windows().find("\"Orlu GL\""), std::string::npos) << "the fallback question was asked";

    // No pointer over the window: resting on the black beside the picture, none is drawn there.
    const int pointer_x = screen.box_x / 2, pointer_y = screen.height / 2;
    xdotool("mousemove --sync " + std::to_string(pointer_x) + " " + std::to_string(pointer_y));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<unsigned char> seen = grab_screen(true);
    ASSERT_EQ(seen.size(), size_t(screen.width) * screen.height * 3);
    int lit = 0;
    for (int y = pointer_y - 24; y < pointer_y + 24; ++y)
        for (int x = pointer_x - 24; x < pointer_x + 24; ++x)
            for (int c = 0; c < 3; ++c) lit += seen[(size_t(y) * screen.width + x) * 3 + c] != 0;
    EXPECT_EQ(lit, 0) << "the pointer shows over the full-screen window";

    xdotool("windowfocus --sync " + window + " key Escape");
    EXPECT_EQ(wait_exit(demo, 20), 0);
    demo = -1;
}

TEST_P(BruskOnAScreen, AWindowEnlargedToTheScreenDrawsInItsCentredFourByThreeArea) {
    const ScreenCase& screen = GetParam();
    start_demo("dummy");
    answer_no();
    const std::string window = find_window("*** Brusk ***");
    ASSERT_FALSE(window.empty()) << "the demo window never appeared; windows now:\n" << windows();
    ASSERT_TRUE(wait_viewable(window));
    const Placement before = placement(window);
    EXPECT_EQ(before.width, 640);
    EXPECT_EQ(before.height, 480);
    // The window asks to keep its size; made as large as the screen all the same.
    const std::string hints = run_capture("xprop -display " + display + " -id " + window + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: 640 by 480"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 640 by 480"), std::string::npos) << hints;
    xdotool("windowsize --sync " + window + " " + std::to_string(screen.width) + " " + std::to_string(screen.height));
    const Placement at = placement(window);
    ASSERT_EQ(at.width, screen.width);
    ASSERT_EQ(at.height, screen.height);
    expect_picture_in_area(at, screen.box_x, screen.box_width);
    save_screen("enlarged");

    xdotool("windowfocus --sync " + window + " key Escape");
    EXPECT_EQ(wait_exit(demo, 20), 0);
    demo = -1;
}

INSTANTIATE_TEST_SUITE_P(Screens, BruskOnAScreen,
                         ::testing::Values(ScreenCase{"1920x1080", 1920, 1080, false, 240, 1440},
                                           ScreenCase{"1920x1080_twm", 1920, 1080, true, 240, 1440},
                                           ScreenCase{"3840x2160", 3840, 2160, false, 480, 2880}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

// Logged in without a display: SDL would fall back to drawing into memory by itself, showing
// nothing and playing on until Ctrl+C, and on its way the question, SDL's search for a display
// and the window's message would each say something (a Wayland display named with no compositor
// behind it brought a box helper's failure into it). One line says what is missing, nothing else
// is written, and the program ends as for a window that cannot be made.
TEST(BruskWithoutADisplay, SaysSoInOneLineAndEndsAtOnce) {
    // A folder where no compositor listens.
    const std::string runtime = test_support::scratch_path("brusk_runtime_dir");
    ASSERT_EQ(system(("rm -rf '" + runtime + "' && mkdir -m 700 -p '" + runtime + "'").c_str()), 0);
    struct Case {
        std::string display;  // the DISPLAY setting; plain "DISPLAY" unsets it
        std::vector<std::string> wayland;  // the Wayland settings
        std::string line;
    };
    // No X server listens on display 4095 (its socket would be /tmp/.X11-unix/X4095).
    const Case cases[] = {
        {"DISPLAY", {}, "brusk: no display: DISPLAY is not set\n"},
        {"DISPLAY=", {}, "brusk: no display: DISPLAY is not set\n"},
        {"DISPLAY=:4095", {}, "brusk: no display: cannot open display \":4095\"\n"},
        {"DISPLAY",
         {"WAYLAND_DISPLAY=brusk-none", "XDG_RUNTIME_DIR=" + runtime},
         "brusk: no display: DISPLAY is not set, and no Wayland compositor answers on \"" + runtime +
             "/brusk-none\"\n"},
        {"DISPLAY",
         {"WAYLAND_DISPLAY=wayland-0"},
         "brusk: no display: DISPLAY is not set, and WAYLAND_DISPLAY is \"wayland-0\" but XDG_RUNTIME_DIR is not set\n"},
        {"DISPLAY=:4095",
         {"WAYLAND_DISPLAY=" + runtime + "/w"},
         "brusk: no display: cannot open display \":4095\", and no Wayland compositor answers on \"" + runtime +
             "/w\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display + (c.wayland.empty() ? "" : " " + c.wayland[0]));
        const std::string err_path = test_support::scratch_path("brusk_no_display_stderr.txt");
        std::vector<std::string> environment = {c.display, "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR",
                                                "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"};
        environment.insert(environment.end(), c.wayland.begin(), c.wayland.end());
        const pid_t demo = spawn({test_support::binary_path("shell/brusk")}, environment, -1, err_path);
        const int status = wait_exit(demo, 30);
        if (status < 0) {
            kill(demo, SIGKILL);
            waitpid(demo, nullptr, 0);
        }
        EXPECT_EQ(status, 0) << "it ran on with nothing to show (or crashed)";
        EXPECT_EQ(test_support::read_file(err_path), c.line);
    }
}

}  // namespace
