// Content properties of the fonts, the page text, the info text and the strings that the program
// relies on, checked on the bytes the build embeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assets.h"
#include "tools/common/title_shades.h"

namespace {

using assets::Font;
using assets::u8;

// Size in bytes of the glyph table at the front of a font: 132 codes, 32 to 163, at 6 bytes each.
// The sheet's pixels follow directly, one byte per pixel.
constexpr int TABLE = 792;
constexpr int SHEET_W = 320;
constexpr int SHEET_H = 166;
constexpr u8 CR = 0x0D;
constexpr u8 LF = 0x0A;

// A glyph's place on the sheet: its top left corner and its width. The height is not stored, so
// each test supplies it, 40 rows for the TitleFont and 55 for the PageFont.
struct Entry {
    int x, y, width;
    bool operator==(const Entry&) const = default;
};

// Reads three little-endian 16-bit words. 'A' is code 65, so its entry starts at byte (65 - 32) *
// 6 = 198. The code must lie in 32 to 163, as nothing here checks it; code 163 ends at byte 791,
// the last one of the table.
Entry entry(const Font& f, int code) {
    const int o = (code - 32) * 6;
    return {f[o] | f[o + 1] << 8, f[o + 2] | f[o + 3] << 8, f[o + 4] | f[o + 5] << 8};
}

// Sheet pixel; rows below the sheet read as 0.
u8 sheet(const u8* font, int x, int y) { return y < SHEET_H ? font[TABLE + y * SHEET_W + x] : 0; }

// Rows [first, last] of a glyph rectangle holding ink; first > last when none.
std::pair<int, int> ink_rows(const Font& f, int code, int rows) {
    const Entry e = entry(f, code);
    // These start values meet no pixel: if the rectangle is blank they come back unchanged, as
    // first = rows and last = -1, which the callers detect as first > last.
    int first = rows, last = -1;
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < e.width; ++k) {
            if (sheet(f, e.x + k, e.y + r) != 0) {
                first = std::min(first, r);
                last = std::max(last, r);
            }
        }
    }
    return {first, last};
}

// Adds bare widths with no gap between letters, which is how the title words are spaced. The cast
// keeps codes above 0x7F from turning negative where char is signed.
int width(const Font& f, std::string_view word) {
    int sum = 0;
    for (char c : word) sum += entry(f, static_cast<unsigned char>(c)).width;
    return sum;
}

// ---- TitleFont -------------------------------------------------------------------------------

bool title_letter(int code) { return code == '.' || (code >= 'A' && code <= 'Z'); }

// An undefined code must have an all-zero entry, so its width is 0 and it would draw nothing. The
// letters A to Q start at row 0; R to Z and the full stop start at row 42.
TEST(TitleFont, DefinesOnlyTheFullStopAndTheCapitalsInTwoBands) {
    for (int code = 32; code < 164; ++code) {
        const Entry e = entry(assets::TitleFont, code);
        if (!title_letter(code)) {
            EXPECT_EQ(e, (Entry{0, 0, 0})) << "code " << code;
            continue;
        }
        EXPECT_GT(e.width, 0) << char(code);
        EXPECT_LE(e.width, 27) << char(code);
        EXPECT_LE(e.x + e.width, SHEET_W) << char(code);
        EXPECT_EQ(e.y, code >= 'A' && code <= 'Q' ? 0 : 42) << char(code);
        const auto [first, last] = ink_rows(assets::TitleFont, code, 40);
        EXPECT_LE(first, last) << char(code) << " has no pixels";
    }
}

// The timeline places words by fixed pens and gaps, so the font's widths alone decide where each
// word ends. A changed width moves everything after it on the line. The "- 1" turns a start plus a
// width into the last column covered: 235 + 57 - 1 = 291.
TEST(TitleFont, WidthsKeepTheTitleAndTheEndWordsInPlace) {
    const Font& f = assets::TitleFont;
    EXPECT_EQ(width(f, "COMING"), 112);
    EXPECT_EQ(width(f, "SOON"), 73);
    EXPECT_EQ(width(f, "THE"), 57);
    EXPECT_EQ(entry(f, '.').width, 14);
    // "COMING" from column 20, "SOON" from 147, "THE" from 235 to 291.
    EXPECT_EQ(20 + width(f, "COMING") + 15, 147);
    EXPECT_EQ(147 + width(f, "SOON") + 15 + width(f, "THE") - 1, 291);
    // The end lettering: "...THE" from column 65, then a gap of 20, "END" from 184 to near 255.
    const int end_start = 65 + width(f, "...THE") + 20;
    EXPECT_EQ(end_start, 184);
    EXPECT_NEAR(end_start + width(f, "END") - 1, 255, 6);
}

TEST(TitleFont, PixelsUseBlackAndAllTwentySixShades) {
    // A histogram of the sheet, without the table bytes, checked both ways: black and each shade
    // must occur at least once, and no other value may occur at all.
    std::array<int, 256> count{};
    for (int i = 0; i < SHEET_W * SHEET_H; ++i) ++count[assets::TitleFont[TABLE + i]];
    for (int v = 0; v < 256; ++v) {
        const bool shade = v >= title_shades::FIRST && v < title_shades::FIRST + title_shades::COUNT;
        if (v == 0 || shade) {
            EXPECT_GT(count[v], 0) << "value " << v << " never occurs";
        } else {
            EXPECT_EQ(count[v], 0) << "value " << v << " is not a title shade";
        }
    }
}

// The restore before the end lettering copies only the table and the sheet up to row 81,
// column 313: everything a title glyph draws must lie there.
TEST(TitleFont, EveryGlyphSurvivesTheRestoreOfTheFirst27026Bytes) {
    // 27026 less the 792 table bytes leaves 26234 pixels, which is 81 full rows of 320 and 314
    // more, so the last one copied is row 81, column 313. The lower band starts at row 42 and is
    // 40 rows high, so it too ends at row 81.
    constexpr int RESTORED = 27'026;
    for (int i = RESTORED; i < static_cast<int>(assets::FONT_SIZE); ++i) {
        ASSERT_EQ(assets::TitleFont[i], 0) << "sheet pixel " << (i - TABLE) % SHEET_W << ", " << (i - TABLE) / SHEET_W;
    }
    // And with the PageFont's bytes behind the restored part, each glyph draws exactly as before.
    std::vector<u8> slot(assets::PageFont, assets::PageFont + assets::FONT_SIZE);
    // The slot now looks as it does after the restore: TitleFont bytes in front, PageFont bytes
    // left over behind them.
    std::copy_n(assets::TitleFont, RESTORED, slot.begin());
    for (int code = 32; code < 164; ++code) {
        if (!title_letter(code)) continue;
        const Entry e = entry(assets::TitleFont, code);
        for (int r = 0; r < 40; ++r) {
            for (int k = 0; k < e.width; ++k) {
                // Blank pixels are compared as well as inked ones, since leftover PageFont ink
                // inside a rectangle would be drawn along with the letter.
                ASSERT_EQ(sheet(slot.data(), e.x + k, e.y + r), sheet(assets::TitleFont, e.x + k, e.y + r))
                    << char(code) << " row " << r << " column " << k;
            }
        }
    }
}

// Rectangles are drawn whole, so one letter's rectangle may hold no other letter's pixels.
TEST(TitleFont, NoRectangleHoldsAnotherLettersPixels) {
    // For each sheet pixel, the code of the letter that has ink there, or -1. The map has to be
    // complete before the check starts: testing each letter as it is entered would miss ink that a
    // later letter puts into an earlier rectangle.
    std::vector<int> owner(SHEET_W * SHEET_H, -1);
    for (int code = 32; code < 164; ++code) {
        if (!title_letter(code)) continue;
        const Entry e = entry(assets::TitleFont, code);
        for (int r = 0; r < 40; ++r) {
            for (int k = 0; k < e.width; ++k) {
                if (sheet(assets::TitleFont, e.x + k, e.y + r) != 0) owner[(e.y + r) * SHEET_W + e.x + k] = code;
            }
        }
    }
    for (int code = 32; code < 164; ++code) {
        if (!title_letter(code)) continue;
        const Entry e = entry(assets::TitleFont, code);
        for (int r = 0; r < 40; ++r) {
            for (int k = 0; k < e.width; ++k) {
                // If two letters claimed the same pixel, the later one owns it, and the earlier
                // one fails here.
                const int o = owner[(e.y + r) * SHEET_W + e.x + k];
                ASSERT_TRUE(o == -1 || o == code) << char(code) << " shows a pixel of " << char(o);
            }
        }
    }
}

// ---- PageFont --------------------------------------------------------------------------------

constexpr std::string_view PAGE_PUNCTUATION = "!\"'()*+,-./:?";
constexpr std::array<int, 11> ACCENTED = {0x82, 0x8D, 0x8F, 0x90, 0x93, 0x96, 0x97, 0x99, 0x9A, 0xA2, 0xA3};

// The space counts as defined, though the loops over the PageFont start at 33 and leave it out;
// its entry is checked on its own.
bool page_defined(int code) {
    return code == ' ' || (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') ||
           PAGE_PUNCTUATION.find(static_cast<char>(code)) != std::string_view::npos ||
           std::find(ACCENTED.begin(), ACCENTED.end(), code) != ACCENTED.end();
}

// Top row of a character's band: "A".."Q"; "R".."Z" and punctuation; parentheses, digits and
// accented capitals.
int page_band(int code) {
    // The parentheses belong to the punctuation but sit in the third band, so they must be tested
    // before the fall-through to 56.
    if (code >= 'A' && code <= 'Q') return 0;
    if (code == '(' || code == ')' || (code >= '0' && code <= '9') || code >= 0x80) return 112;
    return 56;
}

TEST(PageFont, DefinesTheListedCharactersAndNothingElse) {
    const Font& f = assets::PageFont;
    EXPECT_EQ(entry(f, 'A').width, 17);
    EXPECT_EQ(entry(f, 'B').width, 15);
    EXPECT_EQ(entry(f, ' ').width, 5);
    for (int code = 33; code < 164; ++code) {
        const Entry e = entry(f, code);
        if (!page_defined(code)) {
            // Unlike in the TitleFont, an undefined code is 40 pixels wide here and points at the
            // sheet's top left corner. It would show part of the first band, so text for this font
            // must keep to defined codes.
            EXPECT_EQ(e, (Entry{0, 0, 40})) << "code " << code;
            continue;
        }
        EXPECT_EQ(e.y, page_band(code)) << "code " << code;
        EXPECT_GT(e.width, 0) << "code " << code;
        EXPECT_LE(e.x + e.width, SHEET_W) << "code " << code;
        const auto [first, last] = ink_rows(f, code, 55);
        EXPECT_LE(first, last) << "code " << code << " has no pixels";
    }
    // Code page 437 has two homes for É and for Ú; both show the same capital.
    EXPECT_EQ(entry(f, 0x82), entry(f, 0x90));
    // Equal entries mean that both codes share one rectangle, which the overlap test below has to
    // allow for.
    EXPECT_EQ(entry(f, 0x97), entry(f, 0xA3));
}

TEST(PageFont, SheetHoldsTheFaceValueAndTheTwoBandLines) {
    for (int y = 0; y < SHEET_H; ++y) {
        for (int x = 0; x < SHEET_W; ++x) {
            const u8 v = sheet(assets::PageFont, x, y);
            // The bands start at rows 0, 56 and 112 and glyphs are 55 rows high, so rows 55 and
            // 111 lie between the bands and no glyph rectangle reaches them.
            if (y == 55 || y == 111) {
                ASSERT_EQ(v, 144) << x << ", " << y;
            } else {
                ASSERT_TRUE(v == 0 || v == 254) << "value " << int(v) << " at " << x << ", " << y;
            }
        }
    }
}

TEST(PageFont, RectanglesOfDifferentCharactersDoNotOverlap) {
    std::vector<int> owner(SHEET_W * SHEET_H, -1);
    for (int code = 33; code < 164; ++code) {
        if (!page_defined(code)) continue;
        const Entry e = entry(assets::PageFont, code);
        // The third band starts at row 112, so its 55th row would be row 166, one past the sheet.
        // Without the second condition the index would run off the end of owner.
        for (int r = 0; r < 55 && e.y + r < SHEET_H; ++r) {
            for (int k = 0; k < e.width; ++k) {
                int& o = owner[(e.y + r) * SHEET_W + e.x + k];
                // The second home of É and Ú points at the same rectangle.
                ASSERT_TRUE(o == -1 || entry(assets::PageFont, o) == e) << "codes " << o << " and " << code;
                // Runs for blank pixels too, so whole rectangles have to be disjoint, not just
                // their ink. That is stricter than the TitleFont test, which tracks ink only.
                o = code;
            }
        }
    }
}

TEST(PageFont, AccentedCapitalsSitOnTheirBaseLettersBaselineWithTheAccentAbove) {
    const std::array<std::pair<int, char>, 11> pairs = {{{0x82, 'E'},
                                                         {0x90, 'E'},
                                                         {0x8D, 'I'},
                                                         {0x8F, 'A'},
                                                         {0x93, 'O'},
                                                         {0x96, 'U'},
                                                         {0x97, 'U'},
                                                         {0xA3, 'U'},
                                                         {0x99, 'O'},
                                                         {0x9A, 'U'},
                                                         {0xA2, 'O'}}};
    for (const auto& [code, base] : pairs) {
        // Rows are counted from the top of each glyph's own rectangle, so an accented capital in
        // the third band can be compared directly with its base letter in the first or second.
        const auto [accent_top, accent_bottom] = ink_rows(assets::PageFont, code, 55);
        const auto [base_top, base_bottom] = ink_rows(assets::PageFont, base, 55);
        EXPECT_EQ(accent_bottom, base_bottom) << "code " << code;
        EXPECT_LT(accent_top, base_top) << "code " << code;
        // The third band's 55th row lies below the sheet: nothing may be meant to be drawn there.
        EXPECT_LT(accent_bottom, 54) << "code " << code;
    }
}

// ---- PageScript ------------------------------------------------------------------------------

constexpr std::string_view SCRIPT_CHARACTERS = " \"'(),-./:^@";
// The accented codes allowed in the script. 0x82 and 0x97 are missing although the font defines
// them: É is written as 0x90 and Ú as 0xA3.
constexpr std::array<int, 9> SCRIPT_ACCENTED = {0x8D, 0x8F, 0x90, 0x93, 0x96, 0x99, 0x9A, 0xA2, 0xA3};

// One line as the layout tests see it. A leading "^" stays in bytes because it decides how the
// line is placed, while the "@" that opens a page is removed.
struct ScriptLine {
    std::vector<u8> bytes;  // without CR LF
    int page;               // 1-based
    int line;               // 1-based within the page
};

// The script cut at CR LF into lines; a line beginning with "@" opens the next page.
std::vector<ScriptLine> script_lines() {
    std::vector<ScriptLine> lines;
    const u8* s = assets::PageScript;
    int page = 1;
    int line = 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < assets::PAGE_SCRIPT_SIZE; ++i) {
        if (s[i] != CR) continue;
        std::vector<u8> bytes(s + start, s + i);
        // The "@" stands in front of the new page's first line. It takes no part in that line's
        // width, since run_pages has consumed it before it measures, so it is erased here.
        if (!bytes.empty() && bytes[0] == '@') {
            bytes.erase(bytes.begin());
            ++page;
            line = 1;
        }
        lines.push_back({bytes, page, line++});
        start = i + 2;
        // The end byte is itself followed by CR LF. Without this stop, the 0x80 would be cut off
        // as one more line.
        if (s[start] == 0x80) break;
    }
    return lines;
}

TEST(PageScript, HasNineteenPagesEndedByAtAndTheEndByte) {
    const u8* s = assets::PageScript;
    EXPECT_EQ(s[1506], 0x80);
    EXPECT_EQ(s[1507], CR);
    EXPECT_EQ(s[1508], LF);
    int ats = 0;
    for (std::size_t i = 0; i < 1506; ++i) {
        if (s[i] == '@') {
            ++ats;
            // The test for i >= 2 comes first, so a "@" in the first two bytes fails the check
            // without reading before the script.
            EXPECT_TRUE(i >= 2 && s[i - 2] == CR && s[i - 1] == LF) << "\"@\" not at a line start, byte " << i;
        }
        EXPECT_NE(s[i], 0x80) << "end byte inside the pages, byte " << i;
        // Every CR is followed by one LF, and an LF comes only after a CR.
        if (s[i] == CR) {
            EXPECT_EQ(s[i + 1], LF) << "byte " << i;
        }
        if (s[i] == LF) {
            EXPECT_TRUE(i > 0 && s[i - 1] == CR) << "byte " << i;
        }
    }
    // Eighteen marks divide nineteen pages; the last page is closed by the end byte instead.
    EXPECT_EQ(ats, 18);
    EXPECT_TRUE(s[1504] == CR && s[1505] == LF) << "the last line ends with CR LF";
}

TEST(PageScript, LinesPagesAndCharacters) {
    const std::vector<ScriptLine> lines = script_lines();
    int flush_left = 0;
    for (const ScriptLine& l : lines) {
        EXPECT_LE(l.line, 6) << "page " << l.page;
        if (!l.bytes.empty() && l.bytes[0] == '^') ++flush_left;
        for (u8 b : l.bytes) {
            const bool plain = (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                               SCRIPT_CHARACTERS.find(static_cast<char>(b)) != std::string_view::npos;
            const bool accented = std::find(SCRIPT_ACCENTED.begin(), SCRIPT_ACCENTED.end(), b) != SCRIPT_ACCENTED.end();
            EXPECT_TRUE(plain || accented) << "byte " << int(b) << " on page " << l.page << ", line " << l.line;
            // These two bytes steer the layout and are never drawn, so they need no glyph.
            if (b != '^' && b != '@') {
                EXPECT_TRUE(page_defined(b)) << "byte " << int(b);
            }
        }
    }
    EXPECT_EQ(lines.back().page, 19);
    EXPECT_EQ(flush_left, 39);
}

// Measured as the pages engine measures (width + 2 per glyph, 7 per space) and drawn as it draws
// (a space advances 9): each centred line measures at most 320 and every line fits columns 0..319.
TEST(PageScript, EveryLineFitsTheScreenWithThePageFontsWidths) {
    const Font& f = assets::PageFont;
    for (const ScriptLine& l : script_lines()) {
        int sum = 0;
        // A pen of -1 means that no "^" was met and the line is to be centred. A "^" at the start
        // of a line gives pen 0, the left edge.
        int pen = -1;
        for (u8 b : l.bytes) {
            if (b == '^') {
                pen = sum;
                break;
            }
            sum += entry(f, b).width + 2;
        }
        if (pen < 0) {
            // A wider line would make the centring below negative; run_pages would start it at
            // column 0 instead.
            EXPECT_LE(sum, 320) << "page " << l.page << ", line " << l.line;
            pen = (320 - sum) >> 1;
        }
        int right = -1;
        for (u8 b : l.bytes) {
            if (b == ' ') {
                pen += 9;
            } else if (b != '^') {
                right = pen + entry(f, b).width - 1;
                pen += entry(f, b).width + 2;
            }
        }
        EXPECT_LE(right, 319) << "page " << l.page << ", line " << l.line;
    }
}

// On a blank background, every shadow lands on a pixel that is neither a letter nor a shadow.
TEST(PageScript, NoShadowFallsOnALetterOrAnotherShadow) {
    const Font& f = assets::PageFont;
    std::vector<u8> page;
    int current = 0;
    for (const ScriptLine& l : script_lines()) {
        if (l.page != current) {
            // A fresh blank page. The 1924 extra bytes give the shadow of the very last pixel a
            // place, so the index needs no bounds check.
            page.assign(320 * 400 + 1924, 0);
            current = l.page;
        }
        int sum = 0;
        int pen = -1;
        for (u8 b : l.bytes) {
            if (b == '^') {
                pen = sum;
                break;
            }
            sum += entry(f, b).width + 2;
        }
        if (pen < 0) pen = (320 - sum) >> 1;
        const int top = 20 + 57 * (l.line - 1);
        for (u8 b : l.bytes) {
            if (b == ' ') {
                pen += 9;
                continue;
            }
            if (b == '^') continue;
            const Entry e = entry(f, b);
            for (int r = 0; r < 55; ++r) {
                for (int k = 0; k < e.width; ++k) {
                    const u8 v = sheet(f, e.x + k, e.y + r);
                    if (v == 0) continue;
                    const int o = (top + r) * 320 + pen + k;
                    page[o] = v;
                    // The distance of 1924 is 6 * 320 + 4, six rows down and four columns right. A
                    // blank pixel holds 0, a shadow 127 and a letter 254, so only a blank one is
                    // below 127.
                    ASSERT_LT(page[o + 1924], 127) << "page " << l.page << ", line " << l.line;
                    page[o + 1924] += 127;
                }
            }
            pen += e.width + 2;
        }
    }
}

// ---- InfoText --------------------------------------------------------------------------------

TEST(InfoText, LinesAndCharacters) {
    const u8* t = assets::InfoText;
    std::vector<std::size_t> line_lengths;
    std::size_t start = 0;
    std::set<u8> high;
    for (std::size_t i = 0; i < assets::INFO_TEXT_SIZE; ++i) {
        const u8 b = t[i];
        // Tabs and end-of-file marks would fail the control byte check as well; testing them first
        // gives a clearer message.
        ASSERT_NE(b, 0x09) << "tab at byte " << i;
        ASSERT_NE(b, 0x1A) << "end-of-file mark at byte " << i;
        if (b == CR) {
            ASSERT_LT(i + 1, assets::INFO_TEXT_SIZE);
            ASSERT_EQ(t[i + 1], LF) << "byte " << i;
            line_lengths.push_back(i - start);
            start = i + 2;
            // Steps over the LF just checked. An LF met by the loop itself has no CR before it and
            // fails the control byte check below.
            ++i;
            continue;
        }
        ASSERT_TRUE(b >= 0x20 && b != 0x7F) << "control byte " << int(b) << " at " << i;
        if (b >= 0x80) high.insert(b);
    }
    // start moves only past a CR LF pair, so it equals the size only if nothing follows the last
    // pair.
    EXPECT_EQ(start, assets::INFO_TEXT_SIZE) << "the text ends with CR LF";
    ASSERT_EQ(line_lengths.size(), 339u);
    EXPECT_EQ(line_lengths[0], 0u);
    EXPECT_EQ(line_lengths[1], 0u);
    // With at most 79 characters, a line never fills the last column of an 80-column text screen.
    EXPECT_LE(*std::max_element(line_lengths.begin(), line_lengths.end()), 79u);
    // ő and ű at the codes of ô and û, the guillemets and the superscript two.
    for (u8 b : {0x93, 0x96, 0xAE, 0xAF, 0xFD}) EXPECT_TRUE(high.count(b)) << "code " << int(b);
}

TEST(InfoText, IsTheInvitationInHungarian) {
    // Built from a pointer range, so the length comes from the size constant and not from a
    // terminating zero. In the searches below, a hex escape runs on for as long as hex digits
    // follow; it ends after two here only because "l" and "k" are not hex digits.
    const std::string text(assets::InfoText, assets::InfoText + assets::INFO_TEXT_SIZE);
    EXPECT_NE(text.find("PIXELPUSZTA(TM) Version 1.1"), std::string::npos);
    EXPECT_NE(text.find("j\xA3lius"), std::string::npos);         // "július" in code page 437
    EXPECT_NE(text.find("Versenyz\x93knek"), std::string::npos);  // ő at 0x93
}

// ---- Strings ---------------------------------------------------------------------------------

TEST(Strings, StartupLineAndInfoFileName) {
    // The "$" is the terminator that DOS string output looks for; it is not printed.
    const std::string startup(assets::StartupLine.begin(), assets::StartupLine.end());
    EXPECT_EQ(startup, "\r\nINITIALIZING GUS SOUND SYSTEM.....$");
    // The explicit length of 13 keeps the zero after the 12 characters of the name in the
    // comparison. DOS needs that zero to find the end of a file name.
    EXPECT_EQ(std::string(assets::InfoFileName, assets::INFO_FILE_NAME_SIZE), std::string("mrvel1_1.nfo\0", 13));
}

TEST(Strings, CreditsHaveFiveLinesOf27CharactersWithTheNamesFlushRight) {
    const std::string credits(assets::CreditsText.begin(), assets::CreditsText.end());
    ASSERT_EQ(credits.substr(0, 14), "\r\nCredits:\r\n\r\n");
    ASSERT_EQ(credits.back(), '$');
    // Printing stops at the first "$", so one inside a name would cut off the rest of the credits.
    EXPECT_EQ(credits.find('$'), credits.size() - 1) << "one terminator, at the end";
    const std::array<std::string_view, 5> labels = {"Code:", "Font:", "Gfx:", "Ray-Trace:", "Zax:"};
    // The heading takes 14 bytes: CR LF, the 8 of "Credits:" and two more CR LF pairs. Each credit
    // line then takes 27 characters plus CR LF, hence the step of 29, and the "$" is expected at
    // 14 + 5 * 29 = 159.
    std::size_t at = 14;
    for (std::string_view label : labels) {
        const std::string line = credits.substr(at, 27);
        EXPECT_EQ(credits.substr(at + 27, 2), "\r\n") << label;
        EXPECT_EQ(line.substr(0, label.size()), label);
        // The name begins at the first character after the label that is not a dot. A position
        // equal to the label's length would mean no dots at all, and npos, for a line of dots
        // only, fails the ASSERT_LT.
        const std::size_t name = line.find_first_not_of('.', label.size());
        EXPECT_GT(name, label.size()) << label << ": no dot leader";
        ASSERT_LT(name, line.size()) << label << ": no name";
        for (char c : line.substr(name)) EXPECT_TRUE(c > ' ' && c < 0x7F && c != '.') << label;
        at += 29;
    }
    EXPECT_EQ(at, credits.size() - 1);
}

// ---- Console font ----------------------------------------------------------------------------

constexpr std::uint8_t CONSOLE_FONT[256 * 16] = {
#include "machine/console_font.inc"
};

TEST(ConsoleFont, PrintableAsciiAndTheBoxLinesHavePixelsAndTheBlanksHaveNone) {
    // A glyph is 16 consecutive bytes, one per row, and counts as lit if at least one of them is
    // not zero.
    auto lit = [](int code) {
        return std::any_of(CONSOLE_FONT + code * 16, CONSOLE_FONT + code * 16 + 16, [](std::uint8_t b) { return b; });
    };
    for (int code = 0x21; code < 0x7F; ++code) EXPECT_TRUE(lit(code)) << "code " << code;
    for (int code = 0xB0; code <= 0xDF; ++code) EXPECT_TRUE(lit(code)) << "code " << code;
    for (int code : {0x00, 0x20, 0xFF}) EXPECT_FALSE(lit(code)) << "code " << code;
    // A set keeps equal glyphs only once, so it reaches the full 94 entries only if all the
    // printable characters differ.
    std::set<std::string> glyphs;
    for (int code = 0x21; code < 0x7F; ++code) {
        glyphs.insert(std::string(CONSOLE_FONT + code * 16, CONSOLE_FONT + code * 16 + 16));
    }
    EXPECT_EQ(glyphs.size(), 0x7Fu - 0x21u) << "two printable characters look the same";
    // The full block fills its cell: the rows are aligned to the cell, not cut.
    for (int r = 0; r < 16; ++r) EXPECT_EQ(CONSOLE_FONT[0xDB * 16 + r], 0xFF) << "row " << r;
}

}  // namespace
