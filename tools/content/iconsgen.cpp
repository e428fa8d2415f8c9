// brusk-iconsgen: writes the program's icon at every size the icon theme gets.
//   brusk-iconsgen DIR
// DIR receives brusk-16.png, brusk-32.png, ... brusk-256.png (8-bit RGB).
#include "tools/content/icons.h"
#include "tools/png_file.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: brusk-iconsgen DIR\n");
        return 2;
    }
    for (const int size : tools::ICON_SIZES) {
        const tools::RgbImage icon = tools::make_icon(size);
        const std::string path = std::string(argv[1]) + "/brusk-" + std::to_string(size) + ".png";
        if (!tools::write_png_rgb(path, icon.width, icon.height, icon.rgb.data())) {
            std::fprintf(stderr, "brusk-iconsgen: %s\n", tools::png_file_error());
            return 1;
        }
    }
    return 0;
}
