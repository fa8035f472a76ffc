// Writes the page's favicon from the intro's own logo picture: a square of its 4:3 picture (the
// monitor's shape), each icon pixel the mean of the pixels it covers.
//   web-favicon OUT.png [X Y SIDE SIZE]   (the square in 640 x 480 pixels; 32 x 32 by default)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "assets/assets.h"
#include "assets/embedded.h"
#include "hosts/common/frame_image.h"
#include "hosts/common/png_writer.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "usage: web-favicon OUT.png [X Y SIDE SIZE]\n");
        return 2;
    }
    // The crossed hands, below the party's name.
    int x0 = 196, y0 = 220, side = 248, size = 32;
    if (argc == 6) {
        x0 = std::atoi(argv[2]);
        y0 = std::atoi(argv[3]);
        side = std::atoi(argv[4]);
        size = std::atoi(argv[5]);
    }
    machine::Frame frame{};
    frame.width = 320;
    frame.height = 400;
    frame.pixels = assets::embedded::logo_picture;
    frame.dac = assets::LogoPaletteHigh;
    const hosts::RgbImage picture = hosts::frame_to_rgb(frame, true);
    if (x0 < 0 || y0 < 0 || side < size || size < 1 || x0 + side > picture.width || y0 + side > picture.height) {
        std::fprintf(stderr, "web-favicon: the square lies outside the %d x %d picture\n", picture.width, picture.height);
        return 2;
    }
    hosts::RgbImage icon{size, size, std::string(static_cast<std::size_t>(size) * size * 3, '\0')};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            for (int c = 0; c < 3; ++c) {
                // The source pixels [x * side / size, (x + 1) * side / size) and the same down.
                long sum = 0, count = 0;
                for (int sy = y0 + y * side / size; sy < y0 + (y + 1) * side / size; ++sy)
                    for (int sx = x0 + x * side / size; sx < x0 + (x + 1) * side / size; ++sx, ++count)
                        sum += static_cast<unsigned char>(picture.pixels[(static_cast<std::size_t>(sy) * picture.width + sx) * 3 + c]);
                icon.pixels[(static_cast<std::size_t>(y) * size + x) * 3 + c] = static_cast<char>((sum + count / 2) / count);
            }
    const std::string error = hosts::write_png(argv[1], icon);
    if (!error.empty()) {
        std::fprintf(stderr, "web-favicon: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
