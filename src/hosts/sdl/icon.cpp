#include "hosts/sdl/icon.h"

#include "assets/assets.h"

namespace window {
namespace {

// The hands in the 320 x 400 logo, rows 180 to 399 below the name, in a square on a 4:3 screen (a
// pixel shows 5/3 as wide as tall): 170 pixels wide, 283 rows high, black above and below them.
constexpr int LEFT = 75, TOP = 149, WIDTH = 170, HEIGHT = 283;
constexpr int HANDS_TOP = 180, HANDS_BOTTOM = 400;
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
                for (int column = left; column < right; ++column, ++count) {
                    if (row < HANDS_TOP || row >= HANDS_BOTTOM) continue;
                    const unsigned index = logo[row * PICTURE_WIDTH + column];
                    for (int c = 0; c < 3; ++c) sum[c] += hosts::dac_to_8bit(palette[index * 3 + c]);
                }
            }
            for (int c = 0; c < 3; ++c)
                icon.pixels[(static_cast<std::size_t>(y) * size + x) * 3 + c] = static_cast<char>(count ? sum[c] / count : 0);
        }
    }
    return icon;
}

}  // namespace window
