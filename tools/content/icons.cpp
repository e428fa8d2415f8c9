#include "tools/content/icons.h"

#include "tools/content/bitmaps.h"

#include <algorithm>
#include <cmath>

namespace tools {
namespace {

// The show's background gradient, top and bottom colour.
constexpr double TOP[3] = {192, 207, 203};
constexpr double BOTTOM[3] = {108, 128, 114};
// Each letterbox bar covers this share of the height (narrower than the show's fifth, so the
// picture between them stays readable at 16 pixels).
constexpr double BAR = 0.125;
// Samples per pixel along each axis: the sprite is resampled smoothly at every size.
constexpr int SUBSAMPLES = 4;

// A sprite placed on the icon: centre and diameter as shares of the icon's side.
struct Placement {
    double x, y, diameter;
};
// One large sprite in the middle and two small ones, as the cloud scatters them; the small ones
// are left out where they would be a blur of a few pixels.
constexpr Placement LARGE = {0.5, 0.5, 0.70};
constexpr Placement SMALL[] = {{0.82, 0.25, 0.24}, {0.17, 0.76, 0.20}};
constexpr int SMALL_FROM_SIZE = 48;

// The sprite's level (0 to 1) at a point given in texels, bilinear, black outside.
double sprite_at(const GreyImage& sprite, double u, double v) {
    const double fu = u - 0.5, fv = v - 0.5;
    const int x0 = static_cast<int>(std::floor(fu)), y0 = static_cast<int>(std::floor(fv));
    const double ax = fu - x0, ay = fv - y0;
    auto texel = [&](int x, int y) -> double {
        if (x < 0 || y < 0 || x >= sprite.width || y >= sprite.height) return 0.0;
        return sprite.pixels[static_cast<size_t>(y) * sprite.width + x] / 255.0;
    };
    return (texel(x0, y0) * (1 - ax) + texel(x0 + 1, y0) * ax) * (1 - ay) +
           (texel(x0, y0 + 1) * (1 - ax) + texel(x0 + 1, y0 + 1) * ax) * ay;
}

// How much a placed sprite covers a point given as shares of the side.
double coverage(const GreyImage& sprite, const Placement& p, double x, double y) {
    const double u = (x - p.x) / p.diameter + 0.5, v = (y - p.y) / p.diameter + 0.5;
    if (u < 0 || v < 0 || u >= 1 || v >= 1) return 0.0;
    return sprite_at(sprite, u * sprite.width, v * sprite.height);
}

}  // namespace

RgbImage make_icon(int size) {
    RgbImage icon;
    if (size < 8 || size > 1024) return icon;
    icon.width = icon.height = size;
    icon.rgb.resize(static_cast<size_t>(size) * size * 3);
    const GreyImage sprite = make_sprite_image();
    const int bar = static_cast<int>(std::lrint(size * BAR));
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            uint8_t* out = &icon.rgb[(static_cast<size_t>(py) * size + px) * 3];
            if (py < bar || py >= size - bar) {
                out[0] = out[1] = out[2] = 0;
                continue;
            }
            double sum[3] = {0, 0, 0};
            for (int sy = 0; sy < SUBSAMPLES; ++sy)
                for (int sx = 0; sx < SUBSAMPLES; ++sx) {
                    const double x = (px + (sx + 0.5) / SUBSAMPLES) / size;
                    const double y = (py + (sy + 0.5) / SUBSAMPLES) / size;
                    // Each sprite keeps 1 - its level of what lies behind it, as the scene blends them.
                    double keep = 1.0 - coverage(sprite, LARGE, x, y);
                    if (size >= SMALL_FROM_SIZE)
                        for (const Placement& p : SMALL) keep *= 1.0 - coverage(sprite, p, x, y);
                    for (int c = 0; c < 3; ++c) sum[c] += (TOP[c] + (BOTTOM[c] - TOP[c]) * y) * keep;
                }
            for (int c = 0; c < 3; ++c) {
                const long v = std::lrint(sum[c] / (SUBSAMPLES * SUBSAMPLES));
                out[c] = static_cast<uint8_t>(std::clamp(v, 0L, 255L));
            }
        }
    return icon;
}

}  // namespace tools
