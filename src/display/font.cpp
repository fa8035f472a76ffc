#include "display/font.h"

#include <algorithm>

#include "display/surface.h"
#include "platform/platform.h"

namespace display {

FontState fonts;

namespace {

constexpr u32 SHEET_BYTES = u32{SHEET_WIDTH} * SHEET_ROWS;

u16 table_word(u32 offset) {
    return static_cast<u16>(fonts.current_font[offset] | fonts.current_font[offset + 1] << 8);
}

}  // namespace

GlyphEntry glyph_entry(u8 code) {
    // Codes without a record read as a glyph of width 0, so nothing outside the table is read.
    if (code < FIRST_GLYPH_CODE || code > LAST_GLYPH_CODE) return {0, 0, 0};
    const u32 record = (u32{code} - FIRST_GLYPH_CODE) * 6;
    return {table_word(record), table_word(record + 2), table_word(record + 4)};
}

u8 sheet_pixel(u16 x, u16 y) {
    // The sheet is addressed linearly, as the glyph copy walks it; past its last byte is blank.
    const u32 offset = u32{y} * SHEET_WIDTH + x;
    return offset < SHEET_BYTES ? fonts.current_font[GLYPH_TABLE_BYTES + offset] : 0;
}

void swap_fonts() { std::swap_ranges(fonts.current_font.begin(), fonts.current_font.end(), fonts.parked_font.begin()); }

void restore_title_font() {
    // The table and the sheet rows that hold the title glyphs; the rest of the slot is never read.
    std::copy_n(fonts.parked_font.begin(), TITLE_RESTORE_BYTES, fonts.current_font.begin());
}

void draw_title_glyph(u8 code) {
    const GlyphEntry e = glyph_entry(code);
    const u8 start_plane = static_cast<u8>(fonts.title_pen % 4);
    u16 row_offset = static_cast<u16>(fonts.title_pen / 4);
    for (u16 r = 0; r < TITLE_GLYPH_ROWS; ++r) {
        u8 plane = start_plane;
        u16 offset = row_offset;
        for (u16 k = 0; k < e.width; ++k) {
            set_map_mask(static_cast<u8>(1 << plane));
            platform::video_write8(offset, sheet_pixel(static_cast<u16>(e.x + k), static_cast<u16>(e.y + r)));
            if (++plane == 4) {
                plane = 0;
                ++offset;
            }
        }
        row_offset = static_cast<u16>(row_offset + PLANE_ROW_BYTES);
    }
    fonts.title_pen += e.width;
}

}  // namespace display
