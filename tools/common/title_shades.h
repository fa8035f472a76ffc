// The grey ramp that the TitleFont's pixels index and the TitlePalette shows: one definition for
// the font builder and the palette builder.
#pragma once

#include <array>
#include <cstdint>

namespace title_shades {

// TitleFont pixels use 0 (black) and the 26 indices FIRST .. FIRST + COUNT - 1.
inline constexpr int FIRST = 1;
inline constexpr int COUNT = 26;

// 6-bit grey level of shade k (0 = darkest edge, COUNT - 1 = brightest highlight).
inline constexpr std::array<std::uint8_t, COUNT> LEVELS = {
    6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30,
    32, 34, 36, 38, 40, 42, 44, 46, 49, 52, 55, 59, 63,
};

}  // namespace title_shades
