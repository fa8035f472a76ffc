// The page text and the info text: from their readable UTF-8 sources to the program's bytes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace words {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int PAGE_COUNT = 19;
inline constexpr std::size_t PAGE_BYTES = 1'506;
inline constexpr int FLUSH_LEFT_LINES = 39;
inline constexpr int MAX_PAGE_LINES = 6;
inline constexpr std::size_t INFO_BYTES = 13'794;
inline constexpr int INFO_LINES = 339;
inline constexpr int INFO_LINE_CHARS = 79;

inline constexpr std::uint8_t PAGE_END = '@';
inline constexpr std::uint8_t FLUSH_LEFT = '^';
inline constexpr std::uint8_t SCRIPT_END = 0x80;

// A fault in a source, with the file and line it lies on.
struct SourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The glyph widths that line measuring and drawing use: entry code - 32 of a Font image.
struct Widths {
    explicit Widths(const Bytes& font);
    int operator()(std::uint8_t code) const;
    Bytes font;
};

// Source notation: one text line per source line; "^" starts a flush-left line as in the
// program; a line holding only "@" ends a page, the next source line being the next page's
// first; a line holding only "{80}" ends the script; lines starting with "#" are comments.
// Checks every limit the pages engine relies on and throws SourceError naming page and line.
Bytes build_page_script(const std::string& source, const std::string& name, const Widths& widths);

// Plain lines, mixed case; ő and ű take the codes of ô and û, as Hungarian DOS texts did.
Bytes build_info_text(const std::string& source, const std::string& name);

// The pages as the program composes them: background, glyphs, shadows. One 320 x 400 screen
// per page; throws if a shadow would fall on a letter or on another shadow.
std::vector<Bytes> compose_pages(const Bytes& script, const Bytes& font, const Bytes& background);

}  // namespace words
