#include "presentation/pages.h"

#include <algorithm>

#include "assets/assets.h"
#include "display/font.h"
#include "display/surface.h"
#include "platform/platform.h"
#include "presentation/wipe.h"

namespace presentation {

PageState pages;

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

constexpr u8 CR = 0x0D;
constexpr u8 SPACE = 0x20;
constexpr u16 PAGE_PAUSE = 10;
constexpr u32 PAGE_BYTES = assets::PICTURE_SIZE;

// Reading past the script's last byte finds the end byte, so a script without one still ends.
u8 script_byte(u16 position) { return position < pages.script_size ? pages.script[position] : SCRIPT_END; }

u8 read_scan_code() { return static_cast<u8>(platform::bios_read_key() >> 8); }

}  // namespace

std::uint8_t* page_buffer() { return assets::LogoPicture; }

// The typesetting has routines of their own, not inlined into run_pages: a browser's engine
// compiles a routine optimised only from a call after it became hot, and run_pages is entered once.
[[gnu::noinline]] void measure_line(std::uint16_t position) {
    u16 sum = 0;
    for (u16 p = position; p < pages.script_size; ++p) {
        const u8 b = pages.script[p];
        if (b == FLUSH_LEFT) {
            pages.pen_x = sum;
            return;
        }
        if (b == CR) break;
        sum = static_cast<u16>(sum + display::glyph_entry(b).width + GLYPH_GAP);
    }
    // A line wider than the screen starts at its left edge rather than far off to the right.
    pages.pen_x =
        sum <= display::SCREEN_WIDTH ? static_cast<u16>(static_cast<u16>(display::SCREEN_WIDTH - sum) >> 1) : 0;
}

[[gnu::noinline]] void draw_page_glyph(std::uint8_t code) {
    const display::GlyphEntry e = display::glyph_entry(code);
    u8* const buffer = page_buffer();
    // Text below the last row and right of the last column is cut off.
    const u32 rows = pages.pen_y < display::SCREEN_ROWS ? std::min<u32>(PAGE_GLYPH_ROWS, display::SCREEN_ROWS - pages.pen_y) : 0;
    const u32 columns = pages.pen_x < display::SCREEN_WIDTH ? std::min<u32>(e.width, display::SCREEN_WIDTH - pages.pen_x) : 0;
    for (u32 r = 0; r < rows; ++r) {
        const u16 sheet_y = static_cast<u16>(e.y + r);
        const u32 line = (pages.pen_y + r) * display::SCREEN_WIDTH + pages.pen_x;
        for (u32 k = 0; k < columns; ++k) {
            const u8 v = display::sheet_pixel(static_cast<u16>(e.x + k), sheet_y);
            if (v == 0) continue;
            const u32 o = line + k;
            buffer[o] = v;
            // The shadow's distance is linear: from the last four columns it wraps to the next row.
            if (o + SHADOW_OFFSET < PAGE_BYTES)
                buffer[o + SHADOW_OFFSET] = static_cast<u8>(buffer[o + SHADOW_OFFSET] + SHADOW_ADD);
        }
    }
    pages.pen_x = static_cast<u16>(pages.pen_x + e.width);
}

void run_pages() {
    pages.script_position = 0;
    for (;;) {
        std::copy_n(assets::PageBackground, PAGE_BYTES, page_buffer());
        pages.pen_x = 0;
        pages.pen_y = FIRST_LINE_ROW;
        measure_line(pages.script_position);
        for (;;) {
            const u8 b = script_byte(pages.script_position++);
            if (b == SPACE) {
                pages.pen_x = static_cast<u16>(pages.pen_x + SPACE_ADVANCE);
            } else if (b == CR) {
                pages.pen_y = static_cast<u16>(pages.pen_y + LINE_ADVANCE);
                pages.pen_x = 0;
                ++pages.script_position;  // the LF
                measure_line(pages.script_position);
            } else if (b == FLUSH_LEFT) {
                // measure_line has already placed the line
            } else if (b == PAGE_END) {
                wipe_in(page_buffer());
                display::wait_frames(PAGE_PAUSE);
                if (read_scan_code() == SCAN_ESC) return;
                wipe_in(assets::PageBackground);
                break;
            } else if (b == SCRIPT_END) {
                wipe_in(page_buffer());
                read_scan_code();
                display::wait_frames(PAGE_PAUSE);
                return;
            } else {
                draw_page_glyph(b);
                pages.pen_x = static_cast<u16>(pages.pen_x + GLYPH_GAP);
            }
        }
    }
}

}  // namespace presentation
