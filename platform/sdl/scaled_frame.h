#pragma once
// A window too large for a software renderer to fill at the frame rate: the show draws on a
// smaller surface at the lower-left of the back buffer, and that is drawn up to the whole window
// before the swap.
#include <SDL2/SDL.h>

namespace platform {

// The size the show is to draw on in a window of width x height: the window's own size, or on a
// software renderer, when the 4:3 picture in it would be taller than MAX_SOFTWARE_PICTURE_HEIGHT,
// the window's shape scaled down to hold a picture of that height. Needs the current GL context.
constexpr int MAX_SOFTWARE_PICTURE_HEIGHT = 1080;
void drawing_size_for(int width, int height, int* drawn_width, int* drawn_height);

// Whether the current context draws without a GPU (Mesa's llvmpipe or softpipe, and the like).
bool software_renderer();

// Before the swap: the drawn_width x drawn_height surface at the lower-left of the back buffer,
// scaled up (bilinear) to the window's width x height. Leaves every GL state as it found it.
void scale_up_frame(int drawn_width, int drawn_height, int width, int height);

// Forgets the texture it scales with (the context that held it is going).
void forget_scaled_frame();

}  // namespace platform
