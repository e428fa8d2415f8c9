#pragma once
// The desktop window's picture: drawn in the centred 4:3 area of whatever surface the window
// has, at that surface's size, black around it.

namespace shell {

// Before each frame: aims the show at the window's surface when it has changed size, and clears
// the bars around the picture. Until the surface is first said to differ from the size asked
// for, the GL state is left as the context began, so a 640 x 480 window draws as it always has.
void fit_picture_to_window();

}  // namespace shell
