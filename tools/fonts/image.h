// RGB images for the builders' previews.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fonts {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width * height * 3

    Image(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3, 0) {}
    void set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
};

// Palette indices through a 6-bit VGA palette, each pixel sx by sy.
Image indexed_image(const std::uint8_t* pixels, int width, int height, const std::uint8_t* palette, int sx, int sy);

// A 320 x 400 screen as a 4:3 monitor shows it, 640 x 480.
Image screen_image(const std::uint8_t* pixels, const std::uint8_t* palette);

// Throws std::runtime_error naming the file on failure.
void write_png(const std::string& path, const Image& image);

}  // namespace fonts
