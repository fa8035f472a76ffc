#include "hosts/sdl/icon.h"

#include "assets/assets.h"

namespace window {
namespace {

// The hands in the 320 x 400 logo: 165 pixels wide and 275 rows high, a square on a 4:3 screen
// (a pixel shows 5/3 as wide as tall).
constexpr int LEFT = 75, TOP = 125, WIDTH = 165, HEIGHT = 275;
constexpr int PICTURE_WIDTH = 320;

}  // namespace

hosts::RgbImage intro_icon(int size) {
    hosts::RgbImage icon{size, size, std::string(static_cast<std::size_t>(size) * size * 3, '\0')};
    const assets::Picture& logo = assets::LogoPicture;
    const assets::Palette& palette = assets::LogoPaletteHigh;
    for (int y = 0; y < size; ++y) {
        const int top = TOP + y * HEIGHT / size, bottom = TOP + (y + 1) * HEIGHT / size;
        for (int x = 0; x < size; ++x) {
            const int left = LEFT + x * WIDTH / size, right = LEFT + (x + 1) * WIDTH / size;
            unsigned sum[3] = {0, 0, 0}, count = 0;
            for (int row = top; row < bottom; ++row) {
                for (int column = left; column < right; ++column) {
                    const unsigned index = logo[row * PICTURE_WIDTH + column];
                    for (int c = 0; c < 3; ++c) sum[c] += hosts::dac_to_8bit(palette[index * 3 + c]);
                    ++count;
                }
            }
            for (int c = 0; c < 3; ++c)
                icon.pixels[(static_cast<std::size_t>(y) * size + x) * 3 + c] = static_cast<char>(count ? sum[c] / count : 0);
        }
    }
    return icon;
}

}  // namespace window
