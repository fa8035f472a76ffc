// The font slot, glyph lookup and the opaque title glyphs, down to the Map Mask writes.
#include "display/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "assets/assets.h"
#include "display/display.h"
#include "display/surface.h"
#include "machine/internal.h"
#include "machine/machine.h"
#include "platform/platform.h"

namespace {

using machine::u16;
using machine::u32;
using machine::u8;

// Records start at code 32 and take six bytes each: x, y and width, low byte first. 'A' (65) lands
// at (65 - 32) * 6 = 198. The code must be at least 32, since the unsigned subtraction would wrap
// below that.
void put_entry(display::FontImage& font, u8 code, u16 x, u16 y, u16 width) {
    const u32 at = (code - 32u) * 6;
    const u16 words[3] = {x, y, width};
    for (int i = 0; i < 3; ++i) {
        font[at + 2 * i] = static_cast<u8>(words[i]);
        font[at + 2 * i + 1] = static_cast<u8>(words[i] >> 8);
    }
}

// The sheet follows the glyph table, 320 bytes to a row. The reference lets tests assign pixels
// directly, and the caller must keep x and y inside the sheet, as nothing here checks them.
u8& sheet_byte(display::FontImage& font, u32 x, u32 y) { return font[display::GLYPH_TABLE_BYTES + y * 320 + x]; }

class Fonts : public ::testing::Test {
protected:
    // The fonts and the machine are global state, so each test puts both back before it changes
    // them.
    void SetUp() override {
        machine::reset();
        display::restore_load_values();
    }
    // Tests record into local vectors. A failed ASSERT can leave a test while recording is on, so
    // it is turned off here before anything can write to a vector that is gone.
    void TearDown() override { machine::bus_record(nullptr); }

    // A Map Mask write is a pair: index 2 to port 0x3C4, then the mask to 0x3C5. Taking the value
    // also steps over the data entry, so it is not examined again as an index.
    static std::vector<u8> map_mask_values(const std::vector<machine::BusAccess>& log) {
        std::vector<u8> out;
        for (std::size_t i = 0; i + 1 < log.size(); ++i)
            if (log[i].write && log[i].port == 0x3C4 && log[i].value == 0x02 && log[i + 1].port == 0x3C5)
                out.push_back(log[++i].value);
        return out;
    }
};

TEST_F(Fonts, GlyphEntriesAreReadLittleEndianFromTheCurrentFont) {
    auto& font = display::fonts.current_font;
    // Each word has two different bytes, so a swapped read would show: 0x0102 would come back as
    // 0x0201.
    put_entry(font, 32, 0x0102, 0x0304, 0x0506);
    // Code 163 is the last with a record, and x = 300 needs the high byte too.
    put_entry(font, 163, 300, 112, 19);
    const display::GlyphEntry first = display::glyph_entry(32);
    EXPECT_EQ(first.x, 0x0102);
    EXPECT_EQ(first.y, 0x0304);
    EXPECT_EQ(first.width, 0x0506);
    const display::GlyphEntry last = display::glyph_entry(163);
    EXPECT_EQ(last.x, 300);
    EXPECT_EQ(last.y, 112);
    EXPECT_EQ(last.width, 19);
    // Codes without a record are empty glyphs; nothing past the table is read as one.
    for (const u8 code : {u8{0}, u8{0x1F}, u8{0xA4}, u8{0xFF}})
        EXPECT_EQ(display::glyph_entry(code).width, 0) << int(code);
}

TEST_F(Fonts, SheetRowsBelowTheSheetReadAsBlank) {
    auto& font = display::fonts.current_font;
    // Row 165 is the last of the sheet. Values at both of its ends show that the blank result
    // starts at row 166 and not earlier.
    sheet_byte(font, 5, 165) = 254;
    sheet_byte(font, 319, 165) = 77;
    EXPECT_EQ(display::sheet_pixel(5, 165), 254);
    EXPECT_EQ(display::sheet_pixel(319, 165), 77);
    EXPECT_EQ(display::sheet_pixel(5, 166), 0);
    EXPECT_EQ(display::sheet_pixel(0, 0xFFFF), 0);
    EXPECT_EQ(display::sheet_pixel(0xFFFF, 0xFFFF), 0);
}

TEST_F(Fonts, TheSlotHoldsTitlePageThenTitleAgain) {
    auto& f = display::fonts;
    ASSERT_TRUE(std::equal(f.current_font.begin(), f.current_font.end(), assets::TitleFont));
    ASSERT_TRUE(std::equal(f.parked_font.begin(), f.parked_font.end(), assets::PageFont));

    // Distinct bytes everywhere, so the restore's exact extent shows.
    for (u32 i = 0; i < display::FONT_BYTES; ++i) {
        // At any one offset the two patterns differ by 1, even after truncation to a byte, so each
        // byte tells which font it came from.
        f.current_font[i] = static_cast<u8>(i * 3 + 1);
        f.parked_font[i] = static_cast<u8>(i * 3 + 2);
    }
    const display::FontImage title = f.current_font;
    const display::FontImage page = f.parked_font;

    display::swap_fonts();
    EXPECT_EQ(f.current_font, page);
    EXPECT_EQ(f.parked_font, title);

    // The restore copies only the first 27,026 bytes from the parked font into the current one.
    // The rest stays as the swap left it, and the parked font does not change.
    display::restore_title_font();
    EXPECT_EQ(f.parked_font, title);
    EXPECT_TRUE(std::equal(f.current_font.begin(), f.current_font.begin() + 27'026, title.begin()));
    EXPECT_TRUE(std::equal(f.current_font.begin() + 27'026, f.current_font.end(), page.begin() + 27'026));
    // The byte just past the copied part must still differ from the title font, which rules out a
    // copy that runs too far.
    EXPECT_NE(f.current_font[27'026], title[27'026]);
}

TEST_F(Fonts, ATitleGlyphAtPlaneTwoWalksPlanesTwoThreeZero) {
    auto& font = display::fonts.current_font;
    put_entry(font, 'A', 10, 2, 3);
    // The values run up to 1 + 2 + 3 * 39 = 120, so none can be mistaken for the 0xEE background.
    // The single 0 in the top row tests opacity.
    for (u32 r = 0; r < 40; ++r)
        for (u32 k = 0; k < 3; ++k)
            sheet_byte(font, 10 + k, 2 + r) = static_cast<u8>(r == 0 && k == 1 ? 0 : 1 + k + 3 * r);
    display::set_display_mode();
    // Something under the glyph: the title glyph is opaque, its 0 pixels overwrite it.
    for (int plane = 0; plane < 4; ++plane) {
        display::set_map_mask(static_cast<u8>(1 << plane));
        // Offset 14,400 is 180 * 80, the start of row 180. Ten bytes in each plane cover columns 0
        // to 39, enough for the glyph's top row and its neighbours.
        for (u16 o = 14'400; o < 14'410; ++o) platform::video_write8(o, 0xEE);
    }
    display::fonts.title_pen = 180 * 320 + 22;  // p mod 4 = 2
    std::vector<machine::BusAccess> log;
    machine::bus_record(&log);
    display::draw_title_glyph('A');
    machine::bus_record(nullptr);

    // Three columns by 40 rows give 120 writes. Each row starts again at plane 2 because 320 is a
    // multiple of 4, so the masks repeat as 4, 8, 1.
    const std::vector<u8> masks = map_mask_values(log);
    ASSERT_EQ(masks.size(), 120u);  // one before every pixel
    for (std::size_t i = 0; i < masks.size(); ++i) EXPECT_EQ(masks[i], (std::vector<u8>{4, 8, 1})[i % 3]) << i;

    struct Where {
        int plane;
        u16 offset;
    };
    // Columns 22, 23 and 24 have the offset 14,400 + column / 4: 14,405 twice, then 14,406 in
    // plane 0. The next row is 80 bytes further on in the same plane.
    const Where columns[3] = {{2, 14'405}, {3, 14'405}, {0, 14'406}};
    for (u16 r = 0; r < 40; ++r)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(machine::vga_plane_byte(columns[k].plane, static_cast<u16>(columns[k].offset + 80 * r)),
                      r == 0 && k == 1 ? 0 : 1 + k + 3 * r)
                << "row " << r << " column " << k;
    EXPECT_EQ(machine::vga_plane_byte(1, 14'405), 0xEE);  // column 21 is not the glyph's
    EXPECT_EQ(machine::vga_plane_byte(1, 14'406), 0xEE);  // nor column 25
    // The pen moves right by the glyph's width of 3 and stays on its top row, ready for the next
    // glyph.
    EXPECT_EQ(display::fonts.title_pen, 180u * 320 + 25);
}

TEST_F(Fonts, AnUndefinedTitleCodeDrawsNothingAndKeepsThePen) {
    display::set_display_mode();
    display::fonts.title_pen = 57'620;
    std::vector<machine::BusAccess> log;
    machine::bus_record(&log);
    for (const u8 code : {u8{'a'}, u8{'0'}, u8{' '}, u8{'!'}, u8{163}}) display::draw_title_glyph(code);
    machine::bus_record(nullptr);
    // The log is empty, so an undefined code must be rejected before even a Map Mask write.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(display::fonts.title_pen, 57'620u);
}

// Every pixel of the 40 x width rectangle at the pen, read back from display memory.
std::vector<u8> read_rectangle(u32 pen, u32 width) {
    std::vector<u8> out;
    for (u32 r = 0; r < 40; ++r)
        for (u32 k = 0; k < width; ++k) {
            // Pixel p lies in plane p % 4 at offset p / 4: 57,665 is plane 1, offset 14,416.
            const u32 p = pen + r * 320 + k;
            out.push_back(machine::vga_plane_byte(static_cast<int>(p % 4), static_cast<u16>(p / 4)));
        }
    return out;
}

// The restore brings back only part of the title font, so this checks that the part is enough to
// draw these characters exactly as before.
TEST_F(Fonts, TheEndLetteringAfterTheRestoreMatchesTheTitleBeforeTheSwap) {
    const char* word = "...THEENDAZW";
    display::set_display_mode();
    display::fonts.title_pen = 57'665;
    for (const char* c = word; *c; ++c) display::draw_title_glyph(static_cast<u8>(*c));
    // The width comes from how far the pen moved, so it follows the font's own glyph widths.
    const u32 width = display::fonts.title_pen - 57'665;
    ASSERT_GT(width, 0u);
    const std::vector<u8> before = read_rectangle(57'665, width);
    // Without a visible pixel here, the final comparison could pass on two blank rectangles.
    ASSERT_TRUE(std::any_of(before.begin(), before.end(), [](u8 v) { return v != 0; }));

    display::swap_fonts();
    display::restore_title_font();
    // The first drawing has to go, or the second read could find its pixels and match without a
    // redraw.
    display::clear_display();
    display::fonts.title_pen = 57'665;
    for (const char* c = word; *c; ++c) display::draw_title_glyph(static_cast<u8>(*c));
    EXPECT_EQ(display::fonts.title_pen, 57'665 + width);
    EXPECT_EQ(read_rectangle(57'665, width), before);
}

}  // namespace
