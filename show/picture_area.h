#pragma once
// Where the 4:3 picture lies on a drawing surface of any size, and aiming the show's drawing
// there: the largest centred 4:3 box, black around it, lines scaled with it. The window, the
// capture tool and any other host share it, so the picture looks the same at every size.

namespace show {

// A box in pixels from the surface's lower-left corner.
struct PictureBox {
    int x, y, width, height;
};

// The largest 4:3 box that fits in width x height, centred (sides rounded to nearest, ties to even).
PictureBox picture_box(int width, int height);

// Aims the show at the picture box of a width x height surface: viewport and scissor on the box,
// pixel_scale from its height. Needs the GL context. True when the box leaves bars to clear.
// On a 640 x 480 surface the state is the one a new context starts with.
bool aim_at_picture(int width, int height);
// The same for a box of the caller's own (a supersampled frame keeps its frame's box, scaled).
bool aim_at_box(const PictureBox& box, int width, int height);

// Black where the picture does not reach, before each frame on a surface with bars; the show's
// own clearing then stays inside the box.
void clear_bars();

}  // namespace show
