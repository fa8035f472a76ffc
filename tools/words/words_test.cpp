// The words builder refuses sources that break a limit, naming where.
#include "words.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Every glyph 3 columns wide (5 with the gap), the space 5: a centred line holds 64 glyphs.
words::Bytes narrow_font() {
    words::Bytes font(132 * 6 + 320 * 166, 0);
    // Entries take six bytes with the width in byte 4. Entry 0 is code 32, the space; 'A', code
    // 65, is entry 33, so its width lies at byte 33 * 6 + 4 = 202.
    for (int i = 0; i < 132; ++i) font[i * 6 + 4] = i == 0 ? 5 : 3;
    return font;
}

// The parentheses matter: with braces the two arguments would be taken as a list of characters,
// not as a count and a fill character.
std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// A script that keeps every limit: 19 pages, 39 flush-left lines, 1,506 bytes of pages.
std::string valid_script() {
    std::string s;
    const int fixed = 39 * 5 + 18;  // "^AB" CR LF lines and the "@" bytes
    // What remains for the dots once the 38 centred lines have their CR LF: 1506 - 213 - 76 =
    // 1217.
    const int chars = static_cast<int>(words::PAGE_BYTES) - fixed - 38 * 2;
    for (int page = 0; page < 19; ++page) {
        if (page > 0) s += "@\n";
        s += "^AB\n^AB\n";
        // Two flush-left lines on 19 pages make 38; this extra one on page 1 brings the count to
        // 39.
        if (page == 0) s += "^AB\n";
        for (int k = 0; k < 2; ++k) {
            const int line = page * 2 + k;
            // Spreads the remainder over the first lines: 1217 = 38 * 32 + 1, so the very first
            // dotted line gets 33 dots and the others 32. The tests find that line by its length.
            s += repeat('.', chars / 38 + (line < chars % 38 ? 1 : 0)) + "\n";
        }
    }
    return s + "{80}\n";
}

std::string replace_first(std::string s, const std::string& from, const std::string& to) {
    const std::size_t at = s.find(from);
    // Does not stop the test by itself, but when the text is missing, the replace below throws
    // std::out_of_range, so a case can't run on an unchanged source.
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
}

// Returns the message of the SourceError, or an empty string when the build succeeds. As the
// expected messages are not empty, a source that is wrongly accepted fails its case. Other
// exception types pass through to the test.
std::string build_error(const std::string& source) {
    try {
        words::build_page_script(source, "pages.txt", words::Widths(narrow_font()));
    } catch (const words::SourceError& e) {
        return e.what();
    }
    return "";
}

TEST(PageScriptBuilder, BuildsAScriptThatKeepsEveryLimit) {
    const words::Bytes script = words::build_page_script(valid_script(), "pages.txt", words::Widths(narrow_font()));
    // The 1,506 bytes of pages plus the end mark 0x80 and its CR LF. ASSERT, not EXPECT, because
    // the lines below index up to 1508.
    ASSERT_EQ(script.size(), 1'509u);
    EXPECT_EQ(script[1506], 0x80);
    EXPECT_EQ(script[1507], 0x0D);
    EXPECT_EQ(script[1508], 0x0A);
    EXPECT_EQ(std::string(script.begin(), script.begin() + 5), "^AB\r\n");
    // One byte per pixel of a 320 x 400 screen.
    const words::Bytes background(128'000, 0);
    EXPECT_EQ(words::compose_pages(script, narrow_font(), background).size(), 19u);
}

TEST(PageScriptBuilder, NamesThePageAndLineThatBreakALimit) {
    const std::string valid = valid_script();
    // The 33 dots occur once in the script, behind the three flush-left lines of page 1. The
    // newlines on both sides make it match a whole line.
    const std::string first_dots = "\n" + repeat('.', 33) + "\n";  // page 1, line 4
    struct Case {
        const char* what;
        std::string source;
        std::string message;
    };
    // Each source departs from the valid script in one place, and the replacements are sized to
    // reach the limit meant. 65 centred glyphs measure 65 * 5 = 325; flush left, the last one has
    // no gap to count, so it ends in column 64 * 5 + 2 = 322. "ABC" is as long as "^AB", so the
    // byte total holds and just the flush-left count drops to 38.
    const Case cases[] = {
        {"centred line too wide", replace_first(valid, first_dots, "\n" + repeat('.', 65) + "\n"),
         "pages.txt:4: page 1, line 4: centred line measures 325 pixels, more than 320"},
        {"flush-left line past column 319", replace_first(valid, "^AB\n", "^" + repeat('A', 65) + "\n"),
         "pages.txt:1: page 1, line 1: line reaches column 322, past 319"},
        {"seventh text line", replace_first(valid, "^AB\n", "^AB\nA\nA\nA\n"),
         "page 1, line 7: a page holds at most 6"},
        {"lower case", replace_first(valid, "@\n^AB", "@\n^Ab"), "page 2, line 1: 'b' (U+0062) is not a page text"},
        {"a character the pages do not use", replace_first(valid, "^AB", "^A!"), "'!' (U+0021) is not a page text"},
        {"a byte short", replace_first(valid, first_dots, "\n" + repeat('.', 32) + "\n"),
         "the pages hold 1505 bytes, 1 short of 1506"},
        {"a flush-left line too few", replace_first(valid, "^AB", "ABC"), "38 lines begin with \"^\""},
        {"no end", replace_first(valid, "{80}\n", ""), "no \"{80}\" line ends the script"},
        {"an empty page", replace_first(valid, "@\n", "@\n@\n"), "page 2 is empty"},
    };
    for (const Case& c : cases) {
        // The expected text may be any part of the message, so some cases leave out the file name
        // and line.
        EXPECT_NE(build_error(c.source).find(c.message), std::string::npos)
            << c.what << ": got \"" << build_error(c.source) << "\"";
    }
}

// Two empty lines, then 337 lines that bring the text to 13,794 bytes.
std::string valid_info() {
    std::string s = "\n\n";
    // CR LF on 339 lines takes 678 bytes, which leaves 13,116 characters for the 337 filled lines.
    const int chars = static_cast<int>(words::INFO_BYTES) - 2 * words::INFO_LINES;
    // 13,116 = 337 * 38 + 310, so the first 310 lines hold 39 characters and the last 27 hold 38.
    for (int line = 0; line < 337; ++line) s += repeat('x', chars / 337 + (line < chars % 337 ? 1 : 0)) + "\n";
    return s;
}

std::string info_error(const std::string& source) {
    try {
        words::build_info_text(source, "info.txt");
    } catch (const words::SourceError& e) {
        return e.what();
    }
    return "";
}

TEST(InfoTextBuilder, WritesHungarianLettersAtTheirDosCodes) {
    // "ő", "ű", "é", "«", "»", "²" in UTF-8, each replacing one "x" so the size stays.
    std::string source = replace_first(valid_info(), "xxxxxx", "\xC5\x91\xC5\xB1\xC3\xA9\xC2\xAB\xC2\xBB\xC2\xB2");
    const words::Bytes text = words::build_info_text(source, "info.txt");
    ASSERT_EQ(text.size(), words::INFO_BYTES);
    // Four bytes for the two empty lines, then one byte for each letter, though each took two in
    // the source.
    EXPECT_EQ(std::string(text.begin(), text.begin() + 10), "\r\n\r\n\x93\x96\x82\xAE\xAF\xFD");
}

TEST(InfoTextBuilder, RefusesWhatTheInfoFileMayNotHold) {
    const std::string valid = valid_info();
    const std::string line = repeat('x', 39) + "\n";
    struct Case {
        const char* what;
        std::string source;
        std::string message;
    };
    // The tab and the "ô" stand in for one "x" each, so the line keeps its 39 characters and the
    // character itself is the fault. "ô" is refused because its DOS code already stands for "ő".
    // The extra empty line also adds two bytes, yet the line count is what must be reported.
    const Case cases[] = {
        {"long line", replace_first(valid, line, repeat('x', 80) + "\n"), "info.txt:3: 80 characters, more than 79"},
        {"tab", replace_first(valid, line, "\t" + repeat('x', 38) + "\n"), "info.txt:3: '\t' (U+0009) has no code"},
        {"o with circumflex", replace_first(valid, line, "\xC3\xB4" + repeat('x', 38) + "\n"), "(U+00F4) has no code"},
        {"no empty start", "x" + valid.substr(1), "must begin with two empty lines"},
        {"one line more", valid + "\n", "340 lines, the text needs 339"},
        {"a byte more", replace_first(valid, line, repeat('x', 40) + "\n"), "13795 bytes, 1 more than 13794"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(info_error(c.source).find(c.message), std::string::npos)
            << c.what << ": got \"" << info_error(c.source) << "\"";
    }
}

}  // namespace
