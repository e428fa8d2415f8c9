/*
 * Checks that each committed icon PNG under packaging/icons matches the RGB pixels
 * tools::make_icon draws for that size, for every size in tools::ICON_SIZES. A mismatch names the
 * file and the generator command that rewrites it.
 */
#include "tests/support/paths.h"
#include "tools/content/icons.h"
#include "tools/png_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The icons the package installs are exactly what the generator draws, at every size.
TEST(Icons, CommittedIconsMatchTheGenerator) {
    for (const int size : tools::ICON_SIZES) {
        const std::string name = "packaging/icons/brusk-" + std::to_string(size) + ".png";
        SCOPED_TRACE(name);
        int width = 0, height = 0;
        std::vector<uint8_t> committed;
        ASSERT_TRUE(tools::read_png_rgb(test_support::source_path(name), &width, &height, &committed))
            << tools::png_file_error();
        const tools::RgbImage made = tools::make_icon(size);
        EXPECT_EQ(width, size);
        EXPECT_EQ(height, size);
        // The raw RGB bytes are compared whole, so any changed pixel fails.
        EXPECT_TRUE(committed == made.rgb) << name << " is stale: run brusk-iconsgen packaging/icons";
    }
}

}  // namespace
