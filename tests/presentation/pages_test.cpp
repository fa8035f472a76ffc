// Typesetting and the page loop: measuring, glyphs with shadows, prompts and keys.
#include "presentation/pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "display/display.h"
#include "display/font.h"
#include "display/surface.h"
#include "machine/internal.h"
#include "machine/machine.h"
#include "presentation/wipe.h"

namespace {

using machine::u16;
using machine::u32;
using machine::u8;

constexpr u8 ESC = 0x01;
constexpr u8 SPACE_KEY = 0x39;
constexpr u8 FACE = 254;

// A font of solid rectangles: every lit glyph pixel is the face colour, so the page's shape is easy to predict.
void put_entry(u8 code, u16 x, u16 y, u16 width) {
    auto& font = display::fonts.current_font;
    const u32 at = (code - 32u) * 6;
    const u16 words[3] = {x, y, width};
    for (int i = 0; i < 3; ++i) {
        font[at + 2 * i] = static_cast<u8>(words[i]);
        font[at + 2 * i + 1] = static_cast<u8>(words[i] >> 8);
    }
}

void fill_sheet(u16 x, u16 y, u16 width, u16 rows, u8 value) {
    for (u32 r = y; r < u32{y} + rows && r < 166; ++r)
        for (u32 k = x; k < u32{x} + width; ++k)
            display::fonts.current_font[display::GLYPH_TABLE_BYTES + r * 320 + k] = value;
}

void solid_font() {
    display::fonts.current_font.fill(0);
    for (u32 code = 32; code <= 163; ++code) put_entry(static_cast<u8>(code), 0, 0, 40);
    put_entry(' ', 0, 0, 5);
    put_entry('A', 0, 0, 17);
    put_entry('B', 20, 0, 15);
    put_entry('C', 40, 0, 10);
    put_entry('D', 60, 0, 4);
    put_entry('0', 100, 112, 12);  // a glyph of the third band: its 55th row lies below the sheet
    fill_sheet(0, 0, 17, 55, FACE);
    fill_sheet(20, 0, 15, 55, FACE);
    fill_sheet(40, 0, 10, 55, FACE);
    fill_sheet(60, 0, 4, 1, FACE);  // "D": one lit row only
    fill_sheet(100, 112, 12, 54, FACE);
}

struct Keys {
    std::vector<u8> answers;  // scan codes given at the prompts that find the buffer empty
    std::size_t prompts = 0;
    std::vector<machine::u64> prompt_frames;
    std::vector<std::vector<u8>> shown;  // display memory at each prompt, as linear pixels
};

std::vector<u8> display_pixels() {
    std::vector<u8> out(128'000);
    for (u32 p = 0; p < out.size(); ++p)
        out[p] = machine::vga_plane_byte(static_cast<int>(p % 4), static_cast<u16>(p / 4));
    return out;
}

void on_key_wait(void* context) {
    auto* k = static_cast<Keys*>(context);
    const u8 scan = k->prompts < k->answers.size() ? k->answers[k->prompts] : SPACE_KEY;
    ++k->prompts;
    k->prompt_frames.push_back(machine::frame_count());
    k->shown.push_back(display_pixels());
    machine::push_key(scan, scan == ESC ? 0x1B : ' ');
}

class Pages : public ::testing::Test {
protected:
    void SetUp() override {
        machine::reset();
        assets::restore_load_values();
        display::restore_load_values();
        presentation::pages = {};
        presentation::wipe = {};
        display::set_display_mode();
        display::swap_fonts();
        display::upload_picture(assets::PageBackground);
        machine::Hooks hooks;
        hooks.context = &keys;
        hooks.key_wait = on_key_wait;
        machine::set_hooks(hooks);
    }
    void TearDown() override { machine::set_hooks({}); }

    void use_script(const std::string& text) {
        script.assign(text.begin(), text.end());
        presentation::pages.script = script.data();
        presentation::pages.script_size = static_cast<u16>(script.size());
    }
    static u8 background(u32 x, u32 y) { return assets::PageBackground[y * 320 + x]; }
    static u8 buffer(u32 x, u32 y) { return presentation::page_buffer()[y * 320 + x]; }

    // Where a solid glyph rectangle lies, and whether a pixel is in it or in its shadow only.
    struct Rect {
        u32 x, y, w, h;
        bool has(u32 px, u32 py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    };
    // The page as solid rectangles over the background: letters in the face colour, their shadows
    // (6 rows lower, 4 columns right) darkened wherever no letter covers them.
    static void expect_page(const std::vector<Rect>& letters, const u8* page) {
        for (u32 y = 0; y < 400; ++y)
            for (u32 x = 0; x < 320; ++x) {
                const bool letter =
                    std::any_of(letters.begin(), letters.end(), [&](const Rect& r) { return r.has(x, y); });
                // The shadow's distance is linear, so from the last four columns it wraps a row further.
                const u32 p = y * 320 + x;
                const bool shadow = p >= 1924 && std::any_of(letters.begin(), letters.end(), [&](const Rect& r) {
                                        return r.has((p - 1924) % 320, (p - 1924) / 320);
                                    });
                const u8 want = letter ? FACE : shadow ? static_cast<u8>(background(x, y) + 127) : background(x, y);
                ASSERT_EQ(page[y * 320 + x], want) << "pixel " << x << "," << y;
            }
    }

    Keys keys;
    std::vector<u8> script;
};

TEST_F(Pages, MeasuringCentresOrStopsAtTheFlushLeftMark) {
    solid_font();
    struct Case {
        std::string line;
        u16 pen_x;
    };
    const Case cases[] = {
        {"AB\r\n", 142},  // 19 + 17 = 36
        {"^AB\r\n", 0},
        {"A^B\r\n", 19},
        {" \r\n", 156},  // a space counts its entry plus the gap: 7
        {"A B\r\n", (320 - 19 - 7 - 17) / 2},
        {"\r\n", 160},
        {"@\r\n", (320 - 42) / 2},  // the page end counts like a glyph
        {"\x80\r\n", (320 - 42) / 2},
        {"A\x10\xF0\r\n", (320 - 19 - 2 - 2) / 2},  // codes without a record count only the gap
        {std::string(8, '@') + "\r\n", 0},          // 336 wide: too wide to centre, it starts at the left edge
        {std::string(7, '@') + "A" + "\r\n", (320 - 7 * 42 - 19) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line of " << c.line.size() << " bytes: " << c.line.substr(0, 6));
        use_script("XX" + c.line);
        presentation::pages.script_position = 7;
        presentation::measure_line(2);
        EXPECT_EQ(presentation::pages.pen_x, c.pen_x);
        EXPECT_EQ(presentation::pages.script_position, 7);  // reads ahead only
    }
}

TEST_F(Pages, TheStoredPageFontGivesTheWorkedExample) {
    use_script("AB\r\n");
    const std::vector<u8> before(presentation::page_buffer(), presentation::page_buffer() + 128'000);
    presentation::measure_line(0);
    EXPECT_EQ(presentation::pages.pen_x, 142);
    presentation::pages.pen_y = 20;
    presentation::draw_page_glyph('A');
    EXPECT_EQ(presentation::pages.pen_x, 159);
    presentation::pages.pen_x += 2;
    presentation::draw_page_glyph('B');
    EXPECT_EQ(presentation::pages.pen_x, 176);
    // Letter pixels only inside "A" (142-158) and "B" (161-175), shadows at most 4 columns and 6 rows on.
    int a_pixels = 0, b_pixels = 0;
    for (u32 y = 0; y < 400; ++y)
        for (u32 x = 0; x < 320; ++x) {
            const u8 now = buffer(x, y);
            const bool letter_box = y >= 20 && y < 75 && ((x >= 142 && x <= 158) || (x >= 161 && x <= 175));
            const bool shadow_box = y >= 26 && y < 81 && x >= 146 && x <= 179;
            if (now == FACE && letter_box) {
                (x <= 158 ? a_pixels : b_pixels)++;
            } else if (now != before[y * 320 + x]) {
                ASSERT_TRUE(shadow_box) << x << "," << y;
            }
        }
    EXPECT_GT(a_pixels, 50);
    EXPECT_GT(b_pixels, 50);
}

class Composed : public Pages {
protected:
    void SetUp() override {
        Pages::SetUp();
        solid_font();
        std::copy_n(assets::PageBackground, 128'000, presentation::page_buffer());
    }
    static void draw_at(u16 x, u16 y, u8 code) {
        presentation::pages.pen_x = x;
        presentation::pages.pen_y = y;
        presentation::draw_page_glyph(code);
    }
};

TEST_F(Composed, LettersCoverTheShadowsOfEarlierOnes) {
    draw_at(142, 20, 'A');
    EXPECT_EQ(presentation::pages.pen_x, 159);
    draw_at(161, 20, 'B');
    draw_at(150, 77, 'C');  // the next line overlaps the shadows of the first
    expect_page({{142, 20, 17, 55}, {161, 20, 15, 55}, {150, 77, 10, 55}}, presentation::page_buffer());
}

TEST_F(Composed, ShadowsOfTheLastFourColumnsLandSevenRowsLowerAtTheLeftEdge) {
    for (u32 x = 0; x < 4; ++x) presentation::page_buffer()[27 * 320 + x] = 200;  // 200 + 127 wraps to 71
    draw_at(316, 20, 'D');
    for (u32 x = 316; x < 320; ++x) EXPECT_EQ(buffer(x, 20), FACE) << x;
    for (u32 x = 0; x < 4; ++x) EXPECT_EQ(buffer(x, 27), 71) << x;
    for (u32 x = 4; x < 320; ++x) ASSERT_EQ(buffer(x, 27), background(x, 27)) << x;
    for (u32 x = 0; x < 320; ++x) ASSERT_EQ(buffer(x, 26), background(x, 26)) << x;
}

TEST_F(Composed, TheThirdBandsLastRowComesFromBelowTheSheetAndIsTransparent) {
    draw_at(100, 20, '0');
    EXPECT_EQ(buffer(100, 20 + 53), FACE);
    for (u32 x = 100; x < 104; ++x) EXPECT_EQ(buffer(x, 20 + 54), background(x, 20 + 54)) << x;
    expect_page({{100, 20, 12, 54}}, presentation::page_buffer());
}

TEST_F(Composed, TextBeyondTheRightEdgeOrTheLastRowIsCutOff) {
    draw_at(310, 20, 'A');  // columns 310 to 326: 320 and beyond are not drawn
    EXPECT_EQ(presentation::pages.pen_x, 327);
    draw_at(0, 362, 'B');  // a seventh line: rows 362 to 416, cut at 399
    expect_page({{310, 20, 10, 55}, {0, 362, 15, 38}}, presentation::page_buffer());
}

TEST_F(Composed, CodesWithoutAGlyphDrawNothing) {
    for (const u8 code : {u8{0x01}, u8{0x1F}, u8{0xA4}, u8{0xFF}}) {
        draw_at(50, 50, code);
        EXPECT_EQ(presentation::pages.pen_x, 50);
    }
    expect_page({}, presentation::page_buffer());
}

// Three pages: a centred line; an empty first line, then a centred one; a flush-left line that
// begins with a space.
const std::string THREE_PAGES = "AB\r\n@\r\nC\r\n@^ D\x80\r\n";

class Run : public Pages {
protected:
    void SetUp() override {
        Pages::SetUp();
        solid_font();
        use_script(THREE_PAGES);
    }
    machine::u64 run() {
        const auto first = machine::frame_count();
        presentation::run_pages();
        for (auto& f : keys.prompt_frames) f -= first;
        return machine::frame_count() - first;
    }
    static void expect_page_n(int n, const u8* shown) {
        if (n == 0) expect_page({{142, 20, 17, 55}, {161, 20, 15, 55}}, shown);
        if (n == 1) expect_page({{154, 77, 10, 55}}, shown);
        if (n == 2) expect_page({{9, 20, 4, 1}}, shown);
    }
};

TEST_F(Run, EveryPageIsComposedWipedInAndHeld) {
    EXPECT_EQ(run(), 230u);  // 40 + 10 + 40, twice, then 40 + 10
    ASSERT_EQ(keys.prompts, 3u);
    EXPECT_EQ(keys.prompt_frames, (std::vector<machine::u64>{50, 140, 220}));
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(testing::Message() << "page " << n + 1);
        expect_page_n(n, keys.shown[n].data());
    }
    EXPECT_EQ(display_pixels(), keys.shown[2]);  // the last page stays on screen
}

TEST_F(Run, EscAtThePromptEndsThePagesWithThatPageShown) {
    keys.answers = {SPACE_KEY, ESC};
    EXPECT_EQ(run(), 140u);
    EXPECT_EQ(keys.prompts, 2u);
    expect_page_n(1, display_pixels().data());
}

TEST_F(Run, EscAfterTheLastPageIsAnyKey) {
    keys.answers = {SPACE_KEY, SPACE_KEY, ESC};
    EXPECT_EQ(run(), 230u);  // the pause still follows the key
    EXPECT_EQ(keys.prompts, 3u);
}

TEST_F(Run, KeysTypedAheadAnswerThePromptsInTurn) {
    machine::push_key(SPACE_KEY, ' ');
    machine::push_key(0x1C, '\r');
    EXPECT_EQ(run(), 230u);       // wipes and pauses keep their length
    EXPECT_EQ(keys.prompts, 1u);  // only the last prompt found the buffer empty
    EXPECT_EQ(keys.prompt_frames, (std::vector<machine::u64>{220}));

    machine::reset();
    keys = {};
    machine::Hooks hooks;
    hooks.context = &keys;
    hooks.key_wait = on_key_wait;
    machine::set_hooks(hooks);
    display::set_display_mode();
    machine::push_key(SPACE_KEY, ' ');
    machine::push_key(ESC, 0x1B);
    machine::push_key(SPACE_KEY, ' ');
    EXPECT_EQ(run(), 140u);
    EXPECT_EQ(keys.prompts, 0u);
    EXPECT_FALSE(machine::keyboard_empty());  // the key after the Esc is left for whoever reads next
}

TEST_F(Run, TheByteAfterACarriageReturnIsSkippedUnread) {
    use_script("AB\r@C\r\n\x80\r\n");  // the "@" stands where the LF would: it neither ends the page nor is measured
    EXPECT_EQ(run(), 50u);
    EXPECT_EQ(keys.prompts, 1u);
    expect_page({{142, 20, 17, 55}, {161, 20, 15, 55}, {154, 77, 10, 55}}, display_pixels().data());
}

TEST_F(Run, AScriptWithoutAnEndByteEndsAtItsLastByte) {
    use_script("AB\r");  // a CR as the last byte: the LF it skips is not there
    EXPECT_EQ(run(), 50u);
    EXPECT_EQ(keys.prompts, 1u);
    expect_page_n(0, display_pixels().data());
}

TEST_F(Run, AScriptBreakingEveryLimitStaysInsideThePageBuffer) {
    // Lines far too wide, codes without glyphs, and text down to the tenth line.
    std::string page;
    for (int line = 0; line < 10; ++line) page += std::string(40, line % 2 ? 'A' : 'B') + "\x01\xFF\xA4 \r\n";
    use_script(page + "^" + std::string(30, 'C') + "\x80");
    EXPECT_EQ(run(), 50u);
    const std::vector<u8> shown = display_pixels();
    EXPECT_EQ(shown[20 * 320 + 0], FACE);    // the first line starts at the left edge
    EXPECT_EQ(shown[399 * 320 + 10], FACE);  // the seventh line is cut at the last row
    EXPECT_EQ(shown[399 * 320 + 319], FACE);
}

class StoredScript : public Pages {};

TEST_F(StoredScript, NineteenPagesNineteenPrompts) {
    const auto first = machine::frame_count();
    presentation::run_pages();
    EXPECT_EQ(keys.prompts, 19u);
    EXPECT_EQ(machine::frame_count() - first, 19u * 40 + 18 * (10 + 40) + 10);
    // Every page shows letters in the face colour and nothing but background, shadows and face.
    for (std::size_t n = 0; n < keys.shown.size(); ++n) {
        const auto& shown = keys.shown[n];
        std::size_t face = 0;
        for (u32 p = 0; p < shown.size(); ++p) {
            const u8 bg = assets::PageBackground[p];
            ASSERT_TRUE(shown[p] == bg || shown[p] == FACE || shown[p] == bg + 127)
                << "page " << n + 1 << " pixel " << p;
            face += shown[p] == FACE;
        }
        EXPECT_GT(face, 500u) << "page " << n + 1;
    }
}

TEST_F(StoredScript, EscAtTheFirstPromptSkipsTheRest) {
    keys.answers = {ESC};
    const auto first = machine::frame_count();
    presentation::run_pages();
    EXPECT_EQ(keys.prompts, 1u);
    EXPECT_EQ(machine::frame_count() - first, 50u);
}

}  // namespace
