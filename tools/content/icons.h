#pragma once
// The program's icon, drawn from the show's own pieces: a cloud of the sprite darkening the
// grey-green gradient between two black letterbox bars, as the opening scene looks.
#include <cstdint>
#include <vector>

namespace tools {

// The sizes installed in the icon theme, in pixels a side.
constexpr int ICON_SIZES[] = {16, 32, 48, 64, 128, 256};

// An RGB picture, top row first, 3 bytes per pixel.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// The icon at size x size pixels (8 to 1024; outside that an empty image).
RgbImage make_icon(int size);

}  // namespace tools
