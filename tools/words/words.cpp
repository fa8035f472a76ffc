/*
 * Encodes two UTF-8 texts, a script of screen pages and an info text, into single-byte codes of an
 * exact total size, and draws the script's pages as 320-pixel-wide images. Both builders split
 * their source into numbered lines, decode these to code points and map them through separate
 * character tables, throwing at the first fault with the file and, where one line is to blame, its
 * number. The page builder also measures each line with the font's widths to see that it fits.
 * compose_pages works from the finished bytes and repeats the same measuring and pen moves, so the
 * two must change together.
 */
#include "words.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "machine/cp437.h"

namespace words {
namespace {

constexpr int SCREEN_WIDTH = 320;
constexpr int FIRST_LINE_ROW = 20;
constexpr int LINE_ADVANCE = 57;
constexpr int PAGE_GLYPH_ROWS = 55;
constexpr int GLYPH_GAP = 2;
constexpr int SPACE_ADVANCE = 9;
// 6 * 320 + 4: a shadow lies six rows below and four columns to the right of its letter pixel.
constexpr int SHADOW_OFFSET = 1'924;
constexpr int SHADOW_ADD = 127;
// Six bytes for each code from 32 to 163: the glyph's x and y in the sheet and its width, each 16
// bits, low byte first. The sheet's pixels follow the table.
constexpr int TABLE_SIZE = 132 * 6;
constexpr int SHEET_HEIGHT = 166;
constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t LF = 0x0A;

struct Line {
    std::string text;
    int number;  // 1-based line of the source file
};

// A newline at the very end adds no empty line, and a last line without one still counts. This
// matters to build_info_text, which checks the number of lines.
std::vector<Line> source_lines(const std::string& source) {
    std::vector<Line> lines;
    std::size_t start = 0;
    int number = 1;
    while (start < source.size()) {
        std::size_t end = source.find('\n', start);
        if (end == std::string::npos) end = source.size();
        std::string text = source.substr(start, end - start);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        lines.push_back({text, number++});
        start = end + 1;
    }
    return lines;
}

// UTF-8 to code points; a malformed sequence becomes U+FFFD, which no mapping accepts.
std::u32string decode(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the number of continuation bytes; -1 marks a byte that
        // cannot start a sequence. É is C3 89: extra is 1, C3 & 1F leaves 3, and 3 << 6 | 9 is C9.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || (extra > 0 && i + extra >= text.size())) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) ok = false;
            cp = cp << 6 | (d & 0x3F);
        }
        out += ok ? cp : U'\uFFFD';
        // After a bad continuation byte only the lead byte is skipped, so a good character right
        // behind it is still decoded.
        i += ok ? extra + 1 : 1;
    }
    return out;
}

std::string describe(char32_t c) {
    std::string s;
    machine::append_utf8(s, c);
    char code[16];
    std::snprintf(code, sizeof code, " (U+%04X)", static_cast<unsigned>(c));
    return "'" + s + "'" + code;
}

// The page text's characters: capitals, digits, a little punctuation and Hungarian's accented
// capitals at the codes where the PageFont keeps them.
int page_code(char32_t c) {
    // Small letters are refused. The highest code given out, 0xA3, is 163, the last one in the
    // font's table, so Widths accepts every code from here.
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<int>(c);
    if (std::u32string_view(U" \"'(),-./:^").find(c) != std::u32string_view::npos) return static_cast<int>(c);
    switch (c) {
        case U'\u00C1':
            return 0x8F;  // Á
        case U'\u00C9':
            return 0x90;  // É
        case U'\u00CD':
            return 0x8D;  // Í
        case U'\u00D3':
            return 0xA2;  // Ó
        case U'\u00D6':
            return 0x99;  // Ö
        case U'\u0150':
            return 0x93;  // Ő
        case U'\u00DA':
            return 0xA3;  // Ú
        case U'\u00DC':
            return 0x9A;  // Ü
        case U'\u0170':
            return 0x96;  // Ű
        default:
            return -1;
    }
}

int info_code(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
    // Hungarian DOS texts put the double-acute letters where code page 437 has the circumflex.
    if (c == U'\u0151') return 0x93;                  // ő
    if (c == U'\u0171') return 0x96;                  // ű
    if (c == U'\u00F4' || c == U'\u00FB') return -1;  // would read back as ő and ű
    // Control characters, tab included, also get this far. The search begins at 0x80, so they find
    // no code and are refused.
    for (int code = 0x80; code < 0x100; ++code) {
        if (machine::cp437_glyph(static_cast<machine::u8>(code)) == c) return code;
    }
    return -1;
}

std::string at(const std::string& name, int line) { return name + ":" + std::to_string(line) + ": "; }

}  // namespace

Widths::Widths(const Bytes& f) : font(f) {
    // 792 table bytes and 320 * 166 pixels make 53,912. The exact size lets the table be indexed
    // without further checks.
    if (font.size() != static_cast<std::size_t>(TABLE_SIZE + SCREEN_WIDTH * SHEET_HEIGHT)) {
        throw std::runtime_error("the page font is " + std::to_string(font.size()) + " bytes, not 53912");
    }
}

int Widths::operator()(std::uint8_t code) const {
    if (code < 32 || code > 163) throw std::runtime_error("code " + std::to_string(code) + " has no glyph entry");
    // The width is the third field of the entry: for "A", code 65, it is at 33 * 6 + 4 = 202.
    const int offset = (code - 32) * 6 + 4;
    return font[offset] | font[offset + 1] << 8;
}

Bytes build_page_script(const std::string& source, const std::string& name, const Widths& widths) {
    Bytes out;
    int page = 1;
    int page_line = 0;
    int flush_left = 0;
    bool ended = false;
    for (const Line& line : source_lines(source)) {
        // Skipped before anything is counted, so a comment takes no line of the page and may also
        // follow the end of the script.
        if (!line.text.empty() && line.text[0] == '#') continue;
        if (ended) {
            if (line.text.empty()) continue;
            throw SourceError(at(name, line.number) + "text after the end of the script");
        }
        if (line.text == "@" || line.text == "{80}") {
            // Blank lines count as page lines, so a page of blank lines alone is not empty here.
            if (page_line == 0) throw SourceError(at(name, line.number) + "page " + std::to_string(page) + " is empty");
            if (line.text == "{80}") {
                // Compared before the end mark is added: PAGE_BYTES covers the lines and the page
                // marks, but not the last three bytes.
                if (out.size() != PAGE_BYTES) {
                    const long diff = static_cast<long>(out.size()) - static_cast<long>(PAGE_BYTES);
                    throw SourceError(name + ": the pages hold " + std::to_string(out.size()) + " bytes, " +
                                      std::to_string(diff < 0 ? -diff : diff) +
                                      (diff < 0 ? " short of " : " more than ") + std::to_string(PAGE_BYTES));
                }
                // compose_pages measures on past the end mark and needs this CR to stop at.
                out.insert(out.end(), {SCRIPT_END, CR, LF});
                ended = true;
            } else {
                // No CR LF here: the next page's first line starts at the very next byte.
                out.push_back(PAGE_END);
                ++page;
                page_line = 0;
            }
            continue;
        }
        const std::string where =
            at(name, line.number) + "page " + std::to_string(page) + ", line " + std::to_string(page_line + 1) + ": ";
        Bytes bytes;
        for (char32_t c : decode(line.text)) {
            const int code = page_code(c);
            if (code < 0) throw SourceError(where + describe(c) + " is not a page text character");
            bytes.push_back(static_cast<std::uint8_t>(code));
        }
        ++page_line;
        // Only lines with text are held to the limit; blank ones beyond it pass and still add
        // their CR LF.
        if (page_line > MAX_PAGE_LINES && !bytes.empty()) {
            throw SourceError(where + "a page holds at most " + std::to_string(MAX_PAGE_LINES) + " text lines");
        }
        if (!bytes.empty() && bytes[0] == FLUSH_LEFT) ++flush_left;

        // Measure as the pages engine does: a glyph or a space counts its width + 2, "^" stops
        // the count and starts the line there, the line end centres it.
        int sum = 0;
        int pen = -1;
        for (std::uint8_t b : bytes) {
            if (b == FLUSH_LEFT) {
                pen = sum;
                break;
            }
            sum += widths(b) + GLYPH_GAP;
        }
        if (pen < 0) {
            // A wider line would make the start negative, which the 16-bit arithmetic in
            // compose_pages turns into a huge column.
            if (sum > SCREEN_WIDTH) {
                throw SourceError(where + "centred line measures " + std::to_string(sum) + " pixels, more than 320");
            }
            // The sum includes the gap after the last glyph. A sum of 300 starts the line at
            // column 10.
            pen = (SCREEN_WIDTH - sum) >> 1;
        }
        // Draw it: a space moves the pen 9, a glyph covers its width and moves width + 2.
        int right = -1;
        for (std::uint8_t b : bytes) {
            if (b == ' ') {
                pen += SPACE_ADVANCE;
            } else if (b != FLUSH_LEFT) {
                const int w = widths(b);
                // The last column the glyph covers: width 10 at pen 310 ends at 319 and fits,
                // width 11 does not. The check is needed besides the centring one because "^"
                // lines skip that, and a space is drawn 9 wide whatever its measured width.
                if (w > 0) right = std::max(right, pen + w - 1);
                pen += w + GLYPH_GAP;
            }
        }
        if (right >= SCREEN_WIDTH) {
            throw SourceError(where + "line reaches column " + std::to_string(right) + ", past 319");
        }
        out.insert(out.end(), bytes.begin(), bytes.end());
        out.insert(out.end(), {CR, LF});
    }
    if (!ended) throw SourceError(name + ": no \"{80}\" line ends the script");
    if (page != PAGE_COUNT) {
        throw SourceError(name + ": " + std::to_string(page) + " pages, the script needs " +
                          std::to_string(PAGE_COUNT));
    }
    if (flush_left != FLUSH_LEFT_LINES) {
        throw SourceError(name + ": " + std::to_string(flush_left) + " lines begin with \"^\", the script needs " +
                          std::to_string(FLUSH_LEFT_LINES));
    }
    return out;
}

Bytes build_info_text(const std::string& source, const std::string& name) {
    Bytes out;
    const std::vector<Line> lines = source_lines(source);
    for (const Line& line : lines) {
        const std::u32string text = decode(line.text);
        // Counts characters, not UTF-8 bytes, so an accented letter is one.
        if (text.size() > static_cast<std::size_t>(INFO_LINE_CHARS)) {
            throw SourceError(at(name, line.number) + std::to_string(text.size()) + " characters, more than 79");
        }
        for (char32_t c : text) {
            const int code = info_code(c);
            if (code < 0) throw SourceError(at(name, line.number) + describe(c) + " has no code page 437 code here");
            out.push_back(static_cast<std::uint8_t>(code));
        }
        out.insert(out.end(), {CR, LF});
    }
    // The size is tested first, so that lines[0] and lines[1] exist when they are read.
    if (lines.size() < 2 || !lines[0].text.empty() || !lines[1].text.empty()) {
        throw SourceError(name + ": the text must begin with two empty lines");
    }
    if (lines.size() != static_cast<std::size_t>(INFO_LINES)) {
        throw SourceError(name + ": " + std::to_string(lines.size()) + " lines, the text needs " +
                          std::to_string(INFO_LINES));
    }
    // The total includes the two bytes of CR LF on each line.
    if (out.size() != INFO_BYTES) {
        const long diff = static_cast<long>(out.size()) - static_cast<long>(INFO_BYTES);
        throw SourceError(name + ": " + std::to_string(out.size()) + " bytes, " +
                          std::to_string(diff < 0 ? -diff : diff) + (diff < 0 ? " short of " : " more than ") +
                          std::to_string(INFO_BYTES));
    }
    return out;
}

// Returns one image per page, in script order. The script must end with SCRIPT_END; running out of
// bytes before it throws.
std::vector<Bytes> compose_pages(const Bytes& script, const Bytes& font, const Bytes& background) {
    const Widths widths(font);
    std::vector<Bytes> pages;
    std::size_t pos = 0;
    auto byte = [&](std::size_t p) -> std::uint8_t {
        if (p >= script.size()) throw std::runtime_error("the script ends inside a page");
        return script[p];
    };
    int pen_x = 0;
    int pen_y = 0;
    // Looks ahead from p to set pen_x and leaves pos alone, so the same bytes are then drawn.
    auto measure = [&](std::size_t p) {
        int sum = 0;
        for (;; ++p) {
            const std::uint8_t b = byte(p);
            if (b == FLUSH_LEFT) {
                pen_x = sum;
                return;
            }
            if (b == CR) {
                pen_x = static_cast<std::uint16_t>(SCREEN_WIDTH - sum) >> 1;
                return;
            }
            sum += widths(b) + GLYPH_GAP;
        }
    };
    for (;;) {
        // Each page starts from a fresh copy of the background, so nothing drawn on one page shows
        // on the next.
        Bytes buffer = background;
        pen_x = 0;
        pen_y = FIRST_LINE_ROW;
        measure(pos);
        for (;;) {
            const std::uint8_t b = byte(pos++);
            if (b == ' ') {
                pen_x += SPACE_ADVANCE;
            } else if (b == CR) {
                pen_y += LINE_ADVANCE;
                pen_x = 0;
                // Steps over the LF that follows every CR.
                ++pos;
                // After a page's last line this starts on the page or script mark and runs on to
                // the next CR or "^". The result is dropped, but both marks must have a glyph
                // entry, or Widths throws.
                measure(pos);
            } else if (b == FLUSH_LEFT) {
            } else if (b == PAGE_END || b == SCRIPT_END) {
                pages.push_back(buffer);
                if (b == SCRIPT_END) return pages;
                break;
            } else {
                const int e = (b - 32) * 6;
                const int gx = font[e] | font[e + 1] << 8;
                const int gy = font[e + 2] | font[e + 3] << 8;
                const int w = font[e + 4] | font[e + 5] << 8;
                for (int r = 0; r < PAGE_GLYPH_ROWS; ++r) {
                    for (int k = 0; k < w; ++k) {
                        const int row = gy + r;
                        // A glyph near the sheet's bottom may have fewer than 55 rows; the rows
                        // beyond count as transparent.
                        const std::uint8_t v = row < SHEET_HEIGHT ? font[TABLE_SIZE + row * SCREEN_WIDTH + gx + k] : 0;
                        if (v == 0) continue;
                        const std::size_t o = static_cast<std::size_t>(pen_y + r) * SCREEN_WIDTH + pen_x + k;
                        if (o + SHADOW_OFFSET >= buffer.size())
                            throw std::runtime_error("a shadow falls below the page");
                        // A letter pixel replaces what is there, earlier shadows included. Drawing
                        // left to right and top to bottom thus puts later letters over the shadows
                        // of earlier ones.
                        buffer[o] = v;
                        // Only a pixel below 127 may be shaded, so the sum is at most 126 + 127 =
                        // 253 and fits a byte.
                        if (buffer[o + SHADOW_OFFSET] >= SHADOW_ADD) {
                            throw std::runtime_error("page " + std::to_string(pages.size() + 1) +
                                                     ": a shadow falls on a letter or a shadow");
                        }
                        buffer[o + SHADOW_OFFSET] = static_cast<std::uint8_t>(buffer[o + SHADOW_OFFSET] + SHADOW_ADD);
                    }
                }
                pen_x += w + GLYPH_GAP;
            }
        }
    }
}

}  // namespace words
