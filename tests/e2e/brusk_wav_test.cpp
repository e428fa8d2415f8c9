// Runs the real brusk-wav on fixture modules and reads the WAV it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/wav_file.h"
#include "tools/xm_writer.h"

namespace {

struct ToolRun {
    int status;
    std::string err;
    std::string out;
};

ToolRun run_brusk_wav(const std::string& arguments) {
    const std::string dir = test_support::scratch_path("");  // a prefix no other test process uses
    const std::string err_path = dir + "brusk_wav_stderr.txt";
    const std::string out_path = dir + "brusk_wav_stdout.txt";
    const std::string command = test_support::binary_path("tools/brusk-wav") + " " + arguments + " >" + out_path +
                                " 2>" + err_path + " </dev/null";
    const int raw = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = test_support::read_file(err_path);
    run.out = test_support::read_file(out_path);
    return run;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Wav {
    std::vector<int16_t> left, right;
};

// Checks the 44-byte header of a 44100 Hz 16-bit stereo PCM file and returns its frames.
Wav read_wav(const std::string& path) {
    const std::string bytes = test_support::wav_data(test_support::read_file(path));
    Wav wav;
    const size_t frames = bytes.size() / 4;
    for (size_t i = 0; i < frames; ++i) {
        const size_t at = 4 * i;
        wav.left.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8));
        wav.right.push_back(
            static_cast<int16_t>(static_cast<uint8_t>(bytes[at + 2]) | static_cast<uint8_t>(bytes[at + 3]) << 8));
    }
    return wav;
}

// One channel, one 16-row pattern, a single note (C-5, one octave above the sample's base
// pitch) on row `note_row`: a 32-value sine cycle looped, so the tone is 2 x 8363 / 32 Hz.
xm::Module one_note_module(int note_row) {
    xm::Module m;
    m.channels = 1;
    m.orders = {0};
    m.speed = 6;
    m.bpm = 125;
    xm::Pattern p;
    p.rows = 16;
    p.cells.resize(16);
    p.cells[note_row] = {61, 1, 0, 0, 0};
    m.patterns.push_back(p);
    xm::Instrument ins;
    xm::Sample s;
    s.sixteen_bit = true;
    for (int i = 0; i < 32; ++i) s.values.push_back(static_cast<int32_t>(std::lround(20000 * std::sin(2 * std::numbers::pi * i / 32))));
    s.loop = xm::Loop::forward;
    s.loop_start = 0;
    s.loop_length = 32;
    s.volume = 64;
    s.panning = 128;
    ins.samples.push_back(s);
    m.instruments.push_back(ins);
    return m;
}

TEST(BruskWav, OneNotePlaysInTuneAndOnTime) {
    const std::string dir = test_support::scratch_path("");  // a prefix no other test process uses
    const std::string xm_path = dir + "one_note.xm";
    const std::string wav_path = dir + "one_note.wav";
    write_bytes(xm_path, xm::write_xm(one_note_module(4)));
    const ToolRun run = run_brusk_wav("--xm " + xm_path + " " + wav_path);
    ASSERT_EQ(run.status, 0) << run.err;
    // No progress line off a terminal: the one line said at the end.
    EXPECT_EQ(run.err, "brusk-wav: wrote 1.92 s (84672 frames) to " + wav_path + "\n");
    const Wav wav = read_wav(wav_path);

    // One pass: 16 rows x 6 ticks x 882 frames, then the song is back at its restart position.
    ASSERT_EQ(wav.left.size(), 16u * 6 * 882);
    // Row 4 starts at frame 4 x 6 x 882; the note ramps in from a gain of 0 on that frame.
    const size_t start = 4 * 6 * 882;
    for (size_t i = 0; i < start; ++i) ASSERT_EQ(wav.left[i] | wav.right[i], 0) << "frame " << i;
    EXPECT_NE(wav.left[start + 2], 0);

    // Pitch from the zero crossings over one second after the ramp: 16726 / 32 = 522.69 Hz.
    int crossings = 0;
    const size_t from = start + 200;
    for (size_t i = from + 1; i < from + 44100; ++i)
        if ((wav.left[i - 1] < 0) != (wav.left[i] < 0)) ++crossings;
    EXPECT_NEAR(crossings / 2.0, 16726.0 / 32.0, 1.5);

    // Centre panning: level 64 of 255 on each side (trackers split by panning / 256), about a
    // quarter of full scale.
    int peak_left = 0, peak_right = 0;
    for (size_t i = from; i < from + 4410; ++i) {
        peak_left = std::max(peak_left, std::abs(static_cast<int>(wav.left[i])));
        peak_right = std::max(peak_right, std::abs(static_cast<int>(wav.right[i])));
    }
    EXPECT_NEAR(peak_left, 20000 * 64 / 255, 60);
    EXPECT_NEAR(peak_right, 20000 * 64 / 255, 60);
}

// The module file of the built-in song plays by the demo's rules, byte for byte as the built-in
// one; --rules picks the other set; a module using what the standard rules still play
// differently gets one line naming it, any other none.
TEST(BruskWav, RulesAndWhatIsPlayedDifferently) {
    const std::string dir = test_support::scratch_path("");
    const ToolRun builtin = run_brusk_wav("--seconds 20 " + dir + "builtin.wav");
    const ToolRun file = run_brusk_wav("--xm " + test_support::source_path("data/song.xm") + " --seconds 20 " + dir + "file.wav");
    const ToolRun standard = run_brusk_wav("--rules standard --seconds 20 " + dir + "standard.wav");
    ASSERT_EQ(builtin.status, 0) << builtin.err;
    ASSERT_EQ(file.status, 0) << file.err;
    ASSERT_EQ(standard.status, 0) << standard.err;
    const std::string builtin_bytes = test_support::read_file(dir + "builtin.wav");
    EXPECT_TRUE(builtin_bytes == test_support::read_file(dir + "file.wav"));
    EXPECT_FALSE(builtin_bytes == test_support::read_file(dir + "standard.wav"));

    xm::Module m = one_note_module(0);
    m.patterns[0].cells[1] = {0, 0, 0, 0x22, 0x11};  // Y, panbrello: no XM effect of the standard set
    m.patterns[0].cells[2] = {0, 0, 0, 0x22, 0x00};
    write_bytes(dir + "panbrello.xm", xm::write_xm(m));
    const ToolRun unplayed = run_brusk_wav("--xm " + dir + "panbrello.xm --seconds 1 " + dir + "p.wav");
    EXPECT_EQ(unplayed.status, 0) << unplayed.err;
    EXPECT_NE(unplayed.err.find("played differently from trackers here: effect Y (2 cells)\n"), std::string::npos)
        << unplayed.err;
    write_bytes(dir + "plain.xm", xm::write_xm(one_note_module(0)));
    const ToolRun plain = run_brusk_wav("--xm " + dir + "plain.xm --seconds 1 " + dir + "p.wav");
    EXPECT_EQ(plain.err.find("differently"), std::string::npos) << plain.err;

    const ToolRun bad = run_brusk_wav("--rules fast " + dir + "p.wav");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "brusk-wav: --rules wants demo or standard, not fast\n");
}

// --interpolation changes how the standard rules read a module, each kind its own way, and never
// the built-in song, which always mixes as the demo does; an unknown kind is a usage error.
TEST(BruskWav, InterpolationKinds) {
    const std::string dir = test_support::scratch_path("") + "interpolation_";
    const ToolRun plain = run_brusk_wav("--replace --seconds 3 " + dir + "builtin.wav");
    ASSERT_EQ(plain.status, 0) << plain.err;
    write_bytes(dir + "one_note.xm", xm::write_xm(one_note_module(0)));
    std::vector<std::string> renders;
    for (const char* kind : {"nearest", "linear", "cubic", "sinc"}) {
        SCOPED_TRACE(kind);
        const ToolRun builtin = run_brusk_wav(std::string("--replace --interpolation ") + kind + " --seconds 3 " + dir + kind + ".wav");
        ASSERT_EQ(builtin.status, 0) << builtin.err;
        EXPECT_TRUE(test_support::read_file(dir + kind + ".wav") == test_support::read_file(dir + "builtin.wav"));
        const ToolRun module = run_brusk_wav(std::string("--replace --interpolation ") + kind + " --xm " + dir + "one_note.xm --seconds 1 " +
                                             dir + kind + "_module.wav");
        ASSERT_EQ(module.status, 0) << module.err;
        renders.push_back(test_support::read_file(dir + kind + "_module.wav"));
    }
    for (size_t i = 0; i < renders.size(); ++i)
        for (size_t j = i + 1; j < renders.size(); ++j) EXPECT_FALSE(renders[i] == renders[j]) << i << " " << j;

    const ToolRun bad = run_brusk_wav("--interpolation spline " + dir + "p.wav");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "brusk-wav: --interpolation wants nearest, linear, cubic or sinc, not spline\n");
}

TEST(BruskWav, SecondsGiveExactlyThatManyFrames) {
    const std::string dir = test_support::scratch_path("");  // a prefix no other test process uses
    const std::string xm_path = dir + "one_note_seconds.xm";
    const std::string wav_path = dir + "one_note_seconds.wav";
    write_bytes(xm_path, xm::write_xm(one_note_module(0)));
    const ToolRun run = run_brusk_wav("--xm " + xm_path + " --seconds 2.5 " + wav_path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_wav(wav_path).left.size(), 110250u);  // longer than one pass: the song loops on
}

TEST(BruskWav, BadFilesGetOneLineAndAFailure) {
    const std::string dir = test_support::scratch_path("");  // a prefix no other test process uses
    struct Case { std::string name; std::vector<uint8_t> bytes; };
    std::vector<uint8_t> truncated = xm::write_xm(one_note_module(0));
    truncated.resize(200);
    const std::vector<Case> cases = {
        {"not_xm.xm", {'h', 'e', 'l', 'l', 'o'}},
        {"truncated.xm", truncated},
        {"empty.xm", {}},
    };
    for (const Case& c : cases) {
        const std::string path = dir + c.name;
        write_bytes(path, c.bytes);
        const ToolRun run = run_brusk_wav("--xm " + path + " " + dir + "bad.wav");
        EXPECT_NE(run.status, 0) << c.name;
        EXPECT_NE(run.err.find(path + ": "), std::string::npos) << run.err;
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;  // exactly one line
    }
    // Paths that are no module file at all; /dev/zero is refused from its first bytes, not after
    // reading gigabytes of it.
    struct Path { std::string path, reason; };
    const std::vector<Path> paths = {
        {dir + "no_such_file.xm", "No such file or directory"},
        {test_support::binary_path("tests"), "is a directory"},
        {"/dev/zero", "not an XM module"},
    };
    for (const Path& p : paths) {
        const ToolRun run = run_brusk_wav("--xm " + p.path + " " + dir + "bad.wav");
        EXPECT_EQ(run.status, 1) << p.path;
        EXPECT_EQ(run.err, "brusk-wav: " + p.path + ": " + p.reason + "\n");
    }
    // Lengths that are no length: nothing is rendered, and no empty file looks like a success.
    for (const char* seconds : {"-1", "0", "0.00001", "nan", "1e9", "2x"}) {
        const ToolRun usage = run_brusk_wav(std::string("--seconds ") + seconds + " " + dir + "bad.wav");
        EXPECT_EQ(usage.status, 2) << seconds;
        EXPECT_NE(usage.err.find("--seconds wants"), std::string::npos) << seconds << ": " << usage.err;
    }
    EXPECT_EQ(run_brusk_wav("--seconds 0.0000114 " + dir + "one_frame.wav").status, 0) << "half a frame rounds to one";
    EXPECT_EQ(read_wav(dir + "one_frame.wav").left.size(), 1u);
}

// A disk that fills up (here a file-size limit, which fails the write the same way) leaves a WAV
// whose header counts exactly the frames it holds, and those are the render's first frames.
TEST(BruskWav, AFailedWriteLeavesAValidFileAndSaysWhy) {
    const std::string dir = test_support::scratch_path("");
    const std::string xm_path = dir + "full_disk.xm";
    write_bytes(xm_path, xm::write_xm(one_note_module(0)));
    ASSERT_EQ(run_brusk_wav("--xm " + xm_path + " --seconds 2 " + dir + "whole.wav").status, 0);
    const Wav whole = read_wav(dir + "whole.wav");
    // 100 blocks (of 512 or 1024 bytes, as the shell counts them): a size that is no whole
    // number of frames after the header.
    const std::string limited = "/bin/sh -c \"trap '' XFSZ; ulimit -f 100; exec " +
                                test_support::binary_path("tools/brusk-wav") + " --xm " + xm_path +
                                " --seconds 2 " + dir + "cut.wav\"";
    const std::string err_path = dir + "cut_stderr.txt";
    const int raw = std::system((limited + " >/dev/null 2>" + err_path + " </dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    const std::string err = test_support::read_file(err_path);
    EXPECT_EQ(err.rfind("brusk-wav: " + dir + "cut.wav: File too large (the file holds the first 0.", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    const Wav cut = read_wav(dir + "cut.wav");  // checks that the header agrees with the size
    EXPECT_TRUE(cut.left.size() == (51200u - 44u) / 4u || cut.left.size() == (102400u - 44u) / 4u) << cut.left.size();
    for (size_t i = 0; i < cut.left.size(); ++i) {
        ASSERT_EQ(cut.left[i], whole.left[i]) << "frame " << i;
        ASSERT_EQ(cut.right[i], whole.right[i]) << "frame " << i;
    }
}

// Starts brusk-wav in a child with stdout and stdin on /dev/null and stderr into `err_path`.
pid_t start_brusk_wav(const std::vector<std::string>& arguments, const std::string& err_path) {
    std::vector<std::string> argv{test_support::binary_path("tools/brusk-wav")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test_support::spawn(argv, {}, -1, err_path);
}

// Ctrl+C, SIGTERM and a closed terminal stop a render between blocks: the file is valid, holds
// the render's first frames, and the run ends non-zero, saying so.
TEST(BruskWav, ASignalStopsItWithAValidFile) {
    const std::string dir = test_support::scratch_path("");
    ASSERT_EQ(run_brusk_wav("--seconds 1 " + dir + "first_second.wav").status, 0);
    const Wav first = read_wav(dir + "first_second.wav");
    struct Case { int signal; const char* name; };
    for (const Case c : {Case{SIGINT, "SIGINT"}, Case{SIGTERM, "SIGTERM"}, Case{SIGHUP, "SIGHUP"}}) {
        const std::string wav_path = dir + "stopped_" + c.name + ".wav";
        const std::string err_path = dir + "stopped_" + c.name + ".txt";
        std::remove(wav_path.c_str());
        const pid_t pid = start_brusk_wav({"--seconds", "10800", wav_path}, err_path);
        // Three hours take far longer than this to render: wait until a second is on disk.
        struct stat info {};
        for (int i = 0; i < 6000 && (stat(wav_path.c_str(), &info) != 0 || info.st_size < 44 + 44100 * 4); ++i)
            usleep(10000);
        ASSERT_GE(info.st_size, 44 + 44100 * 4) << c.name << ": nothing was rendered";
        kill(pid, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << c.name << " killed it instead of stopping it";
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
        const std::string err = test_support::read_file(err_path);
        EXPECT_EQ(err.rfind(std::string("brusk-wav: stopped by ") + c.name + "; " + wav_path + " holds the first ", 0), 0u)
            << err;
        const Wav stopped = read_wav(wav_path);
        ASSERT_GE(stopped.left.size(), first.left.size());
        for (size_t i = 0; i < first.left.size(); ++i) {
            ASSERT_EQ(stopped.left[i], first.left[i]) << c.name << " frame " << i;
            ASSERT_EQ(stopped.right[i], first.right[i]) << c.name << " frame " << i;
        }
    }
}


// Waits (up to 10 s) until the process sleeps in the kernel waiting for the other end of a FIFO.
void wait_for_fifo_open(pid_t pid) {
    const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
    for (int i = 0; i < 1000; ++i) {
        if (test_support::read_file(wchan).find("partner") != std::string::npos) return;
        usleep(10000);
    }
}

// The edges a careless user finds: a missing value, a file far larger than any module, and a
// stop signal while a FIFO nobody writes (or reads) is being opened. Each ends with its one line.
TEST(BruskWav, EdgesEndWithTheirOneLineAndStatus) {
    const std::string dir = test_support::scratch_path("");
    const std::string fifo = dir + "edge.fifo";
    const std::string big = dir + "edge_big.xm";
    {
        // A sparse file just over the largest module that loads, starting like one: refused from
        // its size (the reason names it) rather than read first.
        std::ofstream f(big, std::ios::binary);
        f << "Extended Module: ";
    }
    ASSERT_EQ(truncate(big.c_str(), 2147483648LL), 0);
    struct Case {
        std::vector<std::string> arguments;
        int signal;  // sent once the tool waits on the FIFO; 0 for none
        int status;
        std::string first_line;
    };
    const std::vector<Case> cases = {
        {{"--xm"}, 0, 2, "brusk-wav: --xm needs a file"},
        {{dir + "x.wav", "--xm"}, 0, 2, "brusk-wav: --xm needs a file"},
        {{dir + "x.wav", "--seconds"}, 0, 2, "brusk-wav: --seconds needs a number of seconds"},
        {{"--xm", big, dir + "x.wav"}, 0, 1,
         "brusk-wav: " + big + ": file too large (2147483648 bytes; a module has at most 2147483647)"},
        {{"--xm", fifo, dir + "x.wav"}, SIGINT, 130, "brusk-wav: stopped by SIGINT before anything was written"},
        {{"--xm", fifo, dir + "x.wav"}, SIGTERM, 143, "brusk-wav: stopped by SIGTERM before anything was written"},
        {{"--seconds", "1", fifo}, SIGHUP, 129, "brusk-wav: stopped by SIGHUP before anything was written"},
        // A device as the output: it fails, and stays (a file whose header failed would go).
        {{"--seconds", "1", "/dev/full"}, 0, 1, "brusk-wav: /dev/full: No space left on device"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += a + " ";
        SCOPED_TRACE(shown);
        std::remove(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        const std::string err_path = dir + "edge_stderr.txt";
        const pid_t pid = start_brusk_wav(c.arguments, err_path);
        ASSERT_GT(pid, 0);
        if (c.signal) {
            wait_for_fifo_open(pid);
            kill(pid, c.signal);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        const std::string err = test_support::read_file(err_path);
        EXPECT_EQ(err.substr(0, err.find('\n')), c.first_line) << err;
        if (c.status != 2) {
            EXPECT_EQ(err.find('\n'), err.size() - 1) << "more than one line: " << err;
        }
    }
    std::remove(fifo.c_str());
    std::remove(big.c_str());
    struct stat device {};
    EXPECT_TRUE(stat("/dev/full", &device) == 0 && S_ISCHR(device.st_mode));
}

// kill -9 (or a power cut, which the kernel's own cache aside looks the same) gives the tool no
// chance to finish: the header it keeps up to date as it writes still makes the file a WAV, and
// it counts all but at most the last second of what is in it, frame for frame the render's.
TEST(BruskWav, AKilledRenderLeavesAWavCountingAllButTheLastSecond) {
    const std::string dir = test_support::scratch_path("");
    const std::string wav_path = dir + "killed.wav";
    std::remove(wav_path.c_str());
    const pid_t pid = start_brusk_wav({"--seconds", "10800", wav_path}, dir + "killed_stderr.txt");
    ASSERT_GT(pid, 0);
    // Three hours take far longer than this: wait until five seconds are on disk.
    struct stat info {};
    for (int i = 0; i < 6000 && (stat(wav_path.c_str(), &info) != 0 || info.st_size < 44 + 5 * 44100 * 4); ++i)
        usleep(10000);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string bytes = test_support::read_file(wav_path);
    ASSERT_GE(bytes.size(), 44u + 5 * 44100 * 4);
    ASSERT_NO_FATAL_FAILURE(test_support::expect_counts_all_but_last_second(bytes));
    const uint32_t counted = test_support::le32(bytes, 40);

    // What the header counts is the render's beginning.
    const size_t frames = counted / 4;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.9f", static_cast<double>(frames) / 44100.0);
    ASSERT_EQ(run_brusk_wav(std::string("--seconds ") + seconds + " " + dir + "killed_reference.wav").status, 0);
    const std::string reference = test_support::read_file(dir + "killed_reference.wav");
    ASSERT_EQ(reference.size(), 44 + static_cast<size_t>(counted));
    EXPECT_TRUE(bytes.compare(44, counted, reference, 44, counted) == 0);
}


// What brusk-wav's stderr and status were, for a run started with test_support::spawn.
ToolRun finish_run(pid_t pid, const std::string& err_path) {
    int status = 0;
    ToolRun run{-1, "", ""};
    if (pid > 0 && waitpid(pid, &status, 0) == pid) run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    run.err = test_support::read_file(err_path);
    return run;
}

#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer cannot run in a limited address space
// An address space far too small for the module read into it.
void limit_memory_to_256m() {
    const rlimit limit{256u << 20, 256u << 20};
    setrlimit(RLIMIT_AS, &limit);
}
#endif

// Every output the user names: what is theirs stays theirs unless --replace says otherwise, the
// module is never the output, and a name that cannot be written ends in one line and status 1,
// never an abort. A FIFO, /dev/null and a file given with --replace are written.
TEST(BruskWav, AnOutputIsWrittenOnlyWhereNothingOfTheUsersIsLost) {
    const std::string dir = test_support::scratch_path("outputs");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/folder");
    std::filesystem::create_directories(dir + "/read_only");
    chmod((dir + "/read_only").c_str(), 0555);
    chmod(dir.c_str(), 0755);
    const std::string tune = dir + "/tune.xm";
    write_bytes(tune, xm::write_xm(one_note_module(0)));
    std::ofstream(dir + "/song.mp3") << "the user's own song";
    std::ofstream(dir + "/old.wav") << "an older render";
    std::filesystem::create_symlink(tune, dir + "/link_to_tune.wav");
    std::filesystem::create_hard_link(tune, dir + "/hard_link_to_tune.wav");
    std::filesystem::create_symlink("loop.wav", dir + "/loop.wav");
    {
        // Larger than memory allows, starting like a module: read, it must fail as memory runs out.
        std::ofstream f(dir + "/huge.xm", std::ios::binary);
        f << "Extended Module: ";
    }
    ASSERT_EQ(truncate((dir + "/huge.xm").c_str(), 1LL << 30), 0);
    const std::string long_name = dir + "/" + std::string(300, 'x') + ".wav";

    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        int status;
        std::string line;       // all it says, on stderr (stdout is for the sound alone)
        std::string untouched;  // a file whose bytes must stay as they were, or ""
        void (*before_exec)() = nullptr;
    };
    const std::string e = "brusk-wav: ";
    const std::vector<Case> cases = {
        {"the module as the only argument", {tune}, 1,
         e + tune + " is an XM module, and would be written over; to render it: brusk-wav --xm " + tune + " " + dir +
             "/tune.wav",
         tune},
        {"the module as its own output", {"--xm", tune, tune}, 1, e + tune + ": is the file being read; name another output",
         tune},
        {"the module as its own output, --replace", {"--xm", tune, "--replace", tune}, 1,
         e + tune + ": is the file being read; name another output", tune},
        {"a link to the module", {"--xm", tune, "--replace", dir + "/link_to_tune.wav"}, 1,
         e + dir + "/link_to_tune.wav: is the file being read; name another output", tune},
        {"a hard link to the module", {"--xm", tune, "--replace", dir + "/hard_link_to_tune.wav"}, 1,
         e + dir + "/hard_link_to_tune.wav: is the file being read; name another output", tune},
        {"an existing file of another kind", {"--seconds", "0.1", dir + "/song.mp3"}, 1,
         e + dir + "/song.mp3 exists; --replace replaces it", dir + "/song.mp3"},
        {"an existing WAV", {"--seconds", "0.1", dir + "/old.wav"}, 1, e + dir + "/old.wav exists; --replace replaces it",
         dir + "/old.wav"},
        {"an existing WAV, --replace", {"--seconds", "0.1", "--replace", dir + "/old.wav"}, 0,
         "brusk-wav: wrote 0.10 s (4410 frames) to " + dir + "/old.wav", ""},
        {"a directory", {"--seconds", "0.1", "--replace", dir + "/folder"}, 1, e + dir + "/folder: is a directory", ""},
        {"/dev/null", {"--seconds", "0.1", "/dev/null"}, 0, "brusk-wav: wrote 0.10 s (4410 frames) to /dev/null", ""},
        {"a read-only folder", {"--seconds", "0.1", dir + "/read_only/x.wav"}, 1,
         e + dir + "/read_only/x.wav: cannot write into " + dir + "/read_only: Permission denied", "", test_support::as_ordinary_user},
        {"a missing folder", {"--seconds", "0.1", dir + "/missing/x.wav"}, 1,
         e + dir + "/missing/x.wav: its folder does not exist", ""},
        {"a loop of links", {"--seconds", "0.1", dir + "/loop.wav"}, 1,
         e + dir + "/loop.wav: Too many levels of symbolic links", ""},
        {"a name of 300 characters", {"--seconds", "0.1", long_name}, 1, e + long_name + ": File name too long", ""},
#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer cannot run in a limited address space
        {"a module larger than the memory", {"--xm", dir + "/huge.xm", dir + "/huge.wav"}, 1, e + "out of memory", "",
         limit_memory_to_256m},
#endif
    };
    const bool ordinary_user = test_support::ordinary_user_can_run(test_support::binary_path("tools/brusk-wav"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before_exec == test_support::as_ordinary_user && !ordinary_user) {
            std::printf("skipped \"%s\": an ordinary user cannot reach the build tree\n", c.name.c_str());
            continue;
        }
        const std::string before = c.untouched.empty() ? "" : test_support::read_file(c.untouched);
        std::vector<std::string> argv{test_support::binary_path("tools/brusk-wav")};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const std::string err_path = dir + "/stderr.txt", out_path = dir + "/stdout.txt";
        // The child keeps the test's standard output, pointed at a file for the while.
        const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int own_stdout = dup(STDOUT_FILENO);
        std::fflush(stdout);
        dup2(out_fd, STDOUT_FILENO);
        const pid_t pid = test_support::spawn(argv, {}, STDOUT_FILENO, err_path, c.before_exec);
        dup2(own_stdout, STDOUT_FILENO);
        close(own_stdout);
        close(out_fd);
        ToolRun run = finish_run(pid, err_path);
        run.out = test_support::read_file(out_path);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err, c.line + "\n");
        EXPECT_EQ(run.out, "");
        if (c.status == 0 && c.arguments.back() != "/dev/null") {
            EXPECT_EQ(read_wav(c.arguments.back()).left.size(), 4410u);
        }
        if (!c.untouched.empty()) {
            EXPECT_TRUE(test_support::read_file(c.untouched) == before) << c.untouched << " changed";
        }
    }
    std::filesystem::remove_all(dir);
}

// A FIFO is written as a stream, the reader getting the whole file, with a header of unknown
// length (the header's first sizes cannot be gone back to) that readers read to the end.
TEST(BruskWav, AFifoGetsTheWholeWav) {
    const std::string fifo = test_support::scratch_path("output.fifo");
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string err_path = test_support::scratch_path("fifo_stderr.txt");
    const pid_t pid = start_brusk_wav({"--seconds", "1", fifo}, err_path);
    std::string got;
    {
        std::ifstream reader(fifo, std::ios::binary);
        got.assign(std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>());
    }
    const ToolRun run = finish_run(pid, err_path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "brusk-wav: wrote 1.00 s (44100 frames) to " + fifo + "\n");
    ASSERT_EQ(got.size(), 44u + 44100u * 4);
    EXPECT_EQ(test_support::le32(got, 4), 0xFFFFFFFFu);
    EXPECT_EQ(test_support::le32(got, 40), 0xFFFFFFFFu);
    struct stat info {};
    EXPECT_TRUE(stat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
    std::remove(fifo.c_str());
}

// Waits (up to 60 s) until `path` holds at least `bytes`.
bool wait_for_bytes(const std::string& path, off_t bytes) {
    struct stat info {};
    for (int i = 0; i < 6000; ++i) {
        if (stat(path.c_str(), &info) == 0 && info.st_size >= bytes) return true;
        usleep(10000);
    }
    return false;
}

// A second brusk-wav on a file one is writing is refused at once, even with --replace, and the
// first one's file comes out whole.
TEST(BruskWav, ASecondWriterOfTheSameFileIsRefused) {
    const std::string dir = test_support::scratch_path("");
    const std::string wav_path = dir + "two_writers.wav";
    std::remove(wav_path.c_str());
    const pid_t first = start_brusk_wav({"--seconds", "10800", wav_path}, dir + "first_writer.txt");
    ASSERT_TRUE(wait_for_bytes(wav_path, 44 + 44100 * 4));
    // The name is new to both: the second is told the truth, not that the file merely exists.
    for (const char* replace : {"--replace ", ""}) {
        const ToolRun second = run_brusk_wav(std::string("--seconds 1 ") + replace + wav_path);
        EXPECT_EQ(second.status, 1) << replace;
        EXPECT_EQ(second.err, "brusk-wav: " + wav_path + ": another brusk-wav is writing this file\n") << replace;
    }
    kill(first, SIGINT);
    EXPECT_EQ(finish_run(first, dir + "first_writer.txt").status, 130);
    // The first writer's frames from the start: the second wrote nothing into them.
    ASSERT_EQ(run_brusk_wav("--seconds 1 " + dir + "two_writers_reference.wav").status, 0);
    const Wav whole = read_wav(wav_path), reference = read_wav(dir + "two_writers_reference.wav");
    ASSERT_GE(whole.left.size(), reference.left.size());
    EXPECT_TRUE(std::equal(reference.left.begin(), reference.left.end(), whole.left.begin()));
    std::remove(wav_path.c_str());
}

// A file removed (with its folder) while it is written is no success: the tool says it is lost.
TEST(BruskWav, AFileRemovedWhileWrittenIsNoSuccess) {
    const std::string dir = test_support::scratch_path("removed_folder");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string wav_path = dir + "/x.wav";
    const std::string err_path = test_support::scratch_path("removed_stderr.txt");
    const pid_t pid = start_brusk_wav({"--seconds", "600", wav_path}, err_path);
    ASSERT_TRUE(wait_for_bytes(wav_path, 44 + 44100 * 4));
    std::filesystem::remove_all(dir);
    const ToolRun run = finish_run(pid, err_path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "brusk-wav: " + wav_path +
                           " was removed while it was written (No such file or directory); what was written is lost\n");
}


// The first second of the song as brusk-wav writes it to a file: the reference the streams
// below are compared with.
std::string first_second(const std::string& dir) {
    const std::string path = dir + "first_second_reference.wav";
    if (!std::filesystem::exists(path)) {
        EXPECT_EQ(run_brusk_wav("--seconds 1 " + path).status, 0);
    }
    return test_support::read_file(path);
}

// `-` is standard output, whatever it is: a file (the header then counts the sound), a pipe or
// a file appended to (a stream: a header of unknown length). Standard output carries the WAV and
// nothing else; what the tool says is on stderr. /dev/stdout with --replace is the same file.
TEST(BruskWav, StandardOutputCarriesTheWavAlone) {
    const std::string dir = test_support::scratch_path("");
    const std::string reference = first_second(dir);
    const std::string tool = test_support::binary_path("tools/brusk-wav");
    const std::string out = dir + "stdout.wav", err = dir + "stdout_err.txt";
    struct Case {
        std::string name;
        std::string command;  // run by sh; writes `out`
        std::string before;   // what `out` held before, kept in front of the WAV
        bool stream;          // a header of unknown length
        std::string shown;    // the name the line says it wrote to
    };
    const std::vector<Case> cases = {
        {"a file", tool + " --seconds 1 - >" + out, "", false, "standard output"},
        {"a pipe", tool + " --seconds 1 - | cat >" + out, "", true, "standard output"},
        {"a file appended to", tool + " --seconds 1 - >>" + out, "earlier bytes", true, "standard output"},
        {"/dev/stdout, --replace", tool + " --seconds 1 --replace /dev/stdout >" + out, "", false, "/dev/stdout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(out, std::ios::binary) << c.before;
        const int raw = std::system(("(" + c.command + ") 2>" + err + " </dev/null").c_str());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0);
        EXPECT_EQ(test_support::read_file(err), "brusk-wav: wrote 1.00 s (44100 frames) to " + c.shown + "\n");
        const std::string got = test_support::read_file(out);
        ASSERT_EQ(got.size(), c.before.size() + reference.size());
        EXPECT_EQ(got.substr(0, c.before.size()), c.before);
        const std::string wav = got.substr(c.before.size());
        if (c.stream) {
            EXPECT_EQ(wav.substr(0, 4), "RIFF");
            EXPECT_EQ(test_support::le32(wav, 4), 0xFFFFFFFFu);
            EXPECT_EQ(test_support::le32(wav, 40), 0xFFFFFFFFu);
            EXPECT_TRUE(wav.compare(8, 32, reference, 8, 32) == 0) << "the format differs";
            EXPECT_TRUE(wav.compare(44, std::string::npos, reference, 44, std::string::npos) == 0);
        } else {
            EXPECT_TRUE(wav == reference);
        }
    }
    std::remove(out.c_str());
}

// A reader that stops reading (`| head -c`, a player closed) ends the render with one line and
// status 1, where a pipe's signal would end it without a word.
TEST(BruskWav, AReaderThatGoesAwayIsSaidInOneLine) {
    const std::string dir = test_support::scratch_path("");
    const std::string fifo = dir + "closed_reader.fifo";
    const std::string err_path = dir + "closed_reader_err.txt";
    for (const bool through_fifo : {false, true}) {
        SCOPED_TRACE(through_fifo ? "a FIFO" : "standard output");
        int reader = -1;
        pid_t pid = -1;
        if (through_fifo) {
            std::remove(fifo.c_str());
            ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
            pid = start_brusk_wav({"--seconds", "600", fifo}, err_path);
            reader = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        } else {
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            std::vector<std::string> argv{test_support::binary_path("tools/brusk-wav"), "--seconds", "600", "-"};
            pid = test_support::spawn(argv, {}, ends[1], err_path);
            close(ends[1]);
            reader = ends[0];
        }
        ASSERT_GE(reader, 0);
        char head[1000];
        size_t got = 0;
        while (got < sizeof head) {
            const ssize_t n = read(reader, head + got, sizeof head - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        EXPECT_EQ(got, sizeof head);
        close(reader);
        const ToolRun run = finish_run(pid, err_path);
        EXPECT_EQ(run.status, 1);
        const std::string name = through_fifo ? fifo : "standard output";
        EXPECT_EQ(run.err.rfind("brusk-wav: " + name + ": the reader stopped reading after ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
    std::remove(fifo.c_str());
}

void limit_files_to_100k() {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    const rlimit limit{100 * 1024, 100 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// --replace keeps the old file until the new one is whole: the new one is written beside it,
// under a hidden name, and moved over it at the end. Stopped (Ctrl+C, a full disk), the old file
// is as it was and nothing is left beside it; killed outright, the old file is as it was and the
// hidden one beside it is a WAV counting all but its last second.
TEST(BruskWav, ReplaceKeepsTheOldFileUntilTheNewOneIsWhole) {
    const std::string dir = test_support::scratch_path("replace_beside");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string old = dir + "/old.wav";
    const std::string mine = "an older render, dear to its owner";
    struct Case {
        std::string name;
        int signal;  // sent once a second of the new file is written; 0: none
        void (*before_exec)();
        int status;
        std::string line;  // "" when the tool gets no chance to say anything
    };
    const std::vector<Case> cases = {
        {"Ctrl+C", SIGINT, nullptr, 130, "brusk-wav: stopped by SIGINT; " + old + " is as it was"},
        {"SIGTERM", SIGTERM, nullptr, 143, "brusk-wav: stopped by SIGTERM; " + old + " is as it was"},
        {"a full disk", 0, limit_files_to_100k, 1, "brusk-wav: " + old + ": File too large; " + old + " is as it was"},
        {"kill -9", SIGKILL, nullptr, 1009, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(old, std::ios::binary) << mine;
        chmod(old.c_str(), 0640);
        std::vector<std::string> argv{test_support::binary_path("tools/brusk-wav"), "--seconds", "10800", "--replace",
                                      old};
        const std::string err_path = test_support::scratch_path("replace_beside_err.txt");
        const pid_t pid = test_support::spawn(argv, {}, -1, err_path, c.before_exec);
        ASSERT_GT(pid, 0);
        const std::string part = dir + "/." + std::to_string(pid) + ".part-old.wav";
        if (c.signal) {
            ASSERT_TRUE(wait_for_bytes(part, 44 + 44100 * 4 * 2));
            EXPECT_EQ(test_support::read_file(old), mine) << "emptied before the new file was whole";
            kill(pid, c.signal);
        }
        const ToolRun run = finish_run(pid, err_path);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (!c.line.empty()) {
            EXPECT_EQ(run.err, c.line + "\n");
        }
        EXPECT_EQ(test_support::read_file(old), mine);
        if (c.signal == SIGKILL) {
            test_support::expect_counts_all_but_last_second(test_support::read_file(part));
            std::remove(part.c_str());
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"old.wav"});
    }
    // Whole, it takes the old file's place, with its permissions; a link to it stays a link.
    std::filesystem::create_symlink("old.wav", dir + "/link.wav");
    const ToolRun run = run_brusk_wav("--seconds 1 --replace " + dir + "/link.wav");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.wav"));
    EXPECT_EQ(read_wav(old).left.size(), 44100u);
    struct stat info {};
    ASSERT_EQ(stat(old.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    std::filesystem::remove_all(dir);
}

// A file renamed (`mv`) while it is written is whole under its new name: the tool says where it
// is, and, since the name asked for holds nothing, ends with status 1.
TEST(BruskWav, AFileRenamedWhileWrittenIsSaidWhereItIs) {
    const std::string dir = test_support::scratch_path("renamed_folder");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string wav_path = dir + "/x.wav", moved = dir + "/y.wav";
    const std::string err_path = test_support::scratch_path("renamed_stderr.txt");
    const pid_t pid = start_brusk_wav({"--seconds", "600", wav_path}, err_path);
    ASSERT_TRUE(wait_for_bytes(wav_path, 44 + 44100 * 4));
    ASSERT_EQ(rename(wav_path.c_str(), moved.c_str()), 0);
    const ToolRun run = finish_run(pid, err_path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "brusk-wav: " + wav_path + " was renamed to " + moved +
                           " while it was written; all that was written is there\n");
    EXPECT_EQ(read_wav(moved).left.size(), 600u * 44100);
    std::filesystem::remove_all(dir);
}

}  // namespace
