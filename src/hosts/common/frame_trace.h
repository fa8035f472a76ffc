// The frame trace: one CSV row per scanned-out frame, written alike by every host that keeps one,
// so that a native run and a browser run can be compared byte for byte.
#pragma once

#include <cstdint>
#include <cstdio>

#include "machine/machine.h"

namespace hosts {

inline constexpr char FRAME_TRACE_HEADER[] = "frame,mode,start_address,dac_crc32,image_crc32\n";

// Room for the longest row: a 20-digit frame number, "graphics", a 5-digit address, two CRCs.
inline constexpr std::size_t FRAME_TRACE_ROW_SIZE = 64;

// The row of `frame`, whose DAC and picture have the CRC-32s given, ended by "\n".
inline int frame_trace_row(char (&row)[FRAME_TRACE_ROW_SIZE], const machine::Frame& frame, std::uint32_t dac_crc,
                           std::uint32_t image_crc) {
    return std::snprintf(row, sizeof row, "%llu,%s,%u,%08x,%08x\n", static_cast<unsigned long long>(frame.number),
                         frame.text_mode ? "text" : "graphics", static_cast<unsigned>(frame.start_address),
                         static_cast<unsigned>(dac_crc), static_cast<unsigned>(image_crc));
}

}  // namespace hosts
