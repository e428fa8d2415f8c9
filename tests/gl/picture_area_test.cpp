// Where the picture lies on surfaces of other sizes, and what aiming there leaves behind: the
// window follows every size it is given, and back at 640 x 480 it must draw as a new context does.
#include "show/picture_area.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/offscreen_gl.h"
#include "show/frame.h"

namespace {

TEST(PictureArea, TheLargestCentredFourByThreeBox) {
    struct Case {
        int width, height;
        show::PictureBox box;
    };
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480}},
        {1920, 1080, {240, 0, 1440, 1080}},
        {3840, 2160, {480, 0, 2880, 2160}},
        {2560, 1600, {213, 0, 2133, 1600}},   // 2133.33 rounds down; the odd pixel goes right
        {1080, 1920, {0, 555, 1080, 810}},    // portrait: bars above and below
        {1002, 1000, {0, 124, 1002, 752}},    // 751.5: a tie, to the even 752
        {1000, 750, {0, 0, 1000, 750}},
        {16, 16, {0, 2, 16, 12}},
    };
    for (const Case& c : cases) {
        const show::PictureBox box = show::picture_box(c.width, c.height);
        EXPECT_EQ(box.x, c.box.x) << c.width << "x" << c.height;
        EXPECT_EQ(box.y, c.box.y) << c.width << "x" << c.height;
        EXPECT_EQ(box.width, c.box.width) << c.width << "x" << c.height;
        EXPECT_EQ(box.height, c.box.height) << c.width << "x" << c.height;
    }
}

class PictureAreaGl : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::offscreen_gl_open(800, 480)) << platform::offscreen_gl_error(); }
    void TearDown() override {
        show::pixel_scale = 1.0f;
        platform::offscreen_gl_close();
    }

    struct State {
        GLint viewport[4];
        GLint scissor_box[4];
        GLboolean scissor;
    };
    static State state() {
        State s{};
        glGetIntegerv(GL_VIEWPORT, s.viewport);
        glGetIntegerv(GL_SCISSOR_BOX, s.scissor_box);
        s.scissor = glIsEnabled(GL_SCISSOR_TEST);
        return s;
    }
};

// A window enlarged and then given back its 640 x 480: the viewport, the scissor and the line
// scale are those of a context that was never aimed anywhere.
TEST_F(PictureAreaGl, BackAtTheFullSurfaceTheStateIsANewContexts) {
    const State fresh = state();
    ASSERT_EQ(fresh.viewport[2], 800);
    ASSERT_FALSE(fresh.scissor);

    EXPECT_TRUE(show::aim_at_picture(1920, 1080));
    State aimed = state();
    EXPECT_EQ(std::vector<GLint>(aimed.viewport, aimed.viewport + 4), (std::vector<GLint>{240, 0, 1440, 1080}));
    EXPECT_EQ(std::vector<GLint>(aimed.scissor_box, aimed.scissor_box + 4), (std::vector<GLint>{240, 0, 1440, 1080}));
    EXPECT_TRUE(aimed.scissor);
    EXPECT_FLOAT_EQ(show::pixel_scale, 1080.0f / 480.0f);

    EXPECT_FALSE(show::aim_at_picture(800, 600));  // 4:3: no bars, no scissor
    aimed = state();
    EXPECT_EQ(std::vector<GLint>(aimed.viewport, aimed.viewport + 4), (std::vector<GLint>{0, 0, 800, 600}));
    EXPECT_FALSE(aimed.scissor);
    EXPECT_FLOAT_EQ(show::pixel_scale, 1.25f);

    EXPECT_FALSE(show::aim_at_picture(640, 480));
    aimed = state();
    EXPECT_EQ(std::vector<GLint>(aimed.viewport, aimed.viewport + 4), (std::vector<GLint>{0, 0, 640, 480}));
    EXPECT_FALSE(aimed.scissor);
    EXPECT_EQ(show::pixel_scale, 1.0f);
}

// The bars are black from edge to edge; what the show then clears stays inside the picture.
TEST_F(PictureAreaGl, TheBarsAreClearedAndTheShowsClearingStaysInside) {
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    ASSERT_TRUE(show::aim_at_picture(800, 480));  // a 640 x 480 picture at x 80
    show::clear_bars();
    glClearColor(0, 0, 1, 1);  // stands for the show's own clearing
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);

    std::vector<unsigned char> rgb(800 * 480 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 800, 480, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    struct Sample {
        int x, y;
        unsigned char r, g, b;
    };
    const Sample samples[] = {{0, 0, 0, 0, 0},      {79, 240, 0, 0, 0},     {80, 240, 0, 0, 255},
                              {719, 479, 0, 0, 255}, {720, 0, 0, 0, 0},      {799, 479, 0, 0, 0}};
    for (const Sample& s : samples) {
        const unsigned char* p = &rgb[(s.y * 800 + s.x) * 3];
        EXPECT_EQ(p[0], s.r) << s.x << "," << s.y;
        EXPECT_EQ(p[1], s.g) << s.x << "," << s.y;
        EXPECT_EQ(p[2], s.b) << s.x << "," << s.y;
    }
}

}  // namespace
