#include "console_font.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "machine/cp437.h"

namespace fonts {

namespace {

int strike_index(FT_Face face) {
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
        if (face->available_sizes[i].width == CELL_WIDTH && face->available_sizes[i].height == CELL_HEIGHT) {
            return i;
        }
    }
    return -1;
}

}  // namespace

ConsoleFont rasterize_console_font(FT_Library library, const std::string& path) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
        throw std::runtime_error(path + ": cannot open the console font");
    }
    // The 8 x 16 bitmap strike: hand-drawn pixels, nothing to hint or threshold.
    // Its nominal size is 16 pixels both ways; the cells are 8 wide by design of the face.
    if (FT_Select_Size(face, strike_index(face)) != 0) {
        FT_Done_Face(face);
        throw std::runtime_error(path + ": has no 8 x 16 bitmap strike");
    }
    // The full block fills the whole cell, so its top is the cell's top above the baseline.
    int ascent = CELL_HEIGHT * 3 / 4;
    if (FT_Load_Char(face, 0x2588, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0 &&
        face->glyph->bitmap.rows == CELL_HEIGHT) {
        ascent = face->glyph->bitmap_top;
    }

    ConsoleFont font{};
    for (int code = 0; code < 256; ++code) {
        const char32_t c = machine::cp437_glyph(static_cast<machine::u8>(code));
        // NUL, space and the non-breaking space stay blank cells.
        if (c == 0x20 || c == 0xA0 || code == 0) continue;
        FT_UInt index = FT_Get_Char_Index(face, c);
        // Terminus draws the PC's two pointers at their geometric-shapes neighbours.
        if (index == 0 && c == 0x25BA) index = FT_Get_Char_Index(face, 0x25B6);
        if (index == 0 && c == 0x25C4) index = FT_Get_Char_Index(face, 0x25C0);
        if (index == 0) continue;
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0 ||
            face->glyph->format != FT_GLYPH_FORMAT_BITMAP) {
            continue;
        }
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        const int top = ascent - face->glyph->bitmap_top;
        const int left = face->glyph->bitmap_left;
        for (unsigned r = 0; r < bitmap.rows; ++r) {
            const int row = top + static_cast<int>(r);
            if (row < 0 || row >= CELL_HEIGHT) continue;
            const unsigned char* src = bitmap.buffer + static_cast<long>(r) * bitmap.pitch;
            for (unsigned k = 0; k < bitmap.width; ++k) {
                const int column = left + static_cast<int>(k);
                if (column < 0 || column >= CELL_WIDTH) continue;
                const bool on =
                    bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (src[k >> 3] >> (7 - (k & 7))) & 1 : src[k] >= 128;
                if (on) font[code * CELL_HEIGHT + row] |= static_cast<std::uint8_t>(0x80 >> column);
            }
        }
    }
    FT_Done_Face(face);
    return font;
}

std::string console_font_source(const ConsoleFont& font, const std::string& origin) {
    std::string out = "// Written by tools/fonts/font_builder from " + origin + "; do not edit.\n";
    out += "// Code page 437 code c, row r at index c * 16 + r; bit 7 is the leftmost pixel.\n";
    char buffer[16];
    for (int code = 0; code < 256; ++code) {
        for (int row = 0; row < CELL_HEIGHT; ++row) {
            std::snprintf(buffer, sizeof buffer, "0x%02X,", font[code * CELL_HEIGHT + row]);
            out += buffer;
            out += row + 1 < CELL_HEIGHT ? " " : "";
        }
        std::snprintf(buffer, sizeof buffer, "  // %02X\n", code);
        out += buffer;
    }
    return out;
}

}  // namespace fonts
