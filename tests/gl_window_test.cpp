/*
 * Runs shell::create_gl_window, kill_gl_window, window_proc and take_surface_change against the
 * fake platform, which records each platform call as a string and can be told which steps fail and
 * what the user answers. The tests compare the recorded list with the expected order for a
 * windowed or full-screen creation, for teardown, for each failing step and the undo that follows
 * it, and for the fallback offered when full-screen mode is refused. They also check which
 * messages make window_proc post a quit, and that resize messages reach take_surface_change once
 * for each new size. SetUp and TearDown reset the fake; TearDown first kills any window so the
 * shell's globals start empty.
 */
#include "shell/gl_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"

namespace {

using platform::Answer;
using platform::Message;
using platform::MessageType;
namespace fake = platform::fake;
using Calls = std::vector<std::string>;

// The calls of a windowed creation, in order. Full-screen tests add their own opening steps before
// the shared tail, and failure tests cut this list at the failing step.
const Calls windowed_steps = {
    "init_video",
    "create_window windowed 640x480 *** Brusk ***",
    "get_device_context",
    "choose_pixel_format color 32 depth 16 double",
    "set_pixel_format 7",
    "create_gl_context",
    "make_current",
    "show_window",
    "focus_window",
};

class GlWindow : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
    // The window is killed before the reset, so its teardown calls are thrown away with the rest
    // of the record.
    void TearDown() override {
        shell::kill_gl_window();
        fake::reset();
    }
};

TEST_F(GlWindow, WindowedCreationTakesEveryStepInOrder) {
    EXPECT_TRUE(shell::create_gl_window("*** Brusk ***", 640, 480, 32, false));
    // Exact list equality, so an extra, missing or reordered call fails.
    EXPECT_EQ(fake::state().calls, windowed_steps);
    EXPECT_FALSE(shell::fullscreen);
    EXPECT_NE(shell::device_context, nullptr);
    EXPECT_TRUE(fake::state().dialogs.empty());
    // Where the system calls the window procedure itself, this is the only way close, click
    // and Escape reach it.
    EXPECT_EQ(fake::state().window_proc, &shell::window_proc);
}

TEST_F(GlWindow, FullScreenChangesTheModeAndHidesTheCursor) {
    EXPECT_TRUE(shell::create_gl_window("*** Brusk ***", 640, 480, 32, true));
    Calls expected = {"init_video", "change_display_mode 640x480x32", "hide_cursor",
                      "create_window fullscreen 640x480 *** Brusk ***"};
    // Skips init_video and the windowed create_window, which the full-screen list already
    // replaces.
    expected.insert(expected.end(), windowed_steps.begin() + 2, windowed_steps.end());
    EXPECT_EQ(fake::state().calls, expected);
    EXPECT_TRUE(shell::fullscreen);

    // Cleared so that only the teardown calls are compared.
    fake::state().calls.clear();
    shell::kill_gl_window();
    // GL is released first, then the device context and the window, and last the display mode, the
    // cursor and video.
    EXPECT_EQ(fake::state().calls,
              (Calls{"make_current none", "delete_gl_context", "release_device_context", "destroy_window",
                     "restore_display_mode", "show_cursor", "quit_video"}));
    EXPECT_TRUE(fake::state().cursor_visible);
    EXPECT_EQ(shell::window_handle, nullptr);
    EXPECT_EQ(shell::device_context, nullptr);
    EXPECT_EQ(shell::render_context, nullptr);
}

TEST_F(GlWindow, ClassRegistrationFailureOnlyTellsTheUser) {
    // A failing init_video is reported as a window class error, and no undo calls follow it.
    fake::state().failing = {"init_video"};
    EXPECT_FALSE(shell::create_gl_window("*** Brusk ***", 640, 480, 32, true));
    EXPECT_EQ(fake::state().calls,
              (Calls{"init_video", "show_message ERROR exclamation Failed To Register The Window Class."}));
}

// Each step from window creation on: take down what exists (in reverse), then the message.
struct StepFailure {
    const char* step;
    const char* message;
    Calls undo;
};

TEST_F(GlWindow, EachFailureFromTheWindowOnUndoesThenTellsTheUser) {
    // These three follow every failure in the table, after the step's own undo.
    const Calls always = {"restore_display_mode", "show_cursor", "quit_video"};
    const std::vector<StepFailure> table = {
        {"create_window", "Window Creation Error.", {}},
        {"get_device_context", "Can't Create A GL Device Context.", {"destroy_window"}},
        {"choose_pixel_format", "Can't Find A Suitable PixelFormat.", {"release_device_context", "destroy_window"}},
        {"set_pixel_format", "Can't Set The PixelFormat.", {"release_device_context", "destroy_window"}},
        {"create_gl_context", "Can't Create A GL Rendering Context.", {"release_device_context", "destroy_window"}},
        {"make_current", "Can't Activate The GL Rendering Context.",
         {"make_current none", "delete_gl_context", "release_device_context", "destroy_window"}},
    };
    for (const StepFailure& row : table) {
        SCOPED_TRACE(row.step);
        fake::reset();
        fake::state().failing = {row.step};
        EXPECT_FALSE(shell::create_gl_window("*** Brusk ***", 640, 480, 32, false));

        Calls expected;
        // Expected calls are the windowed steps up to and including the failing one. rfind(step,
        // 0) == 0 tests for a prefix because recorded calls carry arguments after the name.
        for (const std::string& step : windowed_steps) {
            expected.push_back(step);
            if (step.rfind(row.step, 0) == 0) break;
        }
        expected.insert(expected.end(), row.undo.begin(), row.undo.end());
        expected.insert(expected.end(), always.begin(), always.end());
        expected.push_back(std::string("show_message ERROR exclamation ") + row.message);
        EXPECT_EQ(fake::state().calls, expected);
        // After any failure the shell's handles are back to null.
        EXPECT_EQ(shell::window_handle, nullptr);
        EXPECT_EQ(shell::device_context, nullptr);
        EXPECT_EQ(shell::render_context, nullptr);
    }
}

TEST_F(GlWindow, RefusedFullScreenModeAsksForWindowedModeAndYesGivesAWindow) {
    // The display mode change fails, and the one queued answer to the question is yes.
    fake::state().failing = {"change_display_mode"};
    fake::state().answers = {Answer::yes};
    EXPECT_TRUE(shell::create_gl_window("*** Brusk ***", 640, 480, 32, true));
    EXPECT_FALSE(shell::fullscreen);

    ASSERT_EQ(fake::state().dialogs.size(), 1u);
    const fake::Dialog& question = fake::state().dialogs[0];
    EXPECT_EQ(question.kind, "ask");
    EXPECT_EQ(question.text,
              "The Requested Fullscreen Mode Is Not Supported By\nYour Video Card. Use Windowed Mode Instead?");
    EXPECT_EQ(question.caption, "Orlu GL");
    EXPECT_EQ(question.icon, platform::Icon::exclamation);

    Calls expected = {"init_video", "change_display_mode 640x480x32", "ask_yes_no Orlu GL"};
    // Skips only init_video, so the full windowed sequence follows the question.
    expected.insert(expected.end(), windowed_steps.begin() + 1, windowed_steps.end());
    EXPECT_EQ(fake::state().calls, expected);  // no hidden cursor in a window
}

TEST_F(GlWindow, RefusedFullScreenModeEndsWhenTheUserDoesNotTakeWindowedMode) {
    // not_shown, a question the user never saw, must end the program just as no does.
    for (Answer answer : {Answer::no, Answer::not_shown}) {
        fake::reset();
        fake::state().failing = {"change_display_mode"};
        fake::state().answers = {answer};
        EXPECT_FALSE(shell::create_gl_window("*** Brusk ***", 640, 480, 32, true));
        EXPECT_EQ(fake::state().calls,
                  (Calls{"init_video", "change_display_mode 640x480x32", "ask_yes_no Orlu GL",
                         "show_message ERROR stop Program Will Now Close."}));
    }
}

TEST_F(GlWindow, KillWithNothingCreatedStillRestoresDisplayAndCursor) {
    // With nothing created, kill still restores the display mode and shows the cursor, and makes
    // no other call.
    shell::kill_gl_window();
    EXPECT_EQ(fake::state().calls, (Calls{"restore_display_mode", "show_cursor"}));
}

TEST_F(GlWindow, WindowProcPostsQuitForCloseLeftClickAndEscapeOnly) {
    struct Row {
        MessageType type;
        int32_t key;
        bool quits;
    };
    const Row table[] = {
        {MessageType::close, 0, true},
        {MessageType::left_button_down, 0, true},
        {MessageType::key_down, platform::KEY_ESCAPE, true},
        {MessageType::key_down, 'a', false},
        {MessageType::key_down, 13, false},
        {MessageType::resized, 0, false},
        {MessageType::other, 0, false},
    };
    for (const Row& row : table) {
        // Folds type and key into one number so each row's trace is distinct, for example key_down
        // with 'a'.
        SCOPED_TRACE(static_cast<int>(row.type) * 1000 + row.key);
        fake::reset();
        Message message;
        message.type = row.type;
        message.key = row.key;
        // window_proc returns 0 for every row, and either posts the quit or passes the message to
        // the default procedure.
        EXPECT_EQ(shell::window_proc(nullptr, message), 0);
        EXPECT_EQ(fake::state().calls,
                  (Calls{row.quits ? "post_quit_message 0" : "default_window_proc"}));
        Message next;
        // A quit message is waiting only after a row that posts one.
        EXPECT_EQ(platform::next_message(next), row.quits);
        if (row.quits) {
            EXPECT_EQ(next.type, MessageType::quit);
        }
    }
}

// The window's drawing surface reaches the next frame once per change of size: a size told
// again, or a minimised window's empty one, changes nothing.
TEST_F(GlWindow, EachNewSurfaceSizeIsTakenOnce) {
    // Resize messages go to the live window's handle, so a window must exist.
    ASSERT_TRUE(shell::create_gl_window("*** Brusk ***", 640, 480, 32, false));
    struct Step {
        int32_t width, height;  // told by a resized message; 0 x 0: no message
        bool taken;
        int32_t taken_width, taken_height;
    };
    const Step steps[] = {
        {0, 0, false, 0, 0},            // nothing told yet: the GL state stays as it began
        {1920, 1080, true, 1920, 1080},
        {0, 0, false, 0, 0},            // taken once only
        {1920, 1080, false, 0, 0},      // the same size again
        {1920, 0, false, 0, 0},         // minimised
        {640, 480, true, 640, 480},
        {800, 600, true, 800, 600},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.width) + "x" + std::to_string(step.height));
        // A 0 x 0 step sends no message and only checks that nothing is pending.
        if (step.width || step.height) {
            Message message;
            message.type = MessageType::resized;
            message.width = step.width;
            message.height = step.height;
            shell::window_proc(shell::window_handle, message);
        }
        int32_t width = -1, height = -1;
        EXPECT_EQ(shell::take_surface_change(&width, &height), step.taken);
        if (step.taken) {
            EXPECT_EQ(width, step.taken_width);
            EXPECT_EQ(height, step.taken_height);
        }
    }
    // A new window starts from nothing told.
    shell::kill_gl_window();
    ASSERT_TRUE(shell::create_gl_window("*** Brusk ***", 640, 480, 32, false));
    int32_t width = 0, height = 0;
    EXPECT_FALSE(shell::take_surface_change(&width, &height));
    shell::kill_gl_window();
}

}  // namespace
