// Builds the page text and the info text from their sources in this folder, checking each
// against the limits the program relies on, and previews the pages as the program shows them.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "image.h"
#include "words.h"

namespace {

// Goes to stdout when help is asked for, and to stderr behind the error message when the arguments
// are wrong.
const char* const USAGE =
    "usage: words_builder --root DIR [--previews DIR]\n"
    "\n"
    "Reads DIR/tools/words/page_script.txt and info_text.txt and the PageFont in\n"
    "DIR/src/assets/data, and writes page_script.bin and info_text.bin there. With --previews,\n"
    "also writes each page as the program composes it (pages-01.png ...) and a sheet of all.\n";

words::Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open");
    std::ostringstream s;
    // An empty file puts no characters into s, which sets its failbit but throws nothing; str()
    // then gives an empty string, so the caller gets empty Bytes, not an error.
    s << in.rdbuf();
    const std::string text = s.str();
    return words::Bytes(text.begin(), text.end());
}

std::string read_text(const std::string& path) {
    const words::Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

void write_file(const std::string& path, const words::Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    if (!out) throw std::runtime_error(path + ": cannot create");
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error(path + ": cannot write");
}

void preview_pages(const std::vector<words::Bytes>& pages, const words::Bytes& palette, const std::string& dir) {
    // All pages on one sheet, each at 320 x 240 (4:3), five to a row.
    const int columns = 5;
    // Rounds up so that a partly filled last row still gets its space: 19 pages give (19 + 4) / 5
    // = 4 rows.
    const int rows = static_cast<int>((pages.size() + columns - 1) / columns);
    // A cell of 324 x 244 leaves a margin of 2 pixels around a 320 x 240 page.
    fonts::Image sheet(columns * 324, rows * 244);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const fonts::Image page = fonts::screen_image(pages[i].data(), palette.data());
        char name[32];
        std::snprintf(name, sizeof name, "/pages-%02zu.png", i + 1);
        fonts::write_png(dir + name, page);
        // Page index 7 falls in column 2 of row 1, so its top left corner lies at 2 * 324 + 2 =
        // 650 and 244 + 2 = 246.
        const int ox = static_cast<int>(i % columns) * 324 + 2;
        const int oy = static_cast<int>(i / columns) * 244 + 2;
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                // Halves the 640-pixel-wide image by taking one pixel out of each 2 x 2 block, at
                // three bytes per pixel: x = 1, y = 1 reads byte (2 * 640 + 2) * 3 = 3846.
                const std::uint8_t* p = &page.rgb[(static_cast<std::size_t>(y * 2) * 640 + x * 2) * 3];
                sheet.set(ox + x, oy + y, p[0], p[1], p[2]);
            }
        }
    }
    fonts::write_png(dir + "/pages-all.png", sheet);
}

}  // namespace

int main(int argc, char** argv) {
    std::string root;
    std::string previews;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        // An option that comes last, without its value, fails this test and ends in the error
        // below. A repeated option keeps its last value.
        if ((arg == "--root" || arg == "--previews") && i + 1 < argc) {
            (arg == "--root" ? root : previews) = argv[++i];
            continue;
        }
        std::fprintf(stderr, "words_builder: unknown or incomplete argument '%s'\n\n%s", arg.c_str(), USAGE);
        return 2;
    }
    if (root.empty()) {
        std::fprintf(stderr, "words_builder: --root is required\n\n%s", USAGE);
        return 2;
    }
    try {
        const std::string sources = root + "/tools/words/";
        const std::string data = root + "/src/assets/data/";
        const words::Bytes font = read_file(data + "page_font.bin");
        const words::Bytes script = words::build_page_script(read_text(sources + "page_script.txt"),
                                                             "tools/words/page_script.txt", words::Widths(font));
        const words::Bytes info =
            words::build_info_text(read_text(sources + "info_text.txt"), "tools/words/info_text.txt");
        // Composed even when no previews are wanted, because this call also throws when a shadow
        // would fall on a letter or on another shadow.
        const std::vector<words::Bytes> pages =
            words::compose_pages(script, font, read_file(data + "page_background.bin"));
        // Both texts are built and the pages composed before the first write, so a source that
        // breaks a limit leaves the existing output files as they were.
        write_file(data + "page_script.bin", script);
        write_file(data + "info_text.bin", info);
        // The palette is read just for previews; if that fails, the exit code is 1 although both
        // binaries are already written.
        if (!previews.empty()) preview_pages(pages, read_file(data + "page_palette.bin"), previews);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "words_builder: %s\n", e.what());
        return 1;
    }
    return 0;
}
