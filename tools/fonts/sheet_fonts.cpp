#include "sheet_fonts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include FT_OUTLINE_H

#include "common/title_shades.h"
#include "image.h"

namespace fonts {
namespace {

// Screen pixels are 5/3 as wide as tall: outlines are squeezed to 3/5 before rendering.
constexpr double PIXEL_ASPECT = 5.0 / 3.0;

struct Glyph {
    int width = 0;   // columns
    int height = 0;  // rows
    int left = 0;    // first column relative to the pen
    int top = 0;     // rows above the baseline
    std::vector<std::uint8_t> coverage;
    std::uint8_t at(int x, int y) const { return coverage[static_cast<std::size_t>(y) * width + x]; }
};

struct Entry {
    int x = 0;
    int y = 0;
    int width = 0;
};

FT_Face open_face(FT_Library library, const char* path) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, path, 0, &face) != 0) {
        throw std::runtime_error(std::string(path) + ": cannot open");
    }
    return face;
}

// Renders c with em_rows pixels to the em vertically and the screen's aspect times x_scale
// horizontally, unhinted, as 8-bit coverage; bold_x and bold_y thicken the strokes by that many
// pixels.
Glyph render(FT_Face face, char32_t c, double em_rows, double x_scale, double bold_x = 0.0, double bold_y = 0.0) {
    const FT_UInt index = FT_Get_Char_Index(face, c);
    if (index == 0) {
        throw std::runtime_error(std::string(face->family_name) + " has no glyph U+" +
                                 std::to_string(static_cast<unsigned>(c)));
    }
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em_rows * 64.0)), 72, 72);
    FT_Matrix squeeze{static_cast<FT_Fixed>(std::lround(65536.0 * x_scale / PIXEL_ASPECT)), 0, 0, 0x10000};
    FT_Set_Transform(face, &squeeze, nullptr);
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        FT_Outline_EmboldenXY(&face->glyph->outline, std::lround(bold_x * 64.0), std::lround(bold_y * 64.0)) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        throw std::runtime_error(std::string(face->family_name) + ": cannot render U+" +
                                 std::to_string(static_cast<unsigned>(c)));
    }
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    Glyph g;
    g.width = static_cast<int>(bitmap.width);
    g.height = static_cast<int>(bitmap.rows);
    g.left = face->glyph->bitmap_left;
    g.top = face->glyph->bitmap_top;
    g.coverage.resize(static_cast<std::size_t>(g.width) * g.height);
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            g.coverage[static_cast<std::size_t>(y) * g.width + x] = bitmap.buffer[y * bitmap.pitch + x];
        }
    }
    return g;
}

// Columns [first, last] holding a pixel at or above the threshold; first > last when empty.
std::pair<int, int> ink_columns(const Glyph& g, int threshold) {
    int first = g.width;
    int last = -1;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            if (g.at(x, y) >= threshold) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

std::pair<int, int> ink_rows(const Glyph& g, int threshold) {
    int first = g.height;
    int last = -1;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            if (g.at(x, y) >= threshold) {
                first = std::min(first, y);
                last = std::max(last, y);
            }
        }
    }
    return {first, last};
}

struct Font {
    std::array<Entry, CODE_COUNT> entries{};
    std::vector<std::uint8_t> sheet = std::vector<std::uint8_t>(SHEET_WIDTH * SHEET_HEIGHT, 0);

    void set_entry(int code, Entry e) { entries.at(code - FIRST_CODE) = e; }
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out;
        out.reserve(FONT_SIZE);
        for (const Entry& e : entries) {
            for (int v : {e.x, e.y, e.width}) {
                out.push_back(static_cast<std::uint8_t>(v & 0xFF));
                out.push_back(static_cast<std::uint8_t>(v >> 8));
            }
        }
        out.insert(out.end(), sheet.begin(), sheet.end());
        return out;
    }
};

// The gap between neighbouring glyph rectangles of a band: the widest that lets them all fit.
int band_gap(const std::vector<int>& widths, const char* band) {
    int sum = 0;
    for (int w : widths) sum += w;
    for (int gap = 3; gap >= 0; --gap) {
        if (sum + gap * static_cast<int>(widths.size() - 1) <= SHEET_WIDTH) return gap;
    }
    throw std::runtime_error(std::string("the ") + band + " band needs " + std::to_string(sum) +
                             " columns, the sheet has 320");
}

// ---- PageFont --------------------------------------------------------------------------------

constexpr int PAGE_ROWS = 55;
constexpr int PAGE_INK_ROWS = 54;  // the third band's 55th row lies below the sheet
constexpr std::uint8_t PAGE_FACE = 254;
constexpr std::uint8_t PAGE_BAND_LINE = 144;
constexpr int PAGE_UNDEFINED_WIDTH = 40;
constexpr int PAGE_SPACE_WIDTH = 5;
constexpr int PAGE_THRESHOLD = 128;

struct PageChar {
    char32_t unicode;
    std::vector<int> codes;
};

using Band = std::vector<PageChar>;

std::vector<Band> page_bands() {
    Band first;
    for (char c = 'A'; c <= 'Q'; ++c) first.push_back({static_cast<char32_t>(c), {c}});
    Band second;
    for (char c = 'R'; c <= 'Z'; ++c) second.push_back({static_cast<char32_t>(c), {c}});
    for (char c : std::string("!\"'*+,-./:?")) second.push_back({static_cast<char32_t>(c), {c}});
    Band third = {{U'(', {'('}}, {U')', {')'}}};
    for (char c = '0'; c <= '9'; ++c) third.push_back({static_cast<char32_t>(c), {c}});
    // Hungarian capitals where code page 437 has the nearest lower-case or accented letter.
    const Band accented = {
        {U'\u00C1', {0x8F}}, {U'\u00C9', {0x82, 0x90}}, {U'\u00CD', {0x8D}}, {U'\u00D3', {0xA2}}, {U'\u00D6', {0x99}},
        {U'\u0150', {0x93}}, {U'\u00DA', {0x97, 0xA3}}, {U'\u00DC', {0x9A}}, {U'\u0170', {0x96}},
    };
    third.insert(third.end(), accented.begin(), accented.end());
    return {first, second, third};
}

}  // namespace

std::vector<std::uint8_t> build_page_font(FT_Library library) {
    FT_Face face = open_face(library, PAGE_FONT_FILE);
    const std::vector<Band> bands = page_bands();

    // The largest size at which every glyph, accents and descenders included, fits the rows.
    double em = 64.0;
    int baseline = 0;
    for (;; em -= 0.25) {
        int top = 0;
        int bottom = 0;
        for (const Band& band : bands) {
            for (const PageChar& pc : band) {
                const Glyph g = render(face, pc.unicode, em, 1.0);
                const auto [first, last] = ink_rows(g, PAGE_THRESHOLD);
                if (first > last) continue;
                top = std::max(top, g.top - first);
                bottom = std::max(bottom, last - g.top + 1);
            }
        }
        if (top + bottom <= PAGE_INK_ROWS) {
            baseline = top;
            break;
        }
    }

    // A horizontal scale near the screen's aspect that gives "A" 17 and "B" 15 columns.
    auto ink_width = [&](char32_t c, double s) {
        const auto [first, last] = ink_columns(render(face, c, em, s), PAGE_THRESHOLD);
        return last - first + 1;
    };
    double scale = 0.0;
    for (int step = 0; step <= 150 && scale == 0.0; ++step) {
        for (double s : {1.0 + step * 0.002, 1.0 - step * 0.002}) {
            if (ink_width('A', s) == 17 && ink_width('B', s) == 15) {
                scale = s;
                break;
            }
        }
    }
    if (scale == 0.0) throw std::runtime_error("no horizontal scale gives A 17 and B 15 columns");

    Font font;
    for (int code = FIRST_CODE; code < FIRST_CODE + CODE_COUNT; ++code) {
        font.set_entry(code, {0, 0, PAGE_UNDEFINED_WIDTH});
    }
    font.set_entry(' ', {0, 0, PAGE_SPACE_WIDTH});
    const char* const band_names[] = {"first", "second", "third"};
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const int band_top = static_cast<int>(b) * (PAGE_ROWS + 1);
        std::vector<Glyph> glyphs;
        std::vector<int> widths;
        for (const PageChar& pc : bands[b]) {
            glyphs.push_back(render(face, pc.unicode, em, scale));
            const auto [first, last] = ink_columns(glyphs.back(), PAGE_THRESHOLD);
            widths.push_back(last - first + 1);
        }
        const int gap = band_gap(widths, band_names[b]);
        int x = 0;
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            const Glyph& g = glyphs[i];
            const int first_column = ink_columns(g, PAGE_THRESHOLD).first;
            for (int gy = 0; gy < g.height; ++gy) {
                const int row = baseline - g.top + gy;
                for (int k = 0; k < widths[i]; ++k) {
                    if (g.at(first_column + k, gy) < PAGE_THRESHOLD) continue;
                    if (row < 0 || row >= PAGE_INK_ROWS) throw std::runtime_error("glyph leaves its rows");
                    font.sheet[static_cast<std::size_t>(band_top + row) * SHEET_WIDTH + x + k] = PAGE_FACE;
                }
            }
            for (int code : bands[b][i].codes) font.set_entry(code, {x, band_top, widths[i]});
            x += widths[i] + gap;
        }
    }
    // Rule lines between the bands, below the rows any glyph draws.
    for (int row : {PAGE_ROWS, 2 * PAGE_ROWS + 1}) {
        std::fill_n(font.sheet.begin() + row * SHEET_WIDTH, SHEET_WIDTH, PAGE_BAND_LINE);
    }
    FT_Done_Face(face);
    return font.bytes();
}

std::vector<std::uint8_t> page_preview_palette() {
    std::vector<std::uint8_t> p(768, 0);
    auto set = [&](int i, int r, int g, int b) {
        p[i * 3] = static_cast<std::uint8_t>(r);
        p[i * 3 + 1] = static_cast<std::uint8_t>(g);
        p[i * 3 + 2] = static_cast<std::uint8_t>(b);
    };
    for (int i = 0; i < 256; ++i) set(i, 63, 0, 63);  // any stray value shows up
    set(0, 4, 6, 14);
    set(PAGE_FACE, 48, 48, 50);
    set(PAGE_BAND_LINE, 40, 12, 8);
    return p;
}

// ---- TitleFont -------------------------------------------------------------------------------

namespace {

constexpr int TITLE_ROWS = 40;
constexpr int TITLE_SECOND_BAND = 42;
constexpr int TITLE_MAX_WIDTH = 27;
constexpr int TITLE_CAP_TOP = 4;      // rows of black above the capitals
constexpr int TITLE_CAP_HEIGHT = 32;  // so the baseline is row 36
constexpr int OVERSAMPLE = 4;
constexpr double BEVEL_ROWS = 2.5;
// Squeezed to the screen's aspect, a bold face's upright strokes get thin: thicken them more.
constexpr double TITLE_BOLD_X = 1.4;
constexpr double TITLE_BOLD_Y = 1.0;

// Widths that the title layout needs: C+O+M+I+N+G = 112, S+O+O+N = 73, T+H+E = 57, and "END"
// from column 184 ending near 255. Every other letter takes its own ink plus a margin.
int fixed_title_width(char c) {
    switch (c) {
        case 'C':
            return 18;
        case 'O':
            return 18;
        case 'M':
            return 25;
        case 'I':
            return 10;
        case 'N':
            return 21;
        case 'G':
            return 20;
        case 'S':
            return 16;
        case 'T':
            return 17;
        case 'H':
            return 19;
        case 'E':
            return 21;
        case 'D':
            return 25;
        case '.':
            return 14;
        default:
            return 0;
    }
}

double smoothstep(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Chrome: a bright sky fading down to a sharp dark horizon just below the middle, then a warmer
// ground that brightens toward the foot of the letter. t runs 0 (cap top) to 1 (baseline).
double chrome(double t) {
    if (t < 0.52) return 1.0 - 0.50 * smoothstep(t / 0.52);
    return 0.22 + 0.58 * smoothstep((t - 0.52) / 0.48);
}

// One letter, lit as a bevelled chrome slab; returns width x 40 shade levels 0..1 (0 = black).
std::vector<double> shade_letter(const Glyph& hi, int width, int baseline_hi) {
    const int w = width * OVERSAMPLE;
    const int h = TITLE_ROWS * OVERSAMPLE;
    // Lay the glyph out on a canvas tall enough for any tail, then fold a tail that would leave
    // the last blank row into the rows left below the baseline (the face's "Q" reaches far down).
    const int last_row = (TITLE_ROWS - 1) * OVERSAMPLE - 1;
    const int glyph_bottom = baseline_hi - hi.top + hi.height - 1;
    const int tall = std::max(h, glyph_bottom + 1);
    std::vector<double> canvas(static_cast<std::size_t>(w) * tall, 0.0);
    const int offset_x = (w - hi.width) / 2;
    for (int y = 0; y < hi.height; ++y) {
        for (int x = 0; x < hi.width; ++x) {
            const int cx = offset_x + x;
            const int cy = baseline_hi - hi.top + y;
            if (cx < 0 || cx >= w || cy < 0) {
                if (hi.at(x, y) != 0) throw std::runtime_error("title glyph leaves its rectangle");
                continue;
            }
            canvas[static_cast<std::size_t>(cy) * w + cx] = hi.at(x, y) / 255.0;
        }
    }
    std::vector<double> cover(static_cast<std::size_t>(w) * h, 0.0);
    const bool fold = glyph_bottom > last_row;
    for (int y = 0; y < h; ++y) {
        int from = y;
        int to = y;
        if (fold && y >= baseline_hi) {
            if (y > last_row) continue;
            const double span = static_cast<double>(glyph_bottom + 1 - baseline_hi) / (last_row + 1 - baseline_hi);
            from = baseline_hi + static_cast<int>((y - baseline_hi) * span);
            to = std::max(from, baseline_hi + static_cast<int>((y + 1 - baseline_hi) * span) - 1);
        }
        for (int x = 0; x < w; ++x) {
            double most = 0.0;  // the strongest row keeps a thin stroke whole
            for (int r = from; r <= to; ++r) most = std::max(most, canvas[static_cast<std::size_t>(r) * w + x]);
            cover[static_cast<std::size_t>(y) * w + x] = most;
        }
    }
    // Distance from each inside pixel to the outside, in rows (columns count 5/3 of a row).
    const double inf = 1e9;
    const double dx = PIXEL_ASPECT;
    const double dd = std::sqrt(dx * dx + 1.0);
    std::vector<double> dist(cover.size());
    for (std::size_t i = 0; i < cover.size(); ++i) dist[i] = cover[i] >= 0.5 ? inf : 0.0;
    auto d = [&](int x, int y) -> double& { return dist[static_cast<std::size_t>(y) * w + x]; };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double& v = d(x, y);
            if (v == 0.0) continue;
            if (x > 0) v = std::min(v, d(x - 1, y) + dx);
            if (y > 0) v = std::min(v, d(x, y - 1) + 1.0);
            if (x > 0 && y > 0) v = std::min(v, d(x - 1, y - 1) + dd);
            if (x + 1 < w && y > 0) v = std::min(v, d(x + 1, y - 1) + dd);
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        for (int x = w - 1; x >= 0; --x) {
            double& v = d(x, y);
            if (v == 0.0) continue;
            if (x + 1 < w) v = std::min(v, d(x + 1, y) + dx);
            if (y + 1 < h) v = std::min(v, d(x, y + 1) + 1.0);
            if (x + 1 < w && y + 1 < h) v = std::min(v, d(x + 1, y + 1) + dd);
            if (x > 0 && y + 1 < h) v = std::min(v, d(x - 1, y + 1) + dd);
        }
    }
    const double bevel = BEVEL_ROWS * OVERSAMPLE;
    std::vector<double> height(cover.size());
    for (std::size_t i = 0; i < cover.size(); ++i) height[i] = smoothstep(std::min(dist[i], inf) / bevel);
    auto hv = [&](int x, int y) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return height[static_cast<std::size_t>(y) * w + x];
    };
    // Light from the upper left, in front of the screen.
    const double lx = -0.55, ly = -0.70, lz = 0.45;
    const double ll = std::sqrt(lx * lx + ly * ly + lz * lz);
    const double flat = lz / ll;
    const double cap_top = TITLE_CAP_TOP * OVERSAMPLE;
    const double cap_height = TITLE_CAP_HEIGHT * OVERSAMPLE;

    std::vector<double> out(static_cast<std::size_t>(width) * TITLE_ROWS, 0.0);
    for (int y = 0; y < TITLE_ROWS; ++y) {
        for (int x = 0; x < width; ++x) {
            double sum = 0.0;
            double covered = 0.0;
            for (int sy = 0; sy < OVERSAMPLE; ++sy) {
                for (int sx = 0; sx < OVERSAMPLE; ++sx) {
                    const int px = x * OVERSAMPLE + sx;
                    const int py = y * OVERSAMPLE + sy;
                    const double a = cover[static_cast<std::size_t>(py) * w + px];
                    if (a == 0.0) continue;
                    const double gx = (hv(px + 1, py) - hv(px - 1, py)) / (2.0 * dx) * bevel;
                    const double gy = (hv(px, py + 1) - hv(px, py - 1)) / 2.0 * bevel;
                    const double nl = std::sqrt(gx * gx + gy * gy + 1.0);
                    const double lambert = std::max(0.0, (-gx * lx - gy * ly + lz) / (nl * ll));
                    // Half-vector toward a viewer straight in front.
                    const double hx = lx / ll, hy = ly / ll, hz = lz / ll + 1.0;
                    const double hl = std::sqrt(hx * hx + hy * hy + hz * hz);
                    const double specular = std::pow(std::max(0.0, (-gx * hx - gy * hy + hz) / (nl * hl)), 24.0);
                    const double t = std::clamp((py - cap_top) / cap_height, 0.0, 1.0);
                    const double tone = chrome(t) * (0.30 + 0.70 * lambert / flat) + 0.45 * specular;
                    sum += a * std::clamp(tone, 0.0, 1.0);
                    covered += a;
                }
            }
            const double n = OVERSAMPLE * OVERSAMPLE;
            // Pixels barely touched by the outline stay black; edges darken with their coverage.
            out[static_cast<std::size_t>(y) * width + x] = covered / n < 0.2 ? 0.0 : sum / n;
        }
    }
    return out;
}

// A shade level 0..1 to a title palette index: 0 for black, else the nearest ramp entry.
std::uint8_t title_index(double level) {
    const double six_bit = level * 63.0;
    if (six_bit < title_shades::LEVELS[0] * 0.5) return 0;
    int best = 0;
    for (int k = 1; k < title_shades::COUNT; ++k) {
        if (std::abs(title_shades::LEVELS[k] - six_bit) < std::abs(title_shades::LEVELS[best] - six_bit)) best = k;
    }
    return static_cast<std::uint8_t>(title_shades::FIRST + best);
}

}  // namespace

std::vector<std::uint8_t> build_title_font(FT_Library library) {
    FT_Face face = open_face(library, TITLE_FONT_FILE);
    const Glyph probe = render(face, 'H', 100.0, 1.0);
    const auto [h_first, h_last] = ink_rows(probe, 128);
    const double em = 100.0 * TITLE_CAP_HEIGHT / (h_last - h_first + 1);
    const int baseline = TITLE_CAP_TOP + TITLE_CAP_HEIGHT;

    Font font;  // every entry (0, 0, 0) but the letters and the full stop
    const std::string bands[2] = {"ABCDEFGHIJKLMNOPQ", "RSTUVWXYZ."};
    for (int b = 0; b < 2; ++b) {
        const int band_top = b == 0 ? 0 : TITLE_SECOND_BAND;
        struct Cut {
            char c;
            int width;
            std::vector<double> shades;
            int ink_first;
            int ink_last;
        };
        std::vector<Cut> cuts;
        for (char c : bands[b]) {
            const Glyph natural = render(face, static_cast<char32_t>(c), em, 1.0, TITLE_BOLD_X, TITLE_BOLD_Y);
            const auto [f, l] = ink_columns(natural, 128);
            const int natural_ink = l - f + 1;
            int width = fixed_title_width(c);
            if (width == 0) width = std::min(TITLE_MAX_WIDTH, natural_ink + 2);
            // Letters whose layout width differs from their own take part of the difference in
            // their shape and the rest in their margins, so neither looks forced.
            double ink = natural_ink + 0.6 * (width - 3 - natural_ink);
            ink = std::min(ink, width - 2.0);
            // The full stop stays square whatever room it is given.
            const double scale = c == '.' ? 1.0 : ink / natural_ink;
            const Glyph hi = render(face, static_cast<char32_t>(c), em * OVERSAMPLE, scale, TITLE_BOLD_X * OVERSAMPLE,
                                    TITLE_BOLD_Y * OVERSAMPLE);
            Cut cut{c, width, shade_letter(hi, width, baseline * OVERSAMPLE), width, -1};
            for (int y = 0; y < TITLE_ROWS; ++y) {
                for (int x = 0; x < width; ++x) {
                    if (title_index(cut.shades[static_cast<std::size_t>(y) * width + x]) == 0) continue;
                    if (y == 0 || y == TITLE_ROWS - 1)
                        throw std::runtime_error("title letter touches its top or bottom row");
                    cut.ink_first = std::min(cut.ink_first, x);
                    cut.ink_last = std::max(cut.ink_last, x);
                }
            }
            cuts.push_back(std::move(cut));
        }
        // Neighbouring rectangles may share blank columns: a letter's rectangle is drawn whole,
        // so only columns that are black in both may overlap.
        int x = 0;
        int previous_end = 0;      // one past the previous rectangle
        int previous_ink_end = 0;  // one past the previous letter's last lit column
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            const Cut& cut = cuts[i];
            if (i > 0) x = std::max(previous_ink_end, previous_end - cut.ink_first);
            if (x + cut.width > SHEET_WIDTH)
                throw std::runtime_error(std::string("title band wider than the sheet at ") + cut.c);
            for (int y = 0; y < TITLE_ROWS; ++y) {
                for (int k = 0; k < cut.width; ++k) {
                    const std::uint8_t v = title_index(cut.shades[static_cast<std::size_t>(y) * cut.width + k]);
                    if (v != 0) font.sheet[static_cast<std::size_t>(band_top + y) * SHEET_WIDTH + x + k] = v;
                }
            }
            font.set_entry(static_cast<unsigned char>(cut.c), {x, band_top, cut.width});
            previous_end = x + cut.width;
            previous_ink_end = x + cut.ink_last + 1;
        }
    }
    std::array<bool, 256> used{};
    for (std::uint8_t v : font.sheet) used[v] = true;
    for (int k = 0; k < title_shades::COUNT; ++k) {
        if (!used[title_shades::FIRST + k]) {
            throw std::runtime_error("title shade " + std::to_string(title_shades::FIRST + k) + " is never used");
        }
    }
    FT_Done_Face(face);
    return font.bytes();
}

std::vector<std::uint8_t> title_preview_palette() {
    std::vector<std::uint8_t> p(768, 0);
    for (int i = 0; i < 256; ++i) {
        p[i * 3] = 63;
        p[i * 3 + 2] = 63;  // any stray value shows up
    }
    p[0] = p[1] = p[2] = 0;
    for (int k = 0; k < title_shades::COUNT; ++k) {
        const int i = title_shades::FIRST + k;
        p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = title_shades::LEVELS[k];
    }
    return p;
}

void preview_sheet(const std::vector<std::uint8_t>& font, const std::vector<std::uint8_t>& palette,
                   const std::string& path) {
    const int sx = 5;
    const int sy = 3;
    Image image = indexed_image(font.data() + TABLE_SIZE, SHEET_WIDTH, SHEET_HEIGHT, palette.data(), sx, sy);
    // Outline every glyph rectangle that has a width and is not the undefined (0, 0, 40).
    const bool page = palette[254 * 3] == 48;
    const int glyph_rows = page ? 55 : 40;
    for (int i = 0; i < CODE_COUNT; ++i) {
        const int x = font[i * 6] | font[i * 6 + 1] << 8;
        const int y = font[i * 6 + 2] | font[i * 6 + 3] << 8;
        const int w = font[i * 6 + 4] | font[i * 6 + 5] << 8;
        if (w == 0 || i == 0 || (x == 0 && y == 0 && w == 40 && page)) continue;
        for (int yy = y * sy; yy < std::min((y + glyph_rows) * sy, image.height); ++yy) {
            image.set(x * sx, yy, 200, 160, 0);
            image.set((x + w) * sx - 1, yy, 200, 160, 0);
        }
    }
    write_png(path, image);
}

}  // namespace fonts
