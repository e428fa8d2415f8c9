/*
 * Re-aims the show only on a newly reported surface size, and clears the bars each frame once an
 * aim left any.
 */
#include "shell/picture_fit.h"

#include <cstdint>

#include "shell/gl_window.h"
#include "show/picture_area.h"

namespace shell {

namespace {

bool picture_bars = false;

}  // namespace

void fit_picture_to_window() {
    int32_t width = 0, height = 0;
    if (take_surface_change(&width, &height)) picture_bars = show::aim_at_picture(width, height);
    if (picture_bars) show::clear_bars();
}

}  // namespace shell
