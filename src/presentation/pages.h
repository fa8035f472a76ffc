// The invitation pages: typeset off screen in the PageBuffer, wiped in, held until a key.
#pragma once

#include <cstdint>

#include "assets/assets.h"

namespace presentation {

inline constexpr std::uint16_t FIRST_LINE_ROW = 20;
inline constexpr std::uint16_t LINE_ADVANCE = 57;
inline constexpr std::uint16_t PAGE_GLYPH_ROWS = 55;
inline constexpr std::uint16_t GLYPH_GAP = 2;
inline constexpr std::uint16_t SPACE_ADVANCE = 9;
inline constexpr std::uint16_t SHADOW_OFFSET = 1'924;
inline constexpr std::uint8_t SHADOW_ADD = 127;
inline constexpr std::uint8_t FLUSH_LEFT = 0x5E;
inline constexpr std::uint8_t PAGE_END = 0x40;
inline constexpr std::uint8_t SCRIPT_END = 0x80;
inline constexpr std::uint8_t SCAN_ESC = 0x01;

struct PageState {
    std::uint16_t pen_x = 0;
    std::uint16_t pen_y = 0;
    std::uint16_t script_position = 0;
    // The script being typeset: the PageScript, unless a test lays out pages of its own.
    const std::uint8_t* script = assets::PageScript;
    std::uint16_t script_size = assets::PAGE_SCRIPT_SIZE;
};

extern PageState pages;

// The PageBuffer is the LogoPicture's storage.
std::uint8_t* page_buffer();

void run_pages();
void measure_line(std::uint16_t position);
void draw_page_glyph(std::uint8_t code);

}  // namespace presentation
