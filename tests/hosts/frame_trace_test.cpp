// The frame trace's row, written by hand, must be the row printf wrote ("%llu,%s,%u,%08x,%08x\n"):
// traces of earlier runs and of the browser build are compared with it byte for byte.
#include "hosts/common/frame_trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>

namespace {

TEST(FrameTrace, RowIsPrintfsAtTheEdgesOfEveryField) {
    struct Case {
        std::uint64_t number;
        bool text_mode;
        std::uint16_t start_address;
        std::uint32_t dac_crc, image_crc;
    };
    const Case cases[] = {
        {0, true, 0, 0, 0},
        {9, false, 9, 0x0000000F, 0xF0000000},
        {10, true, 10, 0x12345678, 0x9ABCDEF0},
        {6537, false, 16000, 0xFFFFFFFF, 0x00ABCDEF},
        {std::numeric_limits<std::uint64_t>::max(), false, 65535, 0x80000001, 0x7FFFFFFE},
    };
    for (const Case& c : cases) {
        machine::Frame frame{};
        frame.number = c.number;
        frame.text_mode = c.text_mode;
        frame.start_address = c.start_address;
        char want[hosts::FRAME_TRACE_ROW_SIZE];
        std::snprintf(want, sizeof want, "%llu,%s,%u,%08x,%08x\n", static_cast<unsigned long long>(c.number),
                      c.text_mode ? "text" : "graphics", unsigned{c.start_address}, unsigned{c.dac_crc},
                      unsigned{c.image_crc});
        char row[hosts::FRAME_TRACE_ROW_SIZE];
        std::memset(row, 'x', sizeof row);
        const std::size_t length = hosts::frame_trace_row(row, frame, c.dac_crc, c.image_crc);
        EXPECT_STREQ(row, want);
        EXPECT_EQ(length, std::strlen(want)) << want;
    }
}

}  // namespace
