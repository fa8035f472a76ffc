// The two sheet fonts: 132 glyph records (x, y, width as u16 little-endian) for codes 32..163,
// then a 320 x 166 sheet of palette indices.
#pragma once

#include <ft2build.h>

#include <cstdint>
#include <string>
#include <vector>
#include FT_FREETYPE_H

namespace fonts {

inline constexpr int FIRST_CODE = 32;
inline constexpr int CODE_COUNT = 132;
inline constexpr int TABLE_SIZE = CODE_COUNT * 6;
inline constexpr int SHEET_WIDTH = 320;
inline constexpr int SHEET_HEIGHT = 166;
inline constexpr int FONT_SIZE = TABLE_SIZE + SHEET_WIDTH * SHEET_HEIGHT;

inline constexpr const char* CONSOLE_FONT_FILE = "/usr/share/fonts/opentype/terminus/terminus-bold.otb";
inline constexpr const char* TITLE_FONT_FILE = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
inline constexpr const char* PAGE_FONT_FILE = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";

// Opaque letters in the 26 shades of the title ramp; throws on a layout that does not fit.
std::vector<std::uint8_t> build_title_font(FT_Library library);
// One face value on transparent 0, with the band lines; throws on a layout that does not fit.
std::vector<std::uint8_t> build_page_font(FT_Library library);

// Palettes that show a sheet the way the program's own palettes will.
std::vector<std::uint8_t> title_preview_palette();
std::vector<std::uint8_t> page_preview_palette();
// The sheet at 4:3 (each pixel 5 x 3, so 1600 x 498) with the glyph rectangles outlined.
void preview_sheet(const std::vector<std::uint8_t>& font, const std::vector<std::uint8_t>& palette,
                   const std::string& path);

}  // namespace fonts
