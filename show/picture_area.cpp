#include "show/picture_area.h"

#include <GL/gl.h>

#include <cstdint>

#include "show/frame.h"

namespace show {

namespace {

constexpr int PICTURE_HEIGHT = 480;  // the height lines and text are given for

// n / d for n of 0 or more and d above 0, rounded to nearest with ties to even.
int64_t divide_to_even(int64_t n, int64_t d) {
    int64_t q = n / d;
    const int64_t twice_rest = 2 * (n - q * d);
    if (twice_rest > d || (twice_rest == d && (q & 1))) ++q;
    return q;
}

}  // namespace

PictureBox picture_box(int width, int height) {
    PictureBox box{0, 0, width, height};
    // A third never ties; a quarter ties on halves.
    if (int64_t{width} * 3 >= int64_t{height} * 4)
        box.width = static_cast<int>(divide_to_even(int64_t{height} * 4, 3));
    else
        box.height = static_cast<int>(divide_to_even(int64_t{width} * 3, 4));
    box.x = (width - box.width) / 2;
    box.y = (height - box.height) / 2;
    return box;
}

bool aim_at_picture(int width, int height) { return aim_at_box(picture_box(width, height), width, height); }

bool aim_at_box(const PictureBox& box, int width, int height) {
    pixel_scale = static_cast<float>(box.height) / static_cast<float>(PICTURE_HEIGHT);
    glViewport(box.x, box.y, box.width, box.height);
    const bool bars = box.width != width || box.height != height;
    if (bars) {
        glScissor(box.x, box.y, box.width, box.height);
        glEnable(GL_SCISSOR_TEST);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    return bars;
}

void clear_bars() {
    // The clear colour is the show's (black, never changed): only the bars are new here.
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
}

}  // namespace show
