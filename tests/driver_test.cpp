/*
 * Tests shell::run_demo against the fake platform, checking the order of everything it does in a
 * single call log. SetUp swaps shell::show_steps for four recording lambdas, so the show's
 * start-up, drawing and release land in the same log as the platform calls. The draw step also
 * copies the frame clock, the song order and the music state into frames_seen. Each test scripts
 * the fake before running: box answers, messages queued from the start or after a given swap,
 * calls that fail, end requests and clock samples. TearDown restores the real steps and clears the
 * song image.
 */
#include "shell/driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "music/file_access.h"
#include "music/playback.h"
#include "platform/fake/fake_platform.h"
#include "show/frame.h"
#include "show/metaballs.h"
#include "show/scenes/ribbons.h"
#include "show/scenes/scene_table.h"

namespace {

namespace fake = platform::fake;
using platform::Answer;
using platform::Message;
using platform::MessageType;
using Calls = std::vector<std::string>;

// The key defaults to 0 for message types whose key the tests never set.
Message message(MessageType type, int32_t key = 0) {
    Message m;
    m.type = type;
    m.key = key;
    return m;
}

// Calls of a windowed start-up, in order; the fullscreen path adds change_display_mode and creates
// the window as fullscreen instead.
const Calls window_steps = {
    "create_window windowed 640x480 *** Brusk ***", "get_device_context", "choose_pixel_format color 32 depth 16 double",
    "set_pixel_format 7", "create_gl_context", "make_current", "show_window", "focus_window"};
// Shutdown order after a full run; when wave_open fails, the run skips the first two (wave_reset,
// wave_close).
const Calls teardown_steps = {"wave_reset",     "wave_close",           "make_current none",
                              "delete_gl_context", "release_device_context", "destroy_window",
                              "restore_display_mode", "show_cursor",       "quit_video"};

// The log without the clock, which the frame tests look at on their own.
Calls calls_without_clock() {
    Calls out;
    // rfind with position 0 matches only at the start, so this drops every call beginning with
    // "performance_".
    for (const std::string& call : fake::state().calls)
        if (call.rfind("performance_", 0) != 0) out.push_back(call);
    return out;
}

// Joins the parts in the order given, so an expected log can be built from shared runs of steps.
Calls concat(std::initializer_list<Calls> parts) {
    Calls out;
    for (const Calls& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Stand-ins for the show: they record into the platform's call log, so one log shows the order
// of everything, and remember what each frame saw.
struct FrameSeen {
    // frame_time and frame_delta as show:: holds them when the draw step runs.
    float time, delta;
    // music::get_order of the loaded song at that frame.
    int32_t order;
    bool music_playing;
};
// Filled by the draw step; cleared in SetUp and again before each table row.
std::vector<FrameSeen> frames_seen;

// Appends to the fake's own log, so show steps and platform calls interleave in the order they
// happen.
void record(const char* step) { fake::state().calls.push_back(step); }

class Driver : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset first, so the log, answers and scripted messages start empty for every test.
        fake::reset();
        frames_seen.clear();
        // Kept so TearDown can put the real steps back for other tests.
        saved = shell::show_steps;
        shell::show_steps = {
            [] { record("init_graphics"); },
            [](const show::SceneEntry& scene) {
                // Matches the start-up function itself to name it; any other scene is logged by
                // its name.
                record(scene.start_up == show::init_metaballs       ? "init_metaballs"
                       : scene.start_up == show::init_trail_offsets ? "init_trail_offsets"
                                                                    : scene.name);
            },
            [] {
                record("draw_frame");
                frames_seen.push_back(
                    {show::frame_time, show::frame_delta, music::get_order(show::loaded_song), shell::music_playing()});
            },
            [] { record("release_graphics"); },
        };
    }
    void TearDown() override {
        shell::show_steps = saved;
        // With both pointers null the built-in song is used, so a test that loaded a bad image
        // does not leak it into the next.
        music::set_memory_image(nullptr, nullptr);
        fake::reset();
    }
    shell::ShowSteps saved{};
};

TEST_F(Driver, StartsUpRunsAndShutsDownInOrder) {
    fake::state().answers = {Answer::no};
    // A click after the second swap ends the run, yet the pass that handles it still draws: three
    // draw_frame/swap_buffers pairs, with post_quit_message before the third.
    fake::state().messages_after_swap[2] = {message(MessageType::left_button_down)};
    EXPECT_EQ(shell::run_demo(), 0);

    EXPECT_EQ(calls_without_clock(),
              concat({{"ask_yes_no -*- Gfx Mode Selection -*-", "init_video"},
                      window_steps,
                      {"wave_open 44100", "init_graphics", "init_metaballs", "init_trail_offsets", "wave_play_loop 353600",
                       "raise_thread_priority"},
                      {"draw_frame", "swap_buffers", "draw_frame", "swap_buffers", "post_quit_message 0", "draw_frame",
                       "swap_buffers"},
                      {"release_graphics"},
                      teardown_steps}));
    const fake::Dialog& question = fake::state().dialogs.at(0);
    EXPECT_EQ(question.text, "Start in fullscreen ? (RECOMMANDED)");
    EXPECT_EQ(question.icon, platform::Icon::question);
    EXPECT_EQ(fake::state().dialogs.size(), 1u);
    // The clock starts after the question and before the window.
    EXPECT_EQ(fake::state().calls.at(1), "performance_counter 0");
    EXPECT_EQ(fake::state().calls.at(2), "performance_frequency");
}

TEST_F(Driver, OnlyNoGivesAWindowYesOrNoBoxMeansFullScreen) {
    // Only Answer::no gives a window; a yes or a box that was never shown both ask for fullscreen.
    for (Answer answer : {Answer::yes, Answer::not_shown}) {
        fake::reset();
        fake::state().answers = {answer};
        // A close queued from the start ends the run after its first frame.
        fake::state().messages = {message(MessageType::close)};
        EXPECT_EQ(shell::run_demo(), 0);
        EXPECT_TRUE(shell::fullscreen_requested);
        EXPECT_EQ(fake::calls_matching({"change_display_mode", "create_window"}),
                  (Calls{"change_display_mode 640x480x32", "create_window fullscreen 640x480 *** Brusk ***"}));
    }
}

TEST_F(Driver, WindowFailureEndsRightAfterItsMessage) {
    fake::state().answers = {Answer::no};
    fake::state().failing = {"create_gl_context"};
    EXPECT_EQ(shell::run_demo(), 0);
    const Calls calls = calls_without_clock();
    ASSERT_FALSE(calls.empty());
    // The error box is the last call; no shutdown step follows it.
    EXPECT_EQ(calls.back(), "show_message ERROR exclamation Can't Create A GL Rendering Context.");
    EXPECT_TRUE(fake::calls_matching({"wave_", "swap_buffers", "init_graphics", "init_metaballs", "init_trail_offsets",
                                      "release_graphics", "draw_frame"}).empty())
        << "went on after the window failed";
}

TEST_F(Driver, NoSoundDeviceClosesAgainSilently) {
    fake::state().answers = {Answer::no};
    // With no sound device, release_graphics still runs, the rest of the shutdown skips the wave
    // calls, and no box is shown.
    fake::state().failing = {"wave_open"};
    EXPECT_EQ(shell::run_demo(), 0);
    EXPECT_EQ(calls_without_clock(),
              concat({{"ask_yes_no -*- Gfx Mode Selection -*-", "init_video"},
                      window_steps,
                      {"wave_open 44100", "release_graphics"},
                      Calls(teardown_steps.begin() + 2, teardown_steps.end())}));
    EXPECT_EQ(fake::state().dialogs.size(), 1u);  // the question only
}

TEST_F(Driver, ASongThatFailsToLoadLeavesTheShowRunningWithoutMusic) {
    static const uint8_t not_a_module[] = "Not a module at all, but long enough to read a header from.\0\0\0";
    const uint32_t length = 60;
    // Holds the image length, 60, in its first byte with the other three bytes zero.
    uint8_t stored_length[4] = {uint8_t(length), 0, 0, 0};
    music::set_memory_image(not_a_module, stored_length);

    fake::state().answers = {Answer::no};
    // Escape after the third swap: four frames in all.
    fake::state().messages_after_swap[3] = {message(MessageType::key_down, platform::KEY_ESCAPE)};
    EXPECT_EQ(shell::run_demo(), 0);
    // wave_play_loop is absent: the device opens and closes, but nothing is played.
    EXPECT_EQ(fake::calls_matching({"wave_", "swap_buffers", "init_graphics", "init_metaballs", "init_trail_offsets"}),
              (Calls{"wave_open 44100", "init_graphics", "init_metaballs", "init_trail_offsets", "swap_buffers", "swap_buffers",
                     "swap_buffers", "swap_buffers", "wave_reset", "wave_close"}));
    ASSERT_EQ(frames_seen.size(), 4u);
    // With no song loaded, each frame reads order 0.
    for (const FrameSeen& frame : frames_seen) EXPECT_EQ(frame.order, 0);
}

// Hosts that refill the ring themselves ask the lifecycle whether a song plays: only while the
// show runs with its music, never without it, never after the shutdown.
TEST_F(Driver, TheLifecycleSaysWhetherTheSongPlays) {
    static const uint8_t not_a_module[] = "Not a module at all, but long enough to read a header from.\0\0\0";
    static const uint8_t stored_length[4] = {60, 0, 0, 0};
    struct Row {
        const char* what;
        bool built_in_song;
        bool playing;
    };
    const Row table[] = {{"the built-in song", true, true}, {"a song that fails to load", false, false}};
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        fake::reset();
        frames_seen.clear();
        // Null pointers select the built-in song; otherwise the unreadable image.
        music::set_memory_image(row.built_in_song ? nullptr : not_a_module, row.built_in_song ? nullptr : stored_length);
        fake::state().answers = {Answer::no};
        // Close after the first swap: two frames.
        fake::state().messages_after_swap[1] = {message(MessageType::close)};
        EXPECT_EQ(shell::run_demo(), 0);
        ASSERT_EQ(frames_seen.size(), 2u);
        for (const FrameSeen& frame : frames_seen) EXPECT_EQ(frame.music_playing, row.playing);
        EXPECT_FALSE(shell::music_playing()) << "still playing after the shutdown";
        // After the shutdown the heard position reads order 0, row 0 in both rows.
        const shell::HeardPosition after = shell::heard_position();
        EXPECT_EQ(after.order, 0);
        EXPECT_EQ(after.row, 0);
    }
}

TEST_F(Driver, OtherKeysAndButtonsDoNotEndTheRun) {
    fake::state().answers = {Answer::no};
    // 'a', an other message and Enter (13) each go to default_window_proc; only Escape posts the
    // quit.
    fake::state().messages = {message(MessageType::key_down, 'a'), message(MessageType::other)};
    fake::state().messages_after_swap[1] = {message(MessageType::key_down, 13)};
    fake::state().messages_after_swap[2] = {message(MessageType::key_down, platform::KEY_ESCAPE),
                                            message(MessageType::other)};
    EXPECT_EQ(shell::run_demo(), 0);
    // The pass that sees the quit still draws and presents: three frames in all.
    EXPECT_EQ(fake::calls_matching({"swap_buffers", "post_quit", "default_window_proc"}),
              (Calls{"default_window_proc", "default_window_proc", "swap_buffers", "default_window_proc",
                     "swap_buffers", "post_quit_message 0", "default_window_proc", "swap_buffers"}));
}

TEST_F(Driver, FrameClockMeasuresFromClockStart) {
    struct Row {
        std::deque<int64_t> counter;  // clock start, then one value per frame
        int frames;
        float last_time, last_delta;
    };
    // Frequency is 1000, so samples are milliseconds: 3500 - 1000 gives 2.5 s, and in the second
    // row 4250 - 1000 gives 3.25 s with delta (4250 - 3500) / 1000 = 0.75 s.
    const Row table[] = {
        {{1000, 3500}, 1, 2.5f, 2.5f},          // the first frame's delta is its time
        {{1000, 3500, 4250}, 2, 3.25f, 0.75f},  // later ones the difference of two samples
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.frames);
        fake::reset();
        frames_seen.clear();
        fake::state().answers = {Answer::no};
        fake::state().counter_values = row.counter;
        fake::state().frequency = 1000;
        fake::state().messages_after_swap[row.frames - 1] = {message(MessageType::close)};
        // With one frame the close is also queued from the start, so the first pass already sees
        // it.
        if (row.frames == 1) fake::state().messages = {message(MessageType::close)};
        EXPECT_EQ(shell::run_demo(), 0);
        EXPECT_EQ(fake::state().swap_count, row.frames);
        ASSERT_EQ(frames_seen.size(), static_cast<size_t>(row.frames));
        EXPECT_FLOAT_EQ(frames_seen[0].delta, frames_seen[0].time);
        EXPECT_FLOAT_EQ(frames_seen.back().time, row.last_time);
        EXPECT_FLOAT_EQ(frames_seen.back().delta, row.last_delta);
    }
}

// An end request (Ctrl+C, SIGTERM, SIGHUP) closes the box that is up and ends the run with
// status 0 right there: no further box, nothing of the window, the sound or the show started.
TEST_F(Driver, AnEndWhileABoxIsUpEndsTheRunThere) {
    const Calls first_question = {"ask_yes_no -*- Gfx Mode Selection -*-"};
    // change_display_mode fails below, so a fullscreen answer leads to the "Orlu GL" fallback
    // question.
    const Calls fallback_question = {"ask_yes_no -*- Gfx Mode Selection -*-", "init_video",
                                     "change_display_mode 640x480x32", "ask_yes_no Orlu GL"};
    struct Row {
        const char* what;
        bool stop_from_the_start;
        const char* stop_at_call;
        std::deque<Answer> answers;
        Calls calls;
    };
    // Row 1 stops before any call; row 3 answers yes twice to reach the fallback; row 4 answers no
    // to it, which brings up the closing message.
    const Row table[] = {
        {"before the question", true, "", {Answer::no}, {}},
        {"the start-up question", false, "ask_yes_no -*-", {Answer::no}, first_question},
        {"the fallback question", false, "ask_yes_no Orlu GL", {Answer::yes, Answer::yes}, fallback_question},
        {"Program Will Now Close.", false, "show_message", {Answer::yes, Answer::no},
         concat({fallback_question, {"show_message ERROR stop Program Will Now Close."}})},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        fake::reset();
        fake::state().failing = {"change_display_mode"};
        // stop asks for the end at once, while stop_at_call names the call at which the request
        // arrives.
        fake::state().stop = row.stop_from_the_start;
        fake::state().stop_at_call = row.stop_at_call;
        fake::state().answers = row.answers;
        EXPECT_EQ(shell::run_demo(), 0);
        EXPECT_EQ(calls_without_clock(), row.calls);
    }
}

// An end request while the window, the sound and the show start up reaches the main loop as a
// close: the first pass draws and presents its frame, then the shutdown runs in its order. A
// failure of the window after it says nothing: nobody is waiting for the message.
TEST_F(Driver, AnEndDuringStartUpEndsAfterTheFirstFrame) {
    struct Row {
        const char* stop_at_call;
        const char* failing;
        Calls calls;
    };
    // Stopping at create_window or wave_open gives one presented frame, then release_graphics and
    // quit_video; a context failure after a stop at get_device_context leaves only quit_video and
    // no message.
    const Row table[] = {
        {"create_window", "", {"post_quit_message 0", "swap_buffers", "release_graphics", "quit_video"}},
        {"wave_open", "", {"post_quit_message 0", "swap_buffers", "release_graphics", "quit_video"}},
        {"get_device_context", "create_gl_context", {"quit_video"}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.stop_at_call);
        fake::reset();
        frames_seen.clear();
        fake::state().answers = {Answer::no};
        fake::state().stop_at_call = row.stop_at_call;
        // An empty string in the row means nothing fails.
        if (*row.failing) fake::state().failing = {row.failing};
        EXPECT_EQ(shell::run_demo(), 0);
        EXPECT_EQ(fake::calls_matching({"swap_buffers", "post_quit", "release_graphics", "quit_video", "show_message"}),
                  row.calls);
    }
}

}  // namespace
