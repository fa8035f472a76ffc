// The ModuleImage layout: one definition, read in place by the player and written by the song
// builder.
#pragma once

#include <cstdint>

namespace player {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

inline constexpr u32 MODULE_TYPE_OFFSET = 0x0000;
inline constexpr u32 SAMPLE_HEADERS_OFFSET = 0x0001;
inline constexpr u32 SAMPLE_HEADER_SIZE = 16;
inline constexpr u32 SAMPLE_HEADER_COUNT = 256;
inline constexpr u32 ORDER_LIST_OFFSET = 0x1001;
inline constexpr u32 ORDER_LIST_SIZE = 256;
inline constexpr u32 CHANNELS_MINUS_ONE_OFFSET = 0x1101;
inline constexpr u32 PATTERNS_MINUS_ONE_OFFSET = 0x1102;
inline constexpr u32 PAN_TABLE_OFFSET = 0x1103;
inline constexpr u32 ROWS_PER_PATTERN = 64;
inline constexpr u32 CELL_SIZE = 6;
inline constexpr u32 PATTERN_BYTES_PER_CHANNEL = ROWS_PER_PATTERN * CELL_SIZE;  // 384
inline constexpr u8 ORDER_END = 0xFF;

static_assert(SAMPLE_HEADERS_OFFSET + SAMPLE_HEADER_COUNT * SAMPLE_HEADER_SIZE == ORDER_LIST_OFFSET);
static_assert(ORDER_LIST_OFFSET + ORDER_LIST_SIZE == CHANNELS_MINUS_ONE_OFFSET);

// SampleHeader fields, as byte offsets within the 16-byte record. The 24-bit fields are a
// little-endian word followed by the high byte.
namespace sample_header {
inline constexpr u32 LOOP_START = 0;      // 24 bits, from data_start
inline constexpr u32 LOOP_END = 3;        // 24 bits, from data_start
inline constexpr u32 DATA_START = 6;      // 24 bits, card address
inline constexpr u32 DATA_END = 9;        // 24 bits, card address one past the last byte
inline constexpr u32 DEFAULT_VOLUME = 12; // 8 bits
inline constexpr u32 VOICE_MODE = 13;     // 8 bits, GF1 voice control
inline constexpr u32 C4_RATE = 14;        // 16 bits
}  // namespace sample_header

// PatternCell fields: the two effect commands stand together, their parameters on either side.
namespace pattern_cell {
inline constexpr u32 NOTE = 0;
inline constexpr u32 INSTRUMENT = 1;
inline constexpr u32 FX2_COMMAND = 2;
inline constexpr u32 FX1_COMMAND = 3;
inline constexpr u32 FX1_PARAM = 4;
inline constexpr u32 FX2_PARAM = 5;
}  // namespace pattern_cell

// Voice modes that play once; every other value loops.
inline constexpr u8 VOICE_MODE_ONE_SHOT = 0x00;
inline constexpr u8 VOICE_MODE_ONE_SHOT_ALT = 0x10;
inline constexpr u8 VOICE_MODE_16_BIT = 0x04;

inline constexpr u32 sample_header_offset(u32 index) { return SAMPLE_HEADERS_OFFSET + index * SAMPLE_HEADER_SIZE; }
inline constexpr u32 pattern_offset(u32 channels, u32 pattern) {
    return PAN_TABLE_OFFSET + channels + pattern * channels * PATTERN_BYTES_PER_CHANNEL;
}
inline constexpr u32 cell_offset(u32 channels, u32 pattern, u32 row, u32 channel) {
    return pattern_offset(channels, pattern) + row * channels * CELL_SIZE + channel * CELL_SIZE;
}
inline constexpr u32 sample_data_offset(u32 channels, u32 patterns) { return pattern_offset(channels, patterns); }

inline constexpr u16 read16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
inline constexpr u32 read24(const u8* p) { return static_cast<u32>(p[0] | (p[1] << 8) | (p[2] << 16)); }
inline constexpr void write16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
inline constexpr void write24(u8* p, u32 v) {
    write16(p, static_cast<u16>(v));
    p[2] = static_cast<u8>(v >> 16);
}

static_assert(cell_offset(4, 3, 10, 2) == 0x2403);
static_assert(sample_header_offset(8) == 0x81);
static_assert(sample_data_offset(4, 17) == 0x7707);

}  // namespace player
