// The frame trace: one CSV row per scanned-out frame, written alike by every host that keeps one,
// so that a native run and a browser run can be compared byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/machine.h"

namespace hosts {

inline constexpr char FRAME_TRACE_HEADER[] = "frame,mode,start_address,dac_crc32,image_crc32\n";

// Room for the longest row: a 20-digit frame number, "graphics", a 5-digit address, two CRCs.
inline constexpr std::size_t FRAME_TRACE_ROW_SIZE = 64;

namespace frame_trace_detail {

inline char* put_decimal(char* out, std::uint64_t value) {
    char digits[20];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) *out++ = digits[--n];
    return out;
}

inline char* put_hex8(char* out, std::uint32_t value) {
    for (int shift = 28; shift >= 0; shift -= 4) *out++ = "0123456789abcdef"[(value >> shift) & 0xF];
    return out;
}

}  // namespace frame_trace_detail

// The row of `frame`, whose DAC and picture have the CRC-32s given, ended by "\n" and a NUL; returns
// its length. "%llu,%s,%u,%08x,%08x\n" written out by hand: printf's machinery took longer than
// the CRCs of the row in the browser build.
inline std::size_t frame_trace_row(char (&row)[FRAME_TRACE_ROW_SIZE], const machine::Frame& frame,
                                   std::uint32_t dac_crc, std::uint32_t image_crc) {
    using namespace frame_trace_detail;
    char* p = put_decimal(row, frame.number);
    *p++ = ',';
    for (const char* mode = frame.text_mode ? "text," : "graphics,"; *mode;) *p++ = *mode++;
    p = put_decimal(p, frame.start_address);
    *p++ = ',';
    p = put_hex8(p, dac_crc);
    *p++ = ',';
    p = put_hex8(p, image_crc);
    *p++ = '\n';
    *p = '\0';
    return static_cast<std::size_t>(p - row);
}

}  // namespace hosts
