// The text screen's 8 x 16 cells, one glyph per code page 437 code.
#pragma once

#include <ft2build.h>

#include <array>
#include <cstdint>
#include <string>
#include FT_FREETYPE_H

namespace fonts {

inline constexpr int CELL_WIDTH = 8;
inline constexpr int CELL_HEIGHT = 16;

// Code c, row r at index c * 16 + r; bit 7 is the leftmost pixel.
using ConsoleFont = std::array<std::uint8_t, 256 * CELL_HEIGHT>;

// Codes the font lacks stay blank.
ConsoleFont rasterize_console_font(FT_Library library, const std::string& path);

// The body of a C++ initializer list, one code per line.
std::string console_font_source(const ConsoleFont& font, const std::string& origin);

}  // namespace fonts
