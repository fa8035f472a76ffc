// The 320 x 400 256-colour unchained VGA surface, and the retrace wait that is the program's clock.
#pragma once

#include <cstdint>

namespace display {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

inline constexpr u16 SCREEN_WIDTH = 320;
inline constexpr u16 SCREEN_ROWS = 400;
inline constexpr u16 PLANE_ROW_BYTES = 80;

// VGA ports and register indices.
inline constexpr u16 SEQUENCER_INDEX = 0x3C4;
inline constexpr u16 CRTC_INDEX = 0x3D4;
inline constexpr u16 INPUT_STATUS_1 = 0x3DA;
inline constexpr u8 RETRACE_BIT = 0x08;
inline constexpr u8 SEQ_MAP_MASK = 0x02;
inline constexpr u8 SEQ_MEMORY_MODE = 0x04;
inline constexpr u8 CRTC_MAX_SCAN_LINE = 0x09;
inline constexpr u8 CRTC_START_HIGH = 0x0C;
inline constexpr u8 CRTC_START_LOW = 0x0D;
inline constexpr u8 CRTC_UNDERLINE_LOCATION = 0x14;
inline constexpr u8 CRTC_MODE_CONTROL = 0x17;

// One register write: index in the low byte, value in the high byte, to the index port.
void write_register(u16 index_port, u8 index, u8 value);
void set_map_mask(u8 planes);

void set_display_mode();
void clear_display();
void upload_picture(const u8* picture);
void write_display_row(u16 row, const u8* pixels);
void set_display_start(u16 position);
void wait_retrace();
void wait_frames(u16 n);

}  // namespace display
