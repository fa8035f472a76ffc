/*
 * Drives the VGA as an unchained surface: four neighbouring pixels share one offset, and the map
 * mask decides which planes a write reaches. set_display_mode sets up that layout, so it comes
 * before any drawing. The map mask is state shared through the card: each drawing routine here
 * sets it for itself and leaves it changed.
 */
#include "display/surface.h"

#include "platform/platform.h"

namespace display {

namespace {

constexpr u8 BIOS_MODE_320X200X256 = 0x13;
constexpr u8 MAX_SCAN_LINE_SINGLE = 0x00;     // every pixel row shown once: 400 rows
constexpr u8 MEMORY_MODE_UNCHAINED = 0x06;    // chain-4 off, odd/even off, extended memory on
constexpr u8 MODE_CONTROL_BYTE = 0xE3;        // byte addressing
constexpr u8 UNDERLINE_DWORD_OFF = 0x00;      // double-word addressing off
constexpr u16 CLEAR_BYTES = 64'000;
constexpr u32 HALF_BYTES = 64'000;
constexpr u16 HALF_PLANE_BYTES = 16'000;

}  // namespace

void write_register(u16 index_port, u8 index, u8 value) {
    // The word write reaches the index port and the data port after it in one go: map mask 0x0F
    // goes out as 0x0F02.
    platform::port_out16(index_port, static_cast<u16>(index | (value << 8)));
}

void set_map_mask(u8 planes) { write_register(SEQUENCER_INDEX, SEQ_MAP_MASK, planes); }

void set_display_mode() {
    platform::bios_set_mode(BIOS_MODE_320X200X256);
    write_register(CRTC_INDEX, CRTC_MAX_SCAN_LINE, MAX_SCAN_LINE_SINGLE);
    write_register(SEQUENCER_INDEX, SEQ_MEMORY_MODE, MEMORY_MODE_UNCHAINED);
    write_register(CRTC_INDEX, CRTC_MODE_CONTROL, MODE_CONTROL_BYTE);
    write_register(CRTC_INDEX, CRTC_UNDERLINE_LOCATION, UNDERLINE_DWORD_OFF);
    clear_display();
}

void clear_display() {
    // With all four planes enabled each byte clears four pixels, so 64,000 offsets cover 800 rows,
    // two screens.
    set_map_mask(0x0F);
    for (u32 offset = 0; offset < CLEAR_BYTES; ++offset) platform::video_write8(static_cast<u16>(offset), 0);
}

void upload_picture(const u8* picture) {
    for (u32 half = 0; half < 2; ++half) {
        // The second half starts 64,000 bytes into the picture and at offset 16,000 of every
        // plane, which is row 200.
        const u8* source = picture + half * HALF_BYTES;
        const u16 base = static_cast<u16>(half * HALF_PLANE_BYTES);
        for (u8 plane = 0; plane < 4; ++plane) {
            set_map_mask(static_cast<u8>(1 << plane));
            for (u16 i = 0; i < HALF_PLANE_BYTES; ++i)
                platform::video_write8(static_cast<u16>(base + i), source[4 * i + plane]);
        }
    }
}

void write_display_row(u16 row, const u8* pixels) {
    const u16 base = static_cast<u16>(row * PLANE_ROW_BYTES);
    for (u16 column = 0; column < PLANE_ROW_BYTES; ++column, pixels += 4) {
#pragma GCC unroll 4  // each plane's map mask a constant
        for (u8 plane = 0; plane < 4; ++plane) {  // pixel 4 * column + plane
            set_map_mask(static_cast<u8>(1 << plane));
            platform::video_write8(static_cast<u16>(base + column), pixels[plane]);
        }
    }
}

void set_display_start(u16 position) {
    // The position counts sixteenths of a row and the fraction is dropped: 40 gives row 2, address
    // 160.
    const u16 address = static_cast<u16>((position / 16) * PLANE_ROW_BYTES);
    write_register(CRTC_INDEX, CRTC_START_LOW, static_cast<u8>(address));
    write_register(CRTC_INDEX, CRTC_START_HIGH, static_cast<u8>(address >> 8));
}

void wait_retrace() {
    // Waits for the retrace bit to be set and then to clear, so the call returns as a retrace
    // ends. A call made during a retrace returns at the end of that one.
    platform::port_poll8(INPUT_STATUS_1, RETRACE_BIT, RETRACE_BIT);
    platform::port_poll8(INPUT_STATUS_1, RETRACE_BIT, 0);
}

void wait_frames(u16 n) {
    for (u16 i = 0; i < n; ++i) wait_retrace();
}

}  // namespace display
