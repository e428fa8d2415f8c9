// Runs the real brusk-capture and checks what it writes against the song as the offline mixer
// renders it: the sound byte for byte, and the position every frame shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "music/file_access.h"
#include "music/mixer.h"
#include "music/playback.h"
#include "music/song.h"
#include "tests/support/fingerprint.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/wav_file.h"
#include "tools/png_file.h"

namespace {

constexpr int W = 640;
constexpr int H = 480;
constexpr int BLOCK = 884;  // frames per block at 44100 Hz

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Mesa's driver leaks at unload without symbols to name it by, so a sanitizer build of a tool
// that opens a GL context runs with leak detection off (every other check stays on).
const std::string NO_LEAK_CHECKS = "ASAN_OPTIONS=detect_leaks=0 ";

ToolRun run_tool(const std::string& tool, const std::string& arguments) {
    const std::string out_path = test_support::scratch_path("tool_stdout.txt");
    const std::string err_path = test_support::scratch_path("tool_stderr.txt");
    const std::string command = NO_LEAK_CHECKS + test_support::binary_path("tools/" + tool) + " " + arguments + " >" + out_path +
                                " 2>" + err_path + " </dev/null";
    const int raw = std::system(command.c_str());
    ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test_support::read_file(out_path),
                test_support::read_file(err_path)};
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return run;
}

// A fresh output directory for one capture, removed again with the object.
struct ScratchDir {
    std::string path;
    explicit ScratchDir(const std::string& name) : path(test_support::scratch_path(name)) {
        std::filesystem::remove_all(path);
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    std::string frame(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%06d.png", n);
        return path + name;
    }
};

// The sample bytes of a 44100 Hz 16-bit stereo WAV, after checking that its header is whole.
std::string wav_data(const std::string& path) {
    SCOPED_TRACE(path);
    return test_support::wav_data(test_support::read_file(path));
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top row first
    const uint8_t* at(int x, int y_from_top) const {
        return &rgb[(static_cast<size_t>(y_from_top) * width + x) * 3];
    }
};

Image read_image(const std::string& path) {
    Image image;
    EXPECT_TRUE(tools::read_png_rgb(path, &image.width, &image.height, &image.rgb)) << tools::png_file_error();
    return image;
}

std::vector<uint8_t> read_frame(const std::string& path) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(tools::read_png_rgb(path, &w, &h, &rgb)) << tools::png_file_error();
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
    if (rgb.size() != static_cast<size_t>(W) * H * 3) rgb.assign(static_cast<size_t>(W) * H * 3, 0);
    return rgb;
}

// Output frame at which video frame n starts, for a rate of num / den frames per second.
int64_t audio_frame(int64_t n, int64_t num, int64_t den) { return n * 44100 * den / num; }

// What playback reports heard during each block of the song from its start: the position the
// offline mixer reached at the block's end, with no device, ring or poll involved.
const std::vector<music::BlockInfo>& heard_positions() {
    static std::vector<music::BlockInfo> positions;
    if (!positions.empty()) return positions;
    music::install_memory_callbacks();
    music::Song* song = music::load_song("");
    if (!song || !music::play_offline(song, 44100)) return positions;
    for (int b = 0; b < 40 * 44100 / BLOCK; ++b) {
        const int32_t index = music::fill_index;
        music::fill_block();
        positions.push_back(music::block_info[index]);
    }
    music::stop_offline();
    music::free_song(song);
    return positions;
}

// The first block heard at (order, row): its start in seconds.
double time_of(int order, int row) {
    const auto& heard = heard_positions();
    for (size_t b = 0; b < heard.size(); ++b)
        if (heard[b].order == order && heard[b].row == row) return static_cast<double>(b) * BLOCK / 44100.0;
    ADD_FAILURE() << "order " << order << " row " << row << " is not in the first 40 seconds";
    return 0;
}

struct LogLine {
    int frame, order, row;
    std::string scene;
};

std::vector<LogLine> read_log(const std::string& path) {
    std::istringstream in(test_support::read_file(path));
    std::vector<LogLine> lines;
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream fields(text);
        LogLine line{};
        double time = 0;
        fields >> line.frame >> time >> line.order >> line.row >> line.scene;
        lines.push_back(line);
    }
    return lines;
}

std::string scene_of_order(int order) {
    if (order <= 4) return "credits";
    if (order <= 9 || (order >= 15 && order <= 19)) return "metaballs";
    if (order <= 14) return "ribbons";
    return "fountain";
}

TEST(Capture, TheSameCommandGivesTheSameBytes) {
    ScratchDir a("capture_same_a"), b("capture_same_b");
    for (const ScratchDir* dir : {&a, &b}) {
        const ToolRun run = run_tool("brusk-capture", "--out " + dir->path + " --seconds 1");
        ASSERT_EQ(run.status, 0) << run.err;
        // No progress line off a terminal: the one line said at the end, on stderr.
        EXPECT_EQ(run.err.rfind("brusk-capture: 60 frames of 640x480 ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(std::filesystem::exists(a.frame(59)));
    EXPECT_FALSE(std::filesystem::exists(a.frame(60)));
    for (int n = 0; n < 60; ++n) {
        const std::string first = test_support::read_file(a.frame(n));
        ASSERT_FALSE(first.empty()) << n;
        EXPECT_TRUE(first == test_support::read_file(b.frame(n))) << "frame " << n;
    }
    const std::string sound = test_support::read_file(a.path + "/audio.wav");
    EXPECT_EQ(sound.size(), 44u + 44100u * 4);
    EXPECT_TRUE(sound == test_support::read_file(b.path + "/audio.wav"));
}

// The virtual device plays the ring from the moment playback starts it, and the capture's clock
// starts there too, so the WAV has no leading silence: it is the song from its first frame, cut
// to the span of the frames saved. Spans cross the ring's end (2.0045 s), start between
// blocks, and one rate moves the clock by several blocks per frame.
TEST(Capture, SoundIsTheSongAsTheOfflineRendererMixesIt) {
    struct Case {
        const char* fps;
        int64_t num, den;
        double from, seconds;
        int64_t first, end;  // frames saved: [first, end)
    };
    const Case cases[] = {
        {"60", 60, 1, 0, 1, 0, 60},
        {"60000/1001", 60000, 1001, 1.9, 0.3, 114, 132},
        {"7", 7, 1, 0, 3, 0, 21},
    };
    const std::string reference_path = test_support::scratch_path("capture_reference.wav");
    const ToolRun render = run_tool("brusk-wav", "--seconds 3.1 " + reference_path);
    ASSERT_EQ(render.status, 0) << render.err;
    const std::string reference = wav_data(reference_path);
    std::remove(reference_path.c_str());
    ASSERT_EQ(reference.size(), 136710u * 4);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        ScratchDir dir("capture_sound");
        std::ostringstream args;
        args << "--out " << dir.path << " --fps " << c.fps << " --from " << c.from << " --seconds " << c.seconds;
        const ToolRun run = run_tool("brusk-capture", args.str());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(std::filesystem::exists(dir.frame(static_cast<int>(c.end - c.first - 1))));
        EXPECT_FALSE(std::filesystem::exists(dir.frame(static_cast<int>(c.end - c.first))));
        const std::string sound = wav_data(dir.path + "/audio.wav");
        const int64_t begin = audio_frame(c.first, c.num, c.den);
        const int64_t end = audio_frame(c.end, c.num, c.den);
        ASSERT_EQ(sound.size(), static_cast<size_t>(end - begin) * 4);
        EXPECT_TRUE(sound == reference.substr(static_cast<size_t>(begin) * 4, sound.size()));
    }
}

// Rows of text space (origin at the bottom) where a credit line's glyphs sit, and a column span
// that belongs to that line alone.
struct CreditBox {
    int x0, x1, y;
    int first_row;  // the row of order 3 from which it shows
};
constexpr CreditBox CREDIT_BOXES[] = {
    {10, 222, 160, 0}, {10, 90, 140, 12}, {102, 202, 140, 16}, {10, 80, 120, 48},
    {92, 252, 120, 52}, {10, 110, 100, 56}, {122, 422, 100, 60},
};

// Pixels the additive text has lifted to near white inside the middle of a line's cell: the
// background, the sprites and the grain only ever darken a grey-green well below that.
int lit_pixels(const std::vector<uint8_t>& rgb, const CreditBox& box) {
    int lit = 0;
    for (int y = box.y + 8; y < box.y + 24; ++y)
        for (int x = box.x0; x < box.x1; ++x) {
            const uint8_t* p = &rgb[(static_cast<size_t>(H - 1 - y) * W + x) * 3];
            lit += p[0] >= 240 && p[1] >= 240 && p[2] >= 240;
        }
    return lit;
}

// A capture that starts in order 3 shows, on every frame, exactly the credit lines the row
// heard at that frame's time has reached, and order 4 shows them all.
TEST(Capture, FramesInOrderThreeShowTheCreditLinesOfTheirRow) {
    // Starts on a frame, at a time the command line spells exactly.
    const int64_t first = static_cast<int64_t>(std::ceil(time_of(3, 4) * 8));
    const double start = static_cast<double>(first) / 8;
    const double stop = time_of(4, 2);
    ScratchDir dir("capture_credits");
    std::ostringstream args;
    args << "--out " << dir.path << " --fps 8 --from " << start << " --seconds " << stop - start;
    const ToolRun run = run_tool("brusk-capture", args.str());
    ASSERT_EQ(run.status, 0) << run.err;

    const auto& heard = heard_positions();
    int checked = 0;
    for (int64_t n = first;; ++n) {
        const std::string path = dir.frame(static_cast<int>(n - first));
        if (!std::filesystem::exists(path)) break;
        const music::BlockInfo at = heard[static_cast<size_t>(audio_frame(n, 8, 1) / BLOCK)];
        SCOPED_TRACE("frame " + std::to_string(n) + " order " + std::to_string(at.order) + " row " +
                     std::to_string(at.row));
        const std::vector<uint8_t> rgb = read_frame(path);
        for (const CreditBox& box : CREDIT_BOXES) {
            const bool due = at.order == 4 || (at.order == 3 && at.row >= box.first_row);
            if (due)
                EXPECT_GT(lit_pixels(rgb, box), 20) << "line at " << box.x0 << "," << box.y;
            else
                EXPECT_EQ(lit_pixels(rgb, box), 0) << "line at " << box.x0 << "," << box.y;
        }
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

// Every frame shows the scene of the order heard at its time: checked against the offline
// mixer's positions across the boundary from the credits to the metaballs (later boundaries
// work the same way and would only cost more frames drawn before them).
TEST(Capture, EachFrameShowsTheSceneOfThePositionHeardAtItsTime) {
    // Five frames a second for a second around the boundary, from a frame's exact time.
    const int64_t first = std::llround((time_of(5, 0) - 0.5) * 5);
    ScratchDir dir("capture_scenes");
    std::ostringstream args;
    args << "--out " << dir.path << " --fps 5 --log --from " << static_cast<double>(first) / 5 << " --seconds 1";
    const ToolRun run = run_tool("brusk-capture", args.str());
    ASSERT_EQ(run.status, 0) << run.err;

    const std::vector<LogLine> log = read_log(dir.path + "/frames.txt");
    ASSERT_EQ(log.size(), 5u);
    int credits = 0, metaballs = 0;
    for (const LogLine& line : log) {
        const int64_t n = first + line.frame;
        const music::BlockInfo at = heard_positions()[static_cast<size_t>(audio_frame(n, 5, 1) / BLOCK)];
        EXPECT_EQ(line.order, at.order) << "frame " << n;
        EXPECT_EQ(line.row, at.row) << "frame " << n;
        EXPECT_EQ(line.scene, scene_of_order(at.order)) << "frame " << n;
        credits += line.scene == "credits";
        metaballs += line.scene == "metaballs";

        // Order 4 prints every credit line; the metaballs print none.
        const std::vector<uint8_t> rgb = read_frame(dir.frame(line.frame));
        int lit = 0;
        for (const CreditBox& box : CREDIT_BOXES) lit += lit_pixels(rgb, box) > 20;
        EXPECT_EQ(lit, line.scene == "credits" ? 7 : 0) << "frame " << n;
    }
    EXPECT_EQ(credits + metaballs, 5);
    EXPECT_GE(credits, 2);
    EXPECT_GE(metaballs, 2);
}

// The decoded pixels of default-size frames, pinned when the capture drew at one size only and
// wrote its PNGs through one encoder: a whole pass at 1 fps (every scene and every visit, from the
// log's scene column) and the first second at 60 fps. Faster encoding may change the files' bytes,
// never these.
TEST(Capture, DefaultSizeFramesShowTheSamePixels) {
    struct Case {
        const char* arguments;
        std::vector<std::pair<std::string, uint64_t>> visits;  // scene and fingerprint of its frames
    };
    const Case cases[] = {
        {"--fps 1 --pass",
         {{"credits", 0x3d075352ffe05c8bull},
          {"metaballs", 0x83b573274c6d94faull},
          {"ribbons", 0xf4a0469c9545a7d9ull},
          {"metaballs", 0x4bf5596a409092d6ull},
          {"fountain", 0xcc0655e1d4907c39ull}}},
        {"--fps 60 --seconds 1", {{"credits", 0x33b88a267ed96a3aull}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ScratchDir dir("capture_pinned");
        const ToolRun run = run_tool("brusk-capture", "--out " + dir.path + " --log " + c.arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::pair<std::string, test_support::Fingerprint>> visits;
        for (const LogLine& line : read_log(dir.path + "/frames.txt")) {
            if (visits.empty() || visits.back().first != line.scene) visits.push_back({line.scene, {}});
            const std::vector<uint8_t> rgb = read_frame(dir.frame(line.frame));
            visits.back().second.add(rgb.data(), rgb.size());
        }
        ASSERT_EQ(visits.size(), c.visits.size());
        for (size_t v = 0; v < visits.size(); ++v) {
            EXPECT_EQ(visits[v].first, c.visits[v].first) << "visit " << v;
            EXPECT_EQ(visits[v].second.value, c.visits[v].second)
                << "visit " << v << " (" << visits[v].first << "): 0x" << std::hex << visits[v].second.value;
        }
    }
}

// Frames of other sizes: a 4:3 size scales the whole picture; any other shape shows the 4:3
// picture as large as fits, centred, with black bars: every pixel beyond the picture is black.
TEST(Capture, OtherSizesScaleThePictureAndCentreItBetweenBlackBars) {
    struct Case {
        const char* size;
        int width, height;
        int x, y, picture_width, picture_height;  // y from the top
    };
    const Case cases[] = {
        {"1280x960", 1280, 960, 0, 0, 1280, 960},   {"1280x720", 1280, 720, 160, 0, 960, 720},
        {"1920x1080", 1920, 1080, 240, 0, 1440, 1080}, {"640x640", 640, 640, 0, 80, 640, 480},
        {"135x100", 135, 100, 1, 0, 133, 100},      {"102x100", 102, 100, 0, 12, 102, 76},
        {"106x100", 106, 100, 0, 10, 106, 80},      {"640x481", 640, 481, 0, 1, 640, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ScratchDir dir("capture_size");
        // The show fades in from black: its second second is the first with a picture.
        const ToolRun run = run_tool("brusk-capture", "--out " + dir.path + " --fps 1 --from 1 --seconds 1 --size " + c.size);
        ASSERT_EQ(run.status, 0) << run.err;
        const Image image = read_image(dir.frame(0));
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        int lit_outside = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const uint8_t* p = image.at(x, y);
                const bool inside = x >= c.x && x < c.x + c.picture_width && y >= c.y && y < c.y + c.picture_height;
                if (!inside) lit_outside += p[0] != 0 || p[1] != 0 || p[2] != 0;
            }
        EXPECT_EQ(lit_outside, 0);
        // Between the show's own letterbox bars the picture reaches its first and last columns:
        // there the gradient shows, but where a sprite covers it.
        for (const int x : {c.x, c.x + c.picture_width - 1}) {
            int rows = 0, lit = 0;
            for (int y = c.y + c.picture_height / 4; y < c.y + c.picture_height * 3 / 4; ++y, ++rows)
                lit += image.at(x, y)[1] > 40;
            EXPECT_GT(lit, rows * 3 / 4) << "column " << x;
        }
    }
}

// The average of each factor x factor block, rounded to nearest with ties to even.
std::vector<uint8_t> averaged_down(const Image& image, int factor) {
    const int w = image.width / factor, h = image.height / factor;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
    const int d = factor * factor;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int j = 0; j < factor; ++j)
                    for (int i = 0; i < factor; ++i) sum += image.at(x * factor + i, y * factor + j)[c];
                const double exact = static_cast<double>(sum) / d;
                out[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(std::nearbyint(exact));
            }
    return out;
}

// --supersample N draws at N times the size, exactly as --size would, and averages it down;
// a 4:3 picture at twice the size, averaged down, is the default frame but for the edges the
// larger drawing resolves finer.
TEST(Capture, SupersampledFramesAreTheLargerDrawingAveragedDown) {
    ScratchDir large("capture_large"), smooth("capture_smooth"), plain("capture_plain");
    const std::string span = " --fps 2 --from 20 --seconds 0.5";  // the metaballs and their wire cube
    ASSERT_EQ(run_tool("brusk-capture", "--out " + large.path + span + " --size 1280x720").status, 0);
    ASSERT_EQ(run_tool("brusk-capture", "--out " + smooth.path + span + " --size 640x360 --supersample 2").status, 0);
    ASSERT_EQ(run_tool("brusk-capture", "--out " + plain.path + span + " --size 640x360").status, 0);
    const Image drawn = read_image(large.frame(0));
    const Image averaged = read_image(smooth.frame(0));
    const Image direct = read_image(plain.frame(0));
    ASSERT_EQ(averaged.width, 640);
    ASSERT_EQ(averaged.height, 360);
    EXPECT_TRUE(averaged_down(drawn, 2) == averaged.rgb);
    // Smoothing shows: the averaged frame has in-between shades where the direct one has a step.
    size_t differ = 0;
    for (size_t i = 0; i < direct.rgb.size(); ++i) differ += direct.rgb[i] != averaged.rgb[i];
    EXPECT_GT(differ, direct.rgb.size() / 100);
}

// Lines keep their width in pixels of the 640 x 480 picture: drawn at twice the size, the
// ribbons' lines are twice as wide, so the pixels their colour tints grow four times (twice as
// long, twice as wide); lines of the same width would tint only twice as many.
int tinted_pixels(const Image& image) {
    int tinted = 0;
    for (size_t i = 0; i < image.rgb.size(); i += 3) tinted += image.rgb[i] > image.rgb[i + 1] + 8;
    return tinted;
}

TEST(Capture, LinesGrowWithThePicture) {
    ScratchDir single("capture_lines_1"), twice("capture_lines_2");
    const std::string span = " --fps 4 --from 72 --seconds 0.25";  // the ribbons
    ASSERT_EQ(run_tool("brusk-capture", "--out " + single.path + span).status, 0);
    ASSERT_EQ(run_tool("brusk-capture", "--out " + twice.path + span + " --size 1280x960").status, 0);
    const int at_single = tinted_pixels(read_image(single.frame(0)));
    const int at_twice = tinted_pixels(read_image(twice.frame(0)));
    ASSERT_GT(at_single, 1000);
    const double growth = static_cast<double>(at_twice) / at_single;
    EXPECT_GT(growth, 3.5) << at_single << " tinted pixels at 640x480, " << at_twice << " at 1280x960";
    EXPECT_LT(growth, 4.6) << at_single << " tinted pixels at 640x480, " << at_twice << " at 1280x960";
}

TEST(Capture, BadArgumentsAreRefusedWithAReason) {
    struct Case {
        const char* arguments;
        const char* reason;
    };
    const Case cases[] = {
        {"", "--out DIR or --ffmpeg FILE is required"},
        {"--seconds 1", "--out DIR or --ffmpeg FILE is required"},
        {"--ffmpeg x.mp4 --log", "--log needs --out DIR"},
        {"--out", "--out needs a value"},
        {"--out x --fps", "--fps needs a value"},
        {"--out x --fps 0", "--fps wants"},
        {"--out x --fps abc", "--fps wants"},
        {"--out x --fps 60/0", "--fps wants"},
        {"--out x --fps -5", "--fps wants"},
        {"--out x --fps 1/2", "--fps wants"},
        {"--out x --fps 2000", "--fps wants"},
        {"--out x --fps 29.97", "--fps wants"},
        {"--out x --seconds 0", "--seconds wants"},
        {"--out x --seconds -1", "--seconds wants"},
        {"--out x --seconds 2s", "--seconds wants"},
        {"--out x --seconds nan", "--seconds wants"},
        {"--out x --from -1", "--from wants"},
        {"--out x --from soon", "--from wants"},
        {"--out x --seconds 1 --pass", "--seconds and --pass exclude each other"},
        {"--out x --from 10000 --seconds 900", "at most 3 hours"},
        {"--out x --frames 10", "unknown argument \"--frames\""},
        {"--out x --size", "--size needs a value"},
        {"--out x --size 640", "--size wants WxH"},
        {"--out x --size 640x", "--size wants WxH"},
        {"--out x --size x480", "--size wants WxH"},
        {"--out x --size 640x480x2", "--size wants WxH"},
        {"--out x --size 640X480", "--size wants WxH"},
        {"--out x --size 15x480", "--size wants WxH"},
        {"--out x --size 640x8193", "--size wants WxH"},
        {"--out x --size -640x480", "--size wants WxH"},
        {"--out x --size 0640x480", "--size wants WxH"},
        {"--out x --size 99999999999x480", "--size wants WxH"},
        {"--out x --supersample 0", "--supersample wants"},
        {"--out x --supersample 5", "--supersample wants"},
        {"--out x --supersample 2.5", "--supersample wants"},
        {"--out x --size 4200x3150 --supersample 4", "at most 16384 pixels a side"},
        {"--out x --size 641x480 --ffmpeg x.mp4", "--ffmpeg needs an even width and height"},
        {"--ffmpeg -", "standard output cannot take an MP4 video"},
        {"--out x extra", "unknown argument \"extra\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = run_tool("brusk-capture", c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        // One line, pointing at the whole usage rather than printing it.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find("brusk-capture --help"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists("x"));
        EXPECT_FALSE(std::filesystem::exists("x.mp4"));
    }
}

// Refusals that only running can find: an output directory that cannot be made, and a start
// past the end of the pass.
TEST(Capture, WhatCannotBeCapturedIsRefusedWithAReason) {
    const std::string file = test_support::scratch_path("capture_not_a_dir");
    std::ofstream(file) << "a file";
    ScratchDir dir("capture_too_late");
    struct Case {
        std::string arguments;
        const char* reason;
    };
    const Case cases[] = {
        {"--out " + file + " --seconds 0.1", "cannot make the output directory"},
        {"--out " + dir.path + " --from 200 --pass", "--from is past the end of one pass of the song"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = run_tool("brusk-capture", c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    std::remove(file.c_str());
}

TEST(Capture, MissingFfmpegIsSaidPlainly) {
    ScratchDir dir("capture_no_ffmpeg");
    // The tool itself must find no ffmpeg, so the command empties its PATH.
    const std::string command = NO_LEAK_CHECKS + "PATH=/nonexistent " + test_support::binary_path("tools/brusk-capture") + " --out " +
                                dir.path + " --seconds 0.1 --ffmpeg " + dir.path + "/show.mp4 2>" + dir.path +
                                ".err </dev/null >/dev/null";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
    const std::string err = test_support::read_file(dir.path + ".err");
    std::remove((dir.path + ".err").c_str());
    EXPECT_NE(err.find("ffmpeg was not found"), std::string::npos) << err;
}

// ffmpeg gets the frames the right way up and the sound beside them: the video's first frame,
// decoded again, matches the PNG of the same capture, and the file has one H.264 and one AAC stream.
TEST(Capture, FfmpegMuxesTheFramesWithTheSound) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir dir("capture_ffmpeg");
    const std::string video = dir.path + "/show.mp4";
    const ToolRun run = run_tool("brusk-capture", "--out " + dir.path + " --fps 30 --seconds 0.5 --ffmpeg " + video);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.frame(0)));
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/video.mp4"));
    const std::string streams_path = dir.path + "/streams.txt";
    ASSERT_EQ(std::system(("ffprobe -v error -show_entries stream=codec_name,width,height,color_range,color_space,"
                           "color_transfer,color_primaries -of csv=p=0 " +
                           video + " >" + streams_path)
                              .c_str()),
              0);
    // BT.709 in the limited range, said in the stream, so that players convert it back as drawn.
    EXPECT_EQ(test_support::read_file(streams_path), "h264,640,480,tv,bt709,bt709,bt709\naac\n");

    // The same span as PNG frames, and the video's first frame decoded back.
    ScratchDir pngs("capture_ffmpeg_png");
    ASSERT_EQ(run_tool("brusk-capture", "--out " + pngs.path + " --fps 30 --seconds 0.5").status, 0);
    const std::string decoded = dir.path + "/first.png";
    ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -i " + video + " -frames:v 1 -pix_fmt rgb24 " + decoded).c_str()), 0);
    const std::vector<uint8_t> expected = read_frame(pngs.frame(0));
    const std::vector<uint8_t> got = read_frame(decoded);
    // Lossy coding: compare the mean of each band of 48 rows, which a flipped picture would not match.
    for (int band = 0; band < H / 48; ++band) {
        double e = 0, g = 0;
        for (int y = band * 48; y < band * 48 + 48; ++y)
            for (int x = 0; x < W * 3; ++x) {
                e += expected[static_cast<size_t>(y) * W * 3 + x];
                g += got[static_cast<size_t>(y) * W * 3 + x];
            }
        EXPECT_NEAR(g / (48.0 * W * 3), e / (48.0 * W * 3), 3.0) << "rows " << band * 48;
    }
}

// Starts brusk-capture in a child with `arguments`; `before_exec` runs in the child first. Its
// stderr goes to `err_path` when one is given.
pid_t start_capture(const std::vector<std::string>& arguments, void (*before_exec)() = nullptr,
                    const std::string& err_path = "") {
    std::vector<std::string> argv{test_support::binary_path("tools/brusk-capture")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test_support::spawn(argv, {"ASAN_OPTIONS=detect_leaks=0"}, -1, err_path, before_exec);
}

// Waits until a running capture has written `path`, giving up after `limit`; true if it is there.
bool wait_for_file(const std::string& path, std::chrono::seconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(path);
}

int frames_in(const ScratchDir& dir) {
    int frames = 0;
    while (std::filesystem::exists(dir.frame(frames))) ++frames;
    return frames;
}

// Nothing but whole files: no frame left half written, empty or under a temporary name.
void expect_only_whole_files(const ScratchDir& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        EXPECT_GT(entry.file_size(), 0u);
        EXPECT_EQ(name.find(".part"), std::string::npos);
        if (name.rfind("frame_", 0) == 0) {
            const Image image = read_image(entry.path().string());
            EXPECT_EQ(image.width, W);
        }
    }
}

// Ctrl-C, kill or timeout, and a closed terminal stop the capture after the frame it is on; the
// frames written and the WAV agree, the WAV's header counts what is in it, and every frame is whole.
TEST(Capture, InterruptStopsAfterTheCurrentFrameWithValidFiles) {
    for (const int stop_signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(stop_signal));
        ScratchDir dir("capture_interrupt");
        const pid_t pid = start_capture({"--out", dir.path, "--seconds", "120"});
        ASSERT_GE(pid, 0);
        // Wait for a few frames, then send the signal.
        wait_for_file(dir.frame(5), std::chrono::seconds(60));
        kill(pid, stop_signal);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 128 + stop_signal);

        const int frames = frames_in(dir);
        EXPECT_GE(frames, 6);
        EXPECT_LT(frames, 120 * 60);
        const std::string sound = wav_data(dir.path + "/audio.wav");
        EXPECT_EQ(sound.size(), static_cast<size_t>(audio_frame(frames, 60, 1)) * 4);
        expect_only_whole_files(dir);
    }
}

// A write that fails (a full disk, here a file size limit or /dev/full) stops the capture with
// the reason in one line and a failing status. What it leaves is whole: frames complete or
// absent, the WAV cut to whole frames with a header that counts them.
void limit_files_to_64k() {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    const rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
}
void limit_files_to_1m() {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024 * 1024, 1024 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(Capture, AFullDiskStopsItWithTheReasonAndLeavesOnlyWholeFiles) {
    struct Case {
        const char* name;
        void (*before_exec)();
        const char* reason;
    };
    // (A link to /dev/full in the folder is no longer written through: it is refused, see
    // AFileThatNoCaptureMadeIsNeverWrittenOverNorRemoved.)
    const Case cases[] = {
        {"frames larger than the limit", limit_files_to_64k, ".png: File too large"},
        {"sound longer than the limit", limit_files_to_1m, "audio.wav: File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("capture_full");
        std::filesystem::create_directories(dir.path);
        const std::string err_path = dir.path + ".err";
        const pid_t pid = start_capture({"--out", dir.path, "--seconds", "10"}, c.before_exec, err_path);
        ASSERT_GE(pid, 0);
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string err = test_support::read_file(err_path);
        std::remove(err_path.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(std::filesystem::exists(dir.frame(600)));
        expect_only_whole_files(dir);
        if (std::filesystem::exists(dir.path + "/audio.wav")) {
            const std::string sound = wav_data(dir.path + "/audio.wav");
            EXPECT_LT(sound.size(), 10u * 44100 * 4);
        }
    }
}


int wait_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Names in a folder, sorted.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A second capture into a folder one is writing into is refused at once, and touches nothing:
// the first one's frames and sound come out whole.
TEST(Capture, ASecondCaptureIntoTheSameFolderIsRefused) {
    ScratchDir dir("capture_twice");
    const pid_t first = start_capture({"--out", dir.path, "--seconds", "3"});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(wait_for_file(dir.frame(2), std::chrono::seconds(60)));
    const ToolRun second = run_tool("brusk-capture", "--out " + dir.path + " --seconds 1 --replace");
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "brusk-capture: " + dir.path + ": another capture is writing into this folder\n");
    ASSERT_EQ(wait_status(first), 0);

    EXPECT_EQ(frames_in(dir), 180);
    EXPECT_EQ(wav_data(dir.path + "/audio.wav").size(), 3u * 44100 * 4);
    expect_only_whole_files(dir);
    // The first capture alone wrote them: the same bytes as a capture on its own.
    ScratchDir alone("capture_twice_alone");
    ASSERT_EQ(run_tool("brusk-capture", "--out " + alone.path + " --seconds 3").status, 0);
    EXPECT_TRUE(test_support::read_file(dir.path + "/audio.wav") == test_support::read_file(alone.path + "/audio.wav"));
    for (int n : {0, 90, 179}) EXPECT_TRUE(test_support::read_file(dir.frame(n)) == test_support::read_file(alone.frame(n))) << n;
}

// A frame removed while the capture runs is no success: the capture names it and fails.
TEST(Capture, AFrameRemovedWhileCapturingIsNoSuccess) {
    ScratchDir dir("capture_frame_removed");
    const std::string err_path = dir.path + ".err";
    const pid_t pid = start_capture({"--out", dir.path, "--seconds", "3"}, nullptr, err_path);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_file(dir.frame(10), std::chrono::seconds(60)));
    ASSERT_EQ(std::remove(dir.frame(3).c_str()), 0);
    EXPECT_EQ(wait_status(pid), 1);
    EXPECT_EQ(test_support::read_file(err_path),
              "brusk-capture: " + dir.frame(3) + " was removed or replaced while the capture ran\n");
    std::remove(err_path.c_str());
}

// A folder an earlier capture wrote into is refused with what it holds; --replace removes
// exactly those files (not another file, a folder or a link that merely look like ours).
TEST(Capture, AFolderUsedBeforeIsRefusedThenReplaced) {
    ScratchDir dir("capture_rerun");
    ASSERT_EQ(run_tool("brusk-capture", "--out " + dir.path + " --seconds 0.5 --log").status, 0);
    // The last frame as a killed capture leaves it, half written under its temporary name.
    std::filesystem::rename(dir.frame(29), dir.frame(29) + ".part");
    std::ofstream(dir.path + "/frame_000099.png.part") << "torn, but by another program";
    std::ofstream(dir.path + "/notes.txt") << "mine";
    std::ofstream(dir.path + "/frame_12.png") << "not a frame name of ours";
    std::filesystem::create_directories(dir.path + "/frame_000500.png");
    std::filesystem::create_symlink("notes.txt", dir.path + "/frame_000600.png");
    const std::vector<std::string> before = names_in(dir.path);

    const ToolRun refused = run_tool("brusk-capture", "--out " + dir.path + " --seconds 0.25");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "brusk-capture: " + dir.path +
                               " holds an earlier capture (29 frames, 1 partial frame, audio.wav, frames.txt); "
                               "--replace removes those files first\n");
    EXPECT_EQ(names_in(dir.path), before);
    EXPECT_EQ(wav_data(dir.path + "/audio.wav").size(), 44100u / 2 * 4);

    const ToolRun replaced = run_tool("brusk-capture", "--out " + dir.path + " --seconds 0.25 --replace");
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(replaced.err.substr(0, replaced.err.find('\n') + 1),
              "brusk-capture: kept frame_000099.png.part, frame_000500.png, frame_000600.png in " + dir.path +
                  ": not made by a capture\n");
    std::vector<std::string> expected;
    for (int n = 0; n < 15; ++n) expected.push_back(std::filesystem::path(dir.frame(n)).filename().string());
    for (const char* kept : {"audio.wav", "brusk-capture.txt", "frame_000099.png.part", "frame_000500.png",
                             "frame_000600.png", "frame_12.png", "notes.txt"})
        expected.push_back(kept);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir.path), expected);
    EXPECT_EQ(test_support::read_file(dir.path + "/notes.txt"), "mine");
    EXPECT_EQ(test_support::read_file(dir.path + "/frame_000099.png.part"), "torn, but by another program");
    EXPECT_EQ(wav_data(dir.path + "/audio.wav").size(), 44100u / 4 * 4);
}

// Whatever the folder holds that no capture made (the user's own files, links, FIFOs under the
// names a capture writes) is never written over, through or removed, --replace or not; a video
// is replaced only with --replace; a destination that cannot take the files is refused before a
// frame is drawn, and a name the system refuses ends in one line, never an abort.
TEST(Capture, AFileThatNoCaptureMadeIsNeverWrittenOverNorRemoved) {
    ScratchDir root("capture_outputs");
    const std::string& d = root.path;
    const std::string long_name = d + "/" + std::string(300, 'y');
    struct Case {
        const char* name;
        std::vector<std::string> arguments;  // "@" stands for the case's folder
        std::vector<std::pair<std::string, std::string>> files;  // made first: name, bytes ("->x": a link to x)
        int status;
        std::string line;  // all it says on stderr ("@" as above)
        void (*before_exec)() = nullptr;
    };
    const std::string holds = " not made by a capture (a link, a folder or another program's file), where this "
                              "capture writes; move them away or choose another folder";
    const std::vector<Case> cases = {
        {"a link named audio.wav", {"--out", "@/out", "--seconds", "0.1"}, {{"out/audio.wav", "->../mine"}}, 1,
         "brusk-capture: @/out holds audio.wav," + holds},
        {"a link named as a partial frame, --replace", {"--out", "@/out", "--seconds", "0.1", "--replace"},
         {{"out/frame_000003.png.part", "->../mine"}}, 1, "brusk-capture: @/out holds frame_000003.png.part," + holds},
        {"another program's frame and sound, --replace", {"--out", "@/out", "--seconds", "0.1", "--replace"},
         {{"out/frame_000001.png", "a picture of mine"}, {"out/audio.wav", "a sound of mine"}}, 1,
         "brusk-capture: @/out holds audio.wav, frame_000001.png," + holds},
        {"another program's frames.txt with --log", {"--out", "@/out", "--seconds", "0.1", "--log", "--replace"},
         {{"out/frames.txt", "notes of mine"}}, 1, "brusk-capture: @/out holds frames.txt," + holds},
        {"another program's video.mp4 with --ffmpeg",
         {"--out", "@/out", "--seconds", "0.1", "--ffmpeg", "@/show.mp4", "--replace"},
         {{"out/video.mp4", "a video of mine"}}, 1, "brusk-capture: @/out holds video.mp4," + holds},
        {"another program's brusk-capture.txt", {"--out", "@/out", "--seconds", "0.1"},
         {{"out/brusk-capture.txt", "a list of mine"}}, 1, "brusk-capture: @/out holds brusk-capture.txt," + holds},
        {"an existing video", {"--seconds", "0.1", "--ffmpeg", "@/v.mp4"}, {{"v.mp4", "a video of mine"}}, 1,
         "brusk-capture: @/v.mp4 exists; --replace replaces it"},
        {"a video into a missing folder", {"--seconds", "2", "--ffmpeg", "@/missing/v.mp4"}, {}, 1,
         "brusk-capture: @/missing/v.mp4: its folder does not exist"},
        {"a video into a read-only folder", {"--seconds", "2", "--ffmpeg", "@/ro/v.mp4"}, {{"ro/", ""}}, 1,
         "brusk-capture: @/ro/v.mp4: cannot write into @/ro: Permission denied", test_support::as_ordinary_user},
        {"a folder as the video", {"--seconds", "2", "--ffmpeg", "@/folder"}, {{"folder/", ""}}, 1,
         "brusk-capture: @/folder: is a directory"},
        {"a read-only folder as --out", {"--out", "@/ro", "--seconds", "0.1"}, {{"ro/", ""}}, 1,
         "brusk-capture: @/ro: cannot write into this folder: Permission denied", test_support::as_ordinary_user},
        {"/dev/null as --out", {"--out", "/dev/null", "--seconds", "0.1"}, {}, 1,
         "brusk-capture: /dev/null: cannot make the output directory: Not a directory"},
        {"a FIFO as --out", {"--out", "@/fifo", "--seconds", "0.1"}, {{"fifo", "|"}}, 1,
         "brusk-capture: @/fifo: cannot make the output directory: Not a directory"},
        {"--out through a loop of links", {"--out", "@/loop/x", "--seconds", "0.1"}, {{"loop", "->loop"}}, 1,
         "brusk-capture: @/loop/x: cannot make the output directory: Too many levels of symbolic links"},
        {"--out of 300 characters", {"--out", long_name, "--seconds", "0.1"}, {}, 1,
         "brusk-capture: " + long_name + ": cannot make the output directory: File name too long"},
    };
    auto at = [&](std::string text) {
        for (size_t i = text.find('@'); i != std::string::npos; i = text.find('@', i + d.size())) text.replace(i, 1, d);
        return text;
    };
    const bool ordinary_user = test_support::ordinary_user_can_run(test_support::binary_path("tools/brusk-capture"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before_exec == test_support::as_ordinary_user && !ordinary_user) {
            std::printf("skipped \"%s\": an ordinary user cannot reach the build tree\n", c.name);
            continue;
        }
        std::filesystem::remove_all(d);
        std::filesystem::create_directories(d + "/out");
        std::ofstream(d + "/mine") << "the user's own file";
        for (const auto& [name, bytes] : c.files) {
            const std::string path = d + "/" + name;
            if (name.back() == '/') {
                std::filesystem::create_directories(path);
                chmod(path.c_str(), 0555);
            } else if (bytes.rfind("->", 0) == 0) {
                std::filesystem::create_symlink(bytes.substr(2), path);
            } else if (bytes == "|") {
                ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
            } else {
                std::ofstream(path) << bytes;
            }
        }
        const std::vector<std::string> before = names_in(d + "/out");
        std::vector<std::string> arguments;
        for (const std::string& a : c.arguments) arguments.push_back(at(a));
        const std::string err_path = d + ".err";
        const pid_t pid = start_capture(arguments, c.before_exec, err_path);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(wait_status(pid), c.status);
        EXPECT_EQ(test_support::read_file(err_path), at(c.line) + "\n");
        std::remove(err_path.c_str());
        // Nothing was made, removed or written: every file and link as it was.
        EXPECT_EQ(names_in(d + "/out"), before);
        EXPECT_EQ(test_support::read_file(d + "/mine"), "the user's own file");
        for (const auto& [name, bytes] : c.files) {
            const std::string path = d + "/" + name;
            if (bytes.rfind("->", 0) == 0) {
                EXPECT_TRUE(std::filesystem::is_symlink(path)) << name;
            } else if (name.back() != '/' && bytes != "|") {
                EXPECT_EQ(test_support::read_file(path), bytes) << name;
            }
        }
        EXPECT_FALSE(std::filesystem::exists(d + "/missing"));
    }
}

// The codecs of a video's streams, one a line, as ffprobe names them (through `streams_path`).
std::string codec_names(const std::string& video, const std::string& streams_path) {
    const std::string probe = "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + video + " >" + streams_path;
    return std::system(probe.c_str()) == 0 ? test_support::read_file(streams_path) : "ffprobe failed";
}

// With --replace an existing video is replaced by the capture's.
TEST(Capture, ReplaceReplacesAnExistingVideo) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir dir("capture_replace_video");
    std::filesystem::create_directories(dir.path);
    const std::string video = dir.path + "/v.mp4";
    std::ofstream(video) << "a video of mine";
    const ToolRun run = run_tool("brusk-capture", "--seconds 0.1 --ffmpeg " + video + " --replace");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(codec_names(video, dir.path + "/streams.txt"), "h264\naac\n");
}

// A mux that fails costs nothing, even with --replace: the video it was to replace stays as it
// was and no part of the new one is left beside it. The ffmpeg found first on the PATH is the
// real one, but its mux fails at the very end, after it has written the file it was given.
TEST(Capture, AFailedMuxKeepsTheVideoItWasToReplace) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir dir("capture_failed_mux");
    const std::string bin = dir.path + "/bin", videos = dir.path + "/videos";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(videos);
    std::ofstream(bin + "/ffmpeg") << "#!/bin/sh\n"
                                      "PATH=${PATH#*:} ffmpeg \"$@\" || exit\n"
                                      "case \" $* \" in *\" -map \"*) echo 'no muxing today' >&2; exit 1;; esac\n";
    std::filesystem::permissions(bin + "/ffmpeg", std::filesystem::perms::owner_all);
    const std::string video = videos + "/v.mp4";
    std::ofstream(video) << "a video of mine";
    const std::string command = NO_LEAK_CHECKS + "PATH=" + bin + ":$PATH " +
                                test_support::binary_path("tools/brusk-capture") + " --seconds 0.1 --ffmpeg " + video +
                                " --replace >/dev/null 2>" + dir.path + "/err </dev/null";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
    const std::string err = test_support::read_file(dir.path + "/err");
    EXPECT_NE(err.find("no muxing today"), std::string::npos) << err;
    EXPECT_NE(err.find("could not mux"), std::string::npos) << err;
    EXPECT_EQ(test_support::read_file(video).substr(0, 32), "a video of mine");  // a new one would be far longer
    EXPECT_EQ(names_in(videos), std::vector<std::string>{"v.mp4"});
}

// kill -9 leaves the capture no chance to finish its WAV; the header it keeps up to date still
// counts all but at most the last second of the sound in the file.
TEST(Capture, AKilledCaptureLeavesAWavCountingAllButTheLastSecond) {
    ScratchDir dir("capture_killed");
    const pid_t pid = start_capture({"--out", dir.path, "--seconds", "120"});
    ASSERT_GT(pid, 0);
    wait_for_file(dir.frame(150), std::chrono::seconds(120));
    kill(pid, SIGKILL);
    wait_status(pid);
    const std::string bytes = test_support::read_file(dir.path + "/audio.wav");
    ASSERT_GE(bytes.size(), 44u + 2 * 44100 * 4) << "2.5 s of frames came with less than 2 s of sound";
    test_support::expect_counts_all_but_last_second(bytes);
    // A later capture into the folder is not held off by the dead one; it sees what it left.
    const ToolRun after = run_tool("brusk-capture", "--out " + dir.path + " --seconds 0.1");
    EXPECT_EQ(after.status, 1);
    EXPECT_NE(after.err.find("holds an earlier capture"), std::string::npos) << after.err;
}

// A size whose buffers cannot be had is refused in one line, saying how much it needed, before
// a frame is drawn or a file written. The address space is limited to 3 GiB for the tool.
void limit_address_space() {
    const rlimit limit{uint64_t{3} << 30, uint64_t{3} << 30};
    setrlimit(RLIMIT_AS, &limit);
}

TEST(Capture, ASizeWhoseMemoryCannotBeHadIsRefusedBeforeDrawing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run in a limited address space";
#endif
    ScratchDir dir("capture_too_big");
    const std::string err_path = dir.path + ".err";
    const pid_t pid = start_capture({"--out", dir.path, "--size", "8192x8192", "--supersample", "2", "--seconds", "1"},
                                    limit_address_space, err_path);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_status(pid), 1);
    const std::string err = test_support::read_file(err_path);
    std::remove(err_path.c_str());
    EXPECT_EQ(err.rfind("brusk-capture: frames of 8192x8192 drawn at 16384x16384 need about ", 0), 0u) << err;
    EXPECT_NE(err.find(" GiB of memory, and that much cannot be allocated\n"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_TRUE(names_in(dir.path).empty());
}

// --ffmpeg alone makes the video: the sound waits in a temporary folder of its own, removed
// afterwards, and one frame is counted as one.
TEST(Capture, FfmpegWithoutAnOutputFolderLeavesOnlyTheVideo) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir tmp("capture_tmpdir");
    std::filesystem::create_directories(tmp.path);
    const std::string video = tmp.path + ".mp4";
    const ToolRun run = run_tool("brusk-capture", "--seconds 0.016 --ffmpeg " + video);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.rfind("brusk-capture: 1 frame of 640x480 ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("; 1 frame drawn in "), std::string::npos) << run.err;
    EXPECT_EQ(codec_names(video, tmp.path + "/streams.txt"), "h264\naac\n");
    std::remove(video.c_str());
    // The temporary folder: run again with TMPDIR pointing into the scratch folder.
    const std::string command = NO_LEAK_CHECKS + "TMPDIR=" + tmp.path + " " +
                                test_support::binary_path("tools/brusk-capture") + " --seconds 0.05 --ffmpeg " + video +
                                " >/dev/null 2>&1 </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(video));
    EXPECT_EQ(names_in(tmp.path), std::vector<std::string>{"streams.txt"});
    std::remove(video.c_str());
}


// Names that ffmpeg would read as its own syntax (a colon before any slash is a protocol, a
// leading dash an option) are plain files to it, for the video, the sound and the stream alike.
TEST(Capture, NamesFfmpegWouldReadAsSyntaxArePlainFiles) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir dir("capture_odd_names");
    struct Case {
        std::string out;  // --out, relative to the folder it runs in; "" for none
        std::string video;
    };
    const std::vector<Case> cases = {{"", "12:30.mp4"}, {"shots:1", "v.mp4"}, {"-dash", "-x.mp4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out + " " + c.video);
        std::filesystem::remove_all(dir.path);
        std::filesystem::create_directories(dir.path);
        const std::string command = "cd " + dir.path + " && " + NO_LEAK_CHECKS +
                                    test_support::binary_path("tools/brusk-capture") + " --seconds 0.05" +
                                    (c.out.empty() ? "" : " --out " + c.out) + " --ffmpeg " + c.video + " >/dev/null 2>" +
                                    dir.path + ".err </dev/null";
        const int raw = std::system(command.c_str());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << test_support::read_file(dir.path + ".err");
        EXPECT_EQ(codec_names(dir.path + "/" + c.video, dir.path + ".streams"), "h264\naac\n");
    }
    std::remove((dir.path + ".err").c_str());
    std::remove((dir.path + ".streams").c_str());
}

// Whether a name starting ".PID.part-" shows in `dir`: the mux under way.
bool wait_for_part(const std::string& dir, pid_t pid, std::chrono::seconds limit) {
    const std::string part = dir + "/." + std::to_string(pid) + ".part-keep.mp4";
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(part) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::filesystem::exists(part);
}

// A stop at any phase of a capture with --replace --ffmpeg ends it with 128 + the signal and
// keeps the video it was to replace: while the frames before --from are drawn, while frames are
// saved, and while ffmpeg muxes.
TEST(Capture, AStopAtAnyPhaseKeepsTheOldVideo) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir dir("capture_stop_keeps");
    const std::string videos = dir.path + "/videos", out = dir.path + "/out";
    const std::string video = videos + "/keep.mp4";
    enum class Phase { before_from, drawing, muxing };
    struct Case {
        const char* name;
        Phase phase;
        std::vector<std::string> span;
    };
    const std::vector<Case> cases = {
        {"before --from", Phase::before_from, {"--from", "100", "--seconds", "1"}},
        {"while frames are drawn", Phase::drawing, {"--seconds", "60"}},
        {"while ffmpeg muxes", Phase::muxing, {"--seconds", "6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.path);
        std::filesystem::create_directories(videos);
        std::ofstream(video) << "a video of mine";
        std::vector<std::string> arguments{"--out", out, "--replace", "--ffmpeg", video};
        arguments.insert(arguments.end(), c.span.begin(), c.span.end());
        const pid_t pid = start_capture(arguments, nullptr, dir.path + ".err");
        ASSERT_GT(pid, 0);
        if (c.phase == Phase::muxing) {
            ASSERT_TRUE(wait_for_part(videos, pid, std::chrono::seconds(120)));
        } else {
            // The sound file is made once the stop signals are caught; a second of sound: frames are saved.
            const off_t enough = c.phase == Phase::drawing ? 44 + 44100 * 4 : 0;
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            struct stat info {};
            while ((stat((out + "/audio.wav").c_str(), &info) != 0 || info.st_size < enough) &&
                   std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_GE(info.st_size, enough);
        }
        kill(pid, SIGINT);
        EXPECT_EQ(wait_status(pid), 130);
        EXPECT_EQ(test_support::read_file(video), "a video of mine");
        EXPECT_EQ(names_in(videos), std::vector<std::string>{"keep.mp4"});
        const std::string err = test_support::read_file(dir.path + ".err");
        EXPECT_NE(err.find(video + " left as it was"), std::string::npos) << err;
    }
    std::remove((dir.path + ".err").c_str());
}

}  // namespace
