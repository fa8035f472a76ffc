// The CurrentFont slot with its parked partner, glyph lookup, and the opaque title lettering.
#pragma once

#include <array>
#include <cstdint>

namespace display {

inline constexpr std::uint32_t FONT_BYTES = 53'912;
inline constexpr std::uint32_t GLYPH_TABLE_BYTES = 792;  // 132 entries of three words
inline constexpr std::uint16_t SHEET_WIDTH = 320;
inline constexpr std::uint16_t SHEET_ROWS = 166;
inline constexpr std::uint8_t FIRST_GLYPH_CODE = 32;
inline constexpr std::uint8_t LAST_GLYPH_CODE = 163;
inline constexpr std::uint16_t TITLE_GLYPH_ROWS = 40;
inline constexpr std::uint32_t TITLE_RESTORE_BYTES = 27'026;

struct GlyphEntry {
    std::uint16_t x;
    std::uint16_t y;
    std::uint16_t width;
};

using FontImage = std::array<std::uint8_t, FONT_BYTES>;

struct FontState {
    FontImage current_font{};     // load value: the TitleFont (restore_load_values)
    FontImage parked_font{};      // load value: the PageFont
    std::uint32_t title_pen = 0;  // linear position y * 320 + x of the next title glyph
};

extern FontState fonts;

GlyphEntry glyph_entry(std::uint8_t code);
// A CurrentFont sheet pixel at y * 320 + x; anything past the sheet's last byte reads as 0.
std::uint8_t sheet_pixel(std::uint16_t x, std::uint16_t y);
void swap_fonts();
void restore_title_font();
void draw_title_glyph(std::uint8_t code);

}  // namespace display
