// Rasterizes the program's fonts from Debian's free-licensed font files: the text screen's console
// font, the TitleFont and the PageFont. Same inputs, same bytes.
#include <ft2build.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>
#include FT_FREETYPE_H

#include "console_font.h"
#include "image.h"
#include "sheet_fonts.h"

namespace {

const char* const USAGE =
    "usage: font_builder --root DIR [--previews DIR]\n"
    "\n"
    "Writes DIR/src/machine/console_font.inc and DIR/src/assets/data/{title,page}_font.bin from\n"
    "the font files of Debian's fonts-terminus-otb and fonts-liberation2 packages. With --previews,\n"
    "also writes PNG views of the font sheets there.\n";

void write_file(const std::string& path, const void* data, std::size_t size) {
    // Opening replaces an existing file but creates no directories, so the target directory must
    // already be there. Binary mode keeps each byte as given on platforms that translate newlines.
    std::ofstream out(path, std::ios::binary);
    if (!out) throw std::runtime_error(path + ": cannot create");
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) throw std::runtime_error(path + ": cannot write");
}

// Draws the 256 codes as a 16 x 16 table in code order, with the code's high hex digit choosing
// the row and the low one the column. A cell step is 20 x 36 pixels, so the image is 320 x 576.
// Code 0x41 sits in column 1, row 4, and its glyph starts at (22, 146).
void preview_console_font(const fonts::ConsoleFont& font, const std::string& path) {
    // 16 x 16 cells, light grey on black, each pixel 2 x 2 with a 1-cell grid gap.
    const int scale = 2;
    const int pitch = (fonts::CELL_WIDTH + 2) * scale;
    const int line = (fonts::CELL_HEIGHT + 2) * scale;
    fonts::Image image(16 * pitch, 16 * line);
    for (int code = 0; code < 256; ++code) {
        const int ox = (code % 16) * pitch + scale;
        const int oy = (code / 16) * line + scale;
        for (int r = 0; r < fonts::CELL_HEIGHT; ++r) {
            for (int k = 0; k < fonts::CELL_WIDTH; ++k) {
                const bool on = (font[code * fonts::CELL_HEIGHT + r] >> (7 - k)) & 1;
                for (int dy = 0; dy < scale; ++dy) {
                    for (int dx = 0; dx < scale; ++dx) {
                        const std::uint8_t v = on ? 0xAA : 0x18;
                        // Unlit glyph pixels get a dark blue instead of the image's initial black,
                        // so each cell's extent shows against the gaps.
                        image.set(ox + k * scale + dx, oy + r * scale + dy, v, v, on ? 0xAA : 0x30);
                    }
                }
            }
        }
    }
    fonts::write_png(path, image);
}

// The title and end lettering at the Timeline's pen positions, both on one screen.
void preview_title_words(const std::vector<std::uint8_t>& font, const std::string& path) {
    std::vector<std::uint8_t> screen(320 * 400, 0);
    // Reads a 16-bit little-endian field of a code's 6-byte table entry: k = 0 is x, 1 is y, 2 is
    // the width. The table starts at code 32, so the width of 'C' (67) is at byte 35 * 6 + 4 =
    // 214.
    auto field = [&](int code, int k) {
        const int at = (code - 32) * 6 + k * 2;
        return font[at] | font[at + 1] << 8;
    };
    // The pen is a linear offset into the 320-wide screen, row * 320 + column, so adding a width
    // moves it right within the same row.
    int pen = 0;
    auto draw = [&](const std::string& word) {
        for (char c : word) {
            const int x = field(c, 0), y = field(c, 1), w = field(c, 2);
            for (int r = 0; r < 40; ++r) {
                for (int k = 0; k < w; ++k) {
                    // The whole rectangle is copied, blank pixels included, so it replaces
                    // whatever was below it. The at() call throws if the pen runs off the buffer,
                    // and main reports that.
                    screen.at(pen + r * 320 + k) = font[fonts::TABLE_SIZE + (y + r) * 320 + x + k];
                }
            }
            pen += w;
        }
    };
    pen = 120 * 320 + 20;
    draw("COMING");
    pen += 15;
    draw("SOON");
    pen += 15;
    draw("THE");
    pen = 240 * 320 + 65;
    draw("...THE");
    pen += 20;
    draw("END");
    // The pen stands one past the last rectangle. "...THE" starts at 65 and takes 99 columns, the
    // gap takes 20 and "END" 67, so the pen ends at column 251 and this prints 250.
    std::printf("END ends at column %d\n", pen - 240 * 320 - 1);
    fonts::write_png(path, fonts::screen_image(screen.data(), fonts::title_preview_palette().data()));
}

}  // namespace

// Returns 0 on success or for --help, 2 for bad arguments and 1 when FreeType or a build step
// fails.
int main(int argc, char** argv) {
    std::string root;
    std::string previews;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        // An option given last, with no value after it, fails this test and falls through to the
        // error below. A repeated option keeps its last value.
        if ((arg == "--root" || arg == "--previews") && i + 1 < argc) {
            (arg == "--root" ? root : previews) = argv[++i];
            continue;
        }
        std::fprintf(stderr, "font_builder: unknown or incomplete argument '%s'\n\n%s", arg.c_str(), USAGE);
        return 2;
    }
    if (root.empty()) {
        std::fprintf(stderr, "font_builder: --root is required\n\n%s", USAGE);
        return 2;
    }

    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        std::fputs("font_builder: cannot start FreeType\n", stderr);
        return 1;
    }
    // Each file is written as soon as its data is built, so a failure further down leaves the
    // earlier ones already replaced.
    try {
        const fonts::ConsoleFont console = fonts::rasterize_console_font(library, fonts::CONSOLE_FONT_FILE);
        const std::string source =
            fonts::console_font_source(console, "Terminus Font Bold, 8 x 16 (SIL Open Font Licence 1.1)");
        write_file(root + "/src/machine/console_font.inc", source.data(), source.size());

        const std::vector<std::uint8_t> title = fonts::build_title_font(library);
        write_file(root + "/src/assets/data/title_font.bin", title.data(), title.size());
        const std::vector<std::uint8_t> page = fonts::build_page_font(library);
        write_file(root + "/src/assets/data/page_font.bin", page.data(), page.size());

        // Previews come last and draw from the same buffers that were written, so a preview that
        // fails still gives exit code 1 although the font files are complete.
        if (!previews.empty()) {
            preview_console_font(console, previews + "/fonts-console.png");
            preview_title_words(title, previews + "/fonts-title-words.png");
            fonts::preview_sheet(title, fonts::title_preview_palette(), previews + "/fonts-title-sheet.png");
            fonts::preview_sheet(page, fonts::page_preview_palette(), previews + "/fonts-page-sheet.png");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "font_builder: %s\n", e.what());
        // A builder that throws may still have its face open; FreeType closes a library's
        // remaining faces together with the library.
        FT_Done_FreeType(library);
        return 1;
    }
    FT_Done_FreeType(library);
    return 0;
}
