// The VGA adapter: four 64 KB planes, the sequencer, CRTC and DAC registers the program uses,
// Input Status 1 with its retrace bit, BIOS modes 13h and 03h, and the scan-out of one frame at
// the start of every vertical retrace.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "machine/internal.h"

namespace machine {
namespace {

constexpr std::uint8_t CONSOLE_FONT[256 * 16] = {
#include "machine/console_font.inc"
};

constexpr u64 RETRACE_START_DOT = (LINES_PER_FRAME - RETRACE_LINES) * DOTS_PER_LINE;

// Sequencer registers.
constexpr u8 SEQ_MAP_MASK = 0x02;
constexpr u8 SEQ_MEMORY_MODE = 0x04;
constexpr u8 MEMORY_MODE_CHAIN4 = 0x08;
// CRTC registers.
constexpr u8 CRTC_START_HIGH = 0x0C;
constexpr u8 CRTC_START_LOW = 0x0D;
constexpr u8 CRTC_MAX_SCAN_LINE = 0x09;
constexpr u8 CRTC_UNDERLINE = 0x14;
constexpr u8 CRTC_MODE_CONTROL = 0x17;

// Text attribute colours 0..15 go through the attribute controller's mode-3 palette to these DAC
// entries, which the mode set fills with the 64 EGA colours.
constexpr u8 TEXT_ATTRIBUTE_TO_DAC[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                          0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
constexpr int TEXT_COLUMNS = 80;
constexpr int TEXT_ROWS = 25;

// Everything besides memory, text cells and DAC that a frame's scan-out reads or reports.
struct Layout {
    bool text_mode = false;
    u16 start_address = 0;
    u8 max_scan_line = 0;
    bool chained = false;
    bool cursor_on = false;
    u16 cursor_shape = 0;
    int cursor_row = 0;
    int cursor_column = 0;
    bool operator==(const Layout&) const = default;
};

struct Vga {
    // The four planes side by side: plane p's byte at address a is memory[a * 4 + p]. A row of
    // the picture is then a plain copy (pixel 4a + p), a chained address is the index itself, and
    // a write reaches all the planes it selects as one word.
    alignas(4) std::array<u8, 4 * 0x10000> memory{};
    std::array<u8, 8> sequencer{};
    std::array<u8, 32> crtc{};
    u8 sequencer_index = 0;
    u8 crtc_index = 0;
    std::array<u8, 768> dac{};
    u8 dac_write_index = 0;
    u8 dac_component = 0;
    bool text_mode = true;
    // Text mode: the cells at B800h, the cursor position and shape.
    std::array<u16, TEXT_COLUMNS * TEXT_ROWS> cells{};
    int cursor_column = 0;
    int cursor_row = 0;
    u16 cursor_shape = 0x0607;
    u64 next_frame = 0;  // number of the next retrace to begin
    // In ticks, kept with next_frame so that the clock and Input Status 1 need no division: the
    // start of that retrace, and the end of the one before it (the start of its frame).
    u64 next_retrace_start = 0;
    u64 last_retrace_end = 0;
    std::array<u8, 640 * 400> image{};
    // What the last scan-out drew from: it is drawn again only when any of it has changed.
    bool image_valid = false;       // image holds the last frame handed to a host
    bool pixels_changed = true;     // a text cell or the mode took a new value since (display memory: `dirty`)
    bool dac_changed = true;        // and the DAC
    Layout drawn_layout;            // the registers it was drawn from
    // The 16-byte blocks of plane addresses written with new values since: a row of the picture
    // is drawn again only when a block it shows has changed. A write marks its block where it
    // would otherwise mark the whole picture changed, at no cost more.
    std::array<bool, 0x10000 / 16> dirty{};
    std::array<bool, 400> row_changed{};  // each row of the frame handed over last, against the one before
};

Vga vga;

u64 tick_of_dot(u64 dot) { return (dot * PIT_HZ + DOT_HZ - 1) / DOT_HZ; }
u64 dot_of_tick(u64 tick) { return tick * DOT_HZ / PIT_HZ; }

void schedule_frame(u64 number) {
    vga.next_frame = number;
    vga.next_retrace_start = tick_of_dot(number * DOTS_PER_FRAME + RETRACE_START_DOT);
    vga.last_retrace_end = tick_of_dot(number * DOTS_PER_FRAME);
    reschedule();
}

void set_if_changed(bool& changed, u8& slot, u8 value) {
    changed |= slot != value;
    slot = value;
}

void write_dac_data(u8 value) {
    set_if_changed(vga.dac_changed, vga.dac[vga.dac_write_index * 3 + vga.dac_component], value & 0x3F);
    if (++vga.dac_component == 3) {
        vga.dac_component = 0;
        ++vga.dac_write_index;
    }
}

constexpr u32 DIRTY_BLOCK_BITS = 4;  // 16 bytes

// For each map mask, the bytes of a word of the planes side by side that a write reaches (in
// memory order, whichever the host's byte order).
const std::array<u32, 16> MAP_MASK_LANES = [] {
    std::array<u32, 16> lanes{};
    for (int mask = 0; mask < 16; ++mask) {
        u8 bytes[4];
        for (int plane = 0; plane < 4; ++plane) bytes[plane] = (mask >> plane & 1) ? 0xFF : 0x00;
        std::memcpy(&lanes[mask], bytes, 4);
    }
    return lanes;
}();

constexpr u32 ROW_BYTES = 80;  // of each plane for a row of the picture

// Whether any of the row's plane bytes from `address` on (wrapping at 64 KB) was written since:
// the five or six blocks it touches, read at once where they do not wrap.
bool row_dirty(u32 address) {
    const u32 first = address >> DIRTY_BLOCK_BITS;
    const u32 last = (address + ROW_BYTES - 1) >> DIRTY_BLOCK_BITS;
    if (last < vga.dirty.size()) {
        static_assert(ROW_BYTES >> DIRTY_BLOCK_BITS == 5);
        u32 four;
        std::memcpy(&four, &vga.dirty[first], 4);
        return (four | vga.dirty[first + 4] | vga.dirty[last]) != 0;
    }
    bool any = false;
    for (u32 block = first; block <= last; ++block) any |= vga.dirty[block % vga.dirty.size()];
    return any;
}

bool any_dirty() {
    u64 any = 0;
    // Through a pointer, each of its words at a constant distance from it: a browser's engine
    // then reads each with one instruction, where from the index it works out every address.
    for (const bool* at = vga.dirty.data(); at != vga.dirty.data() + vga.dirty.size(); at += 8) {
        u64 eight;
        std::memcpy(&eight, at, 8);
        any |= eight;
    }
    return any != 0;
}

u16 start_address() { return static_cast<u16>(vga.crtc[CRTC_START_HIGH] << 8 | vga.crtc[CRTC_START_LOW]); }

void load_ega_colours() {
    vga.dac.fill(0);
    for (int i = 0; i < 64; ++i) {
        // rgbRGB: the primary bits give 2/3 of full scale, the secondary bits 1/3.
        const u8 r = static_cast<u8>(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
        const u8 g = static_cast<u8>(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
        const u8 b = static_cast<u8>((i & 1) * 42 + ((i >> 3) & 1) * 21);
        vga.dac[i * 3] = r;
        vga.dac[i * 3 + 1] = g;
        vga.dac[i * 3 + 2] = b;
    }
}

void load_default_256_colours() {
    // The sixteen CGA colours, a grey ramp, then a colour wheel: what the BIOS leaves in the DAC.
    for (int i = 0; i < 16; ++i) {
        const int ega = (i & 7) | ((i & 8) ? 0x38 : 0);
        const int rgb = ega == 6 ? 0x14 : ega;
        vga.dac[i * 3] = static_cast<u8>(((rgb >> 2) & 1) * 42 + ((rgb >> 5) & 1) * 21);
        vga.dac[i * 3 + 1] = static_cast<u8>(((rgb >> 1) & 1) * 42 + ((rgb >> 4) & 1) * 21);
        vga.dac[i * 3 + 2] = static_cast<u8>((rgb & 1) * 42 + ((rgb >> 3) & 1) * 21);
    }
    for (int i = 16; i < 32; ++i) {
        const u8 grey = static_cast<u8>((i - 16) * 63 / 15);
        vga.dac[i * 3] = vga.dac[i * 3 + 1] = vga.dac[i * 3 + 2] = grey;
    }
    for (int i = 32; i < 256; ++i) {
        const int hue = (i - 32) % 24;
        const int band = (i - 32) / 24;
        const int level = 63 - band * 6;
        const int up = level * (hue % 8) / 8;
        const int down = level - up;
        int r = 0, g = 0, b = 0;
        if (hue < 8) { r = level; g = up; b = 0; }
        else if (hue < 16) { r = down; g = level; b = up; }
        else { r = up; g = down; b = level; }
        vga.dac[i * 3] = static_cast<u8>(std::max(r, 0));
        vga.dac[i * 3 + 1] = static_cast<u8>(std::max(g, 0));
        vga.dac[i * 3 + 2] = static_cast<u8>(std::max(b, 0));
    }
}

bool cursor_visible(u64 frame) {
    const int start_line = (vga.cursor_shape >> 8) & 0x1F;
    const int end_line = vga.cursor_shape & 0x1F;
    return !(vga.cursor_shape & 0x2000) && start_line <= end_line && (frame / 16) % 2 == 0;
}

Layout layout_of(u64 frame) {
    Layout l;
    l.text_mode = vga.text_mode;
    l.start_address = start_address();
    if (vga.text_mode) {
        l.cursor_on = cursor_visible(frame);
        if (l.cursor_on) {
            l.cursor_shape = vga.cursor_shape;
            l.cursor_row = vga.cursor_row;
            l.cursor_column = vga.cursor_column;
        }
    } else {
        l.max_scan_line = vga.crtc[CRTC_MAX_SCAN_LINE] & 0x1F;
        l.chained = vga.sequencer[SEQ_MEMORY_MODE] & MEMORY_MODE_CHAIN4;
    }
    return l;
}

// One row of the picture: pixel x of a row comes from plane x % 4 at the row's address plus
// x / 4, chained or not (the chained address is four times the unchained one), which is where the
// planes side by side hold it.
void scan_out_row(u8* out, u32 address) {
    if (address + ROW_BYTES <= 0x10000) {
        std::memcpy(out, &vga.memory[address * 4], ROW_BYTES * 4);
        return;
    }
    const u32 before_end = 0x10000 - address;  // the row runs past the end of the planes
    std::memcpy(out, &vga.memory[address * 4], before_end * 4);
    std::memcpy(out + before_end * 4, &vga.memory[0], (ROW_BYTES - before_end) * 4);
}

// With `every_row` the whole picture, else the rows whose plane bytes were written since the last.
void scan_out_graphics(bool every_row) {
    const u32 repeat = (vga.crtc[CRTC_MAX_SCAN_LINE] & 0x1F) + 1u;
    u32 address = start_address();
    u32 shown_again = 0;  // rows still to come that repeat the last one scanned
    bool changed = false;
    for (u32 y = 0; y < 400; ++y) {
        u8* const out = &vga.image[y * 320];
        if (shown_again == 0) {
            changed = every_row || row_dirty(address);
            if (changed) scan_out_row(out, address);
            address = (address + ROW_BYTES) & 0xFFFF;
            shown_again = repeat;
        } else if (changed) {  // a doubled row shows the one above again
            std::memcpy(out, out - 320, 320);
        }
        --shown_again;
        vga.row_changed[y] = changed;
    }
}

// A glyph line's eight pixels at once: for each byte of font bits, 0xFF where its pixel shows
// the foreground, in the order of the pixels in memory.
constexpr u64 ALL_BYTES = 0x0101010101010101;
struct GlyphMasks {
    u64 of[256];
};
const GlyphMasks GLYPH_MASKS = [] {
    GlyphMasks m{};
    for (int bits = 0; bits < 256; ++bits) {
        u8 pixels[8];
        for (int bit = 0; bit < 8; ++bit) pixels[bit] = (bits & (0x80 >> bit)) ? 0xFF : 0x00;
        std::memcpy(&m.of[bits], pixels, 8);
    }
    return m;
}();

void scan_out_text(u64 frame) {
    const int start_line = (vga.cursor_shape >> 8) & 0x1F;
    const int end_line = vga.cursor_shape & 0x1F;
    const bool cursor_on = cursor_visible(frame);
    for (int row = 0; row < TEXT_ROWS; ++row) {
        for (int column = 0; column < TEXT_COLUMNS; ++column) {
            const u16 cell = vga.cells[row * TEXT_COLUMNS + column];
            const u8* glyph = &CONSOLE_FONT[(cell & 0xFF) * 16];
            const u8 foreground = TEXT_ATTRIBUTE_TO_DAC[(cell >> 8) & 0x0F];
            const u8 background = TEXT_ATTRIBUTE_TO_DAC[(cell >> 12) & 0x07];
            const bool cursor_here = cursor_on && row == vga.cursor_row && column == vga.cursor_column;
            const u64 ink = foreground * ALL_BYTES, paper = background * ALL_BYTES;
            for (int line = 0; line < 16; ++line) {
                u8 bits = glyph[line];
                if (cursor_here && line >= start_line && line <= end_line) bits = 0xFF;
                const u64 mask = GLYPH_MASKS.of[bits];
                const u64 eight = (ink & mask) | (paper & ~mask);
                std::memcpy(&vga.image[static_cast<std::size_t>(row * 16 + line) * 640 + column * 8], &eight, 8);
            }
        }
    }
}

void scroll_up() {
    std::memmove(&vga.cells[0], &vga.cells[TEXT_COLUMNS], sizeof(u16) * TEXT_COLUMNS * (TEXT_ROWS - 1));
    std::fill(vga.cells.end() - TEXT_COLUMNS, vga.cells.end(), u16{0x0720});
    vga.pixels_changed = true;
}

}  // namespace

void vga_reset() {
    vga = Vga{};
    schedule_frame(0);
    vga_set_mode(0x03);
}

// The registers the program uses; the adapter's other ports read 0xFF and ignore writes.
u8 vga_port_read(u16 port) {
    switch (port) {
        case 0x3C4: return vga.sequencer_index;
        case 0x3C5: return vga.sequencer[vga.sequencer_index & 7];
        case 0x3C8: return vga.dac_write_index;
        case 0x3D4: return vga.crtc_index;
        case 0x3D5: return vga.crtc[vga.crtc_index & 31];
        // Bit 3 vertical retrace, bit 0 display disabled. The retrace before next_frame has begun
        // (the clock fired it), so the present is in it until that retrace ends.
        case 0x3DA: return now() < vga.last_retrace_end ? 0x09 : 0x00;
        default: return 0xFF;
    }
}

void vga_port_write(u16 port, u8 value) {
    switch (port) {
        case 0x3C4: vga.sequencer_index = value; break;
        case 0x3C5: vga.sequencer[vga.sequencer_index & 7] = value; break;
        case 0x3C8:
            vga.dac_write_index = value;
            vga.dac_component = 0;
            break;
        case 0x3C9: write_dac_data(value); break;
        case 0x3D4: vga.crtc_index = value; break;
        case 0x3D5: vga.crtc[vga.crtc_index & 31] = value; break;
        default: break;
    }
}

void vga_set_mode(u8 mode) {
    vga.pixels_changed = vga.dac_changed = true;
    vga.memory.fill(0);
    vga.dirty.fill(true);
    vga.sequencer_index = 0;
    vga.crtc_index = 0;
    vga.sequencer[SEQ_MAP_MASK] = 0x0F;
    vga.crtc[CRTC_START_HIGH] = 0;
    vga.crtc[CRTC_START_LOW] = 0;
    vga.crtc[CRTC_MODE_CONTROL] = 0xA3;
    vga.dac_write_index = 0;
    vga.dac_component = 0;
    if (mode == 0x13) {
        vga.text_mode = false;
        vga.sequencer[SEQ_MEMORY_MODE] = 0x0E;
        vga.crtc[CRTC_MAX_SCAN_LINE] = 0x41;
        vga.crtc[CRTC_UNDERLINE] = 0x40;
        load_default_256_colours();
    } else {
        vga.text_mode = true;
        vga.sequencer[SEQ_MEMORY_MODE] = 0x02;
        vga.crtc[CRTC_MAX_SCAN_LINE] = 0x4F;
        vga.crtc[CRTC_UNDERLINE] = 0x1F;
        vga.cells.fill(0x0720);
        vga.cursor_column = 0;
        vga.cursor_row = 0;
        vga.cursor_shape = 0x0607;
        load_ega_colours();
    }
}

u64 vga_next_retrace_start() { return vga.next_retrace_start; }

u64 vga_next_edge() { return now() < vga.last_retrace_end ? vga.last_retrace_end : vga.next_retrace_start; }

bool vga_in_retrace(u64 time) { return dot_of_tick(time) % DOTS_PER_FRAME >= RETRACE_START_DOT; }

void vga_fire(u64) {
    const u64 number = vga.next_frame;
    schedule_frame(number + 1);
    audio_flush();
    const Hooks& h = hooks();
    if (!h.frame) {  // the picture is only drawn for a host that takes it
        vga.image_valid = false;
        return;
    }
    const Layout layout = layout_of(number);
    // A palette fade changes the DAC alone: the picture drawn last is still the picture.
    const bool same_layout = vga.image_valid && layout == vga.drawn_layout;
    const bool same_pixels = same_layout && !vga.pixels_changed && !any_dirty();
    const bool same_dac = vga.image_valid && !vga.dac_changed;
    const bool unchanged = same_pixels && same_dac;
    if (same_pixels) {
        vga.row_changed.fill(false);
    } else if (vga.text_mode) {
        scan_out_text(number);
        vga.row_changed.fill(true);
    } else {
        scan_out_graphics(!same_layout);
    }
    if (!same_pixels) vga.dirty.fill(false);
    vga.image_valid = true;
    vga.drawn_layout = layout;
    vga.pixels_changed = vga.dac_changed = false;
    const Frame frame{number, vga.text_mode, start_address(), static_cast<u16>(vga.text_mode ? 640 : 320), 400,
                      vga.image.data(), vga.dac.data(), unchanged, same_pixels, same_dac, vga.row_changed.data()};
    h.frame(h.context, frame);
}

u64 frame_count() { return vga.next_frame; }

void vga_write_memory(u16 offset, u8 value) {
    if (vga.text_mode) return;
    if (vga.sequencer[SEQ_MEMORY_MODE] & MEMORY_MODE_CHAIN4) {
        set_if_changed(vga.dirty[offset >> 2 >> DIRTY_BLOCK_BITS], vga.memory[offset], value);
        return;
    }
    u8* at = &vga.memory[offset * 4u];
    u32 old;
    std::memcpy(&old, at, 4);
    // The bits that change: in the lanes the map mask selects, where the value differs.
    const u32 flips = (old ^ value * 0x01010101u) & MAP_MASK_LANES[vga.sequencer[SEQ_MAP_MASK] & 0x0F];
    vga.dirty[offset >> DIRTY_BLOCK_BITS] |= flips != 0;
    const u32 next = old ^ flips;
    std::memcpy(at, &next, 4);
}

u8 vga_plane_byte(int plane, u16 offset) { return vga.memory[offset * 4u + (plane & 3)]; }
const u8* vga_dac() { return vga.dac.data(); }

void text_teletype(u8 character) {
    switch (character) {
        case 0x07: return;  // the bell rings nothing here
        case 0x08:
            if (vga.cursor_column > 0) --vga.cursor_column;
            return;
        case 0x0A: ++vga.cursor_row; break;
        case 0x0D: vga.cursor_column = 0; return;
        default: {
            u16& cell = vga.cells[vga.cursor_row * TEXT_COLUMNS + vga.cursor_column];
            cell = static_cast<u16>((cell & 0xFF00) | character);
            vga.pixels_changed = true;
            if (++vga.cursor_column == TEXT_COLUMNS) {
                vga.cursor_column = 0;
                ++vga.cursor_row;
            }
        }
    }
    if (vga.cursor_row == TEXT_ROWS) {
        scroll_up();
        vga.cursor_row = TEXT_ROWS - 1;
    }
}

void text_set_cursor_shape(u16 cx) { vga.cursor_shape = cx; }
u16 text_cell(int column, int row) { return vga.cells[row * TEXT_COLUMNS + column]; }
int text_cursor_column() { return vga.cursor_column; }
int text_cursor_row() { return vga.cursor_row; }

}  // namespace machine
