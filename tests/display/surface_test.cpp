// The 320 x 400 unchained surface at the level of its port writes and display memory.
#include <gtest/gtest.h>

#include <vector>

#include "display/surface.h"
#include "machine/internal.h"
#include "machine/machine.h"
#include "platform/platform.h"

namespace {

using machine::BusAccess;

class Surface : public ::testing::Test {
protected:
    void SetUp() override { machine::reset(); }
    // The logs are local to the tests, so recording must stop even when a failed ASSERT skips the
    // test's own call.
    void TearDown() override { machine::bus_record(nullptr); }

    // The register writes (index port, index, value) of a recorded run.
    struct RegisterWrite {
        machine::u16 port;
        machine::u8 index;
        machine::u8 value;
        // Equality over all three fields lets whole recorded sequences be compared with an
        // expected list.
        bool operator==(const RegisterWrite&) const = default;
    };
    // An access to an index port counts only when the next one goes to the port just above it. The
    // extra step past the data entry keeps it from being read as another index.
    static std::vector<RegisterWrite> register_writes(const std::vector<BusAccess>& log) {
        std::vector<RegisterWrite> out;
        for (std::size_t i = 0; i + 1 < log.size(); ++i)
            if (log[i].write && (log[i].port == 0x3C4 || log[i].port == 0x3D4) && log[i + 1].port == log[i].port + 1) {
                out.push_back({log[i].port, log[i].value, log[i + 1].value});
                ++i;
            }
        return out;
    }
};

TEST_F(Surface, EnteringTheModeWritesItsRegistersInOrderAndClearsEverything) {
    platform::bios_set_mode(0x13);
    for (int plane = 0; plane < 4; ++plane) {
        // The low byte selects register 2 and the high byte is the mask for one plane: plane 2
        // gives 0x0402.
        platform::port_out16(0x3C4, static_cast<machine::u16>(0x0002 | (1 << plane) << 8));
        platform::video_write8(0, 0xAA);  // chained writes land somewhere: the clear must reach them
    }
    std::vector<BusAccess> log;
    machine::bus_record(&log);
    display::set_display_mode();
    machine::bus_record(nullptr);
    // The order is checked as well as the values. The Map Mask comes last with 0x0F, which enables
    // all four planes at once.
    const std::vector<RegisterWrite> expected = {
        {0x3D4, 0x09, 0x00}, {0x3C4, 0x04, 0x06}, {0x3D4, 0x17, 0xE3}, {0x3D4, 0x14, 0x00}, {0x3C4, 0x02, 0x0F}};
    EXPECT_EQ(register_writes(log), expected);
    // Every 997th offset is sampled in each plane, over twice the 32,000 bytes that one 320 x 400
    // picture needs there. Offset 0, written before the mode change, is among them.
    for (int plane = 0; plane < 4; ++plane)
        for (machine::u32 offset = 0; offset < 64'000; offset += 997)
            ASSERT_EQ(machine::vga_plane_byte(plane, static_cast<machine::u16>(offset)), 0);
}

TEST_F(Surface, APictureLandsPlaneByPlaneAndStaysUnchanged) {
    display::set_display_mode();
    std::vector<machine::u8> picture(128'000);
    // The row number is added to the pattern so that neighbouring rows differ and a picture
    // shifted by a row would show.
    for (std::size_t p = 0; p < picture.size(); ++p) picture[p] = static_cast<machine::u8>(p * 7 + p / 320);
    const std::vector<machine::u8> copy = picture;
    std::vector<BusAccess> log;
    machine::bus_record(&log);
    display::upload_picture(picture.data());
    machine::bus_record(nullptr);
    EXPECT_EQ(picture, copy);
    EXPECT_EQ(register_writes(log).size(), 8u);  // four Map Mask writes per half
    struct Pixel {
        int x, y, plane;
        machine::u16 offset;
    };
    // The expected offset is y * 80 + x / 4 and the plane is x % 4: (20, 180) gives 14,400 + 5 in
    // plane 0. (0, 200) is the first pixel of the second half, and (319, 399) the last of all.
    for (const Pixel px : {Pixel{3, 0, 3, 0}, Pixel{4, 0, 0, 1}, Pixel{0, 200, 0, 16'000}, Pixel{319, 399, 3, 31'999},
                           Pixel{20, 180, 0, 14'405}, Pixel{0, 0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << px.x << "," << px.y);
        EXPECT_EQ(machine::vga_plane_byte(px.plane, px.offset), picture[px.y * 320 + px.x]);
    }
    // Eleven rows, from 0 to 370, are compared across their full width, beyond the chosen points
    // above.
    for (int y = 0; y < 400; y += 37)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(machine::vga_plane_byte(x % 4, static_cast<machine::u16>(y * 80 + x / 4)), picture[y * 320 + x]);
}

TEST_F(Surface, ARowWriteSetsTheMapMaskBeforeEveryPixel) {
    display::set_display_mode();
    std::vector<machine::u8> row(320);
    for (int x = 0; x < 320; ++x) row[x] = static_cast<machine::u8>(x + 1);
    std::vector<BusAccess> log;
    machine::bus_record(&log);
    display::write_display_row(399, row.data());
    machine::bus_record(nullptr);
    const auto writes = register_writes(log);
    // The mask is written again for every pixel, 320 times in a row, cycling through 1, 2, 4 and
    // 8.
    ASSERT_EQ(writes.size(), 320u);
    for (int x = 0; x < 320; ++x) {
        EXPECT_EQ(writes[x], (RegisterWrite{0x3C4, 0x02, static_cast<machine::u8>(1 << (x % 4))}));
        // Row 399 starts at offset 31,920, so this also checks the last bytes of the picture.
        EXPECT_EQ(machine::vga_plane_byte(x % 4, static_cast<machine::u16>(399 * 80 + x / 4)), row[x]);
    }
}

TEST_F(Surface, TheDisplayStartWritesLowThenHigh) {
    std::vector<BusAccess> log;
    machine::bus_record(&log);
    display::set_display_start(0);
    // The argument counts sixteenths of a row, and a row is 80 addresses: 48 * 80 / 16 = 240. That
    // fits in the low byte, so the high register gets 0 but is still written.
    display::set_display_start(16 * 3);  // three rows: address 240
    machine::bus_record(nullptr);
    const std::vector<RegisterWrite> expected = {
        {0x3D4, 0x0D, 0x00}, {0x3D4, 0x0C, 0x00}, {0x3D4, 0x0D, 240}, {0x3D4, 0x0C, 0x00}};
    EXPECT_EQ(register_writes(log), expected);
}

TEST_F(Surface, AFrameEndsWithTheEndOfARetrace) {
    display::wait_retrace();
    const auto first_end = machine::now();
    EXPECT_FALSE(machine::vga_in_retrace(first_end));
    // Two ticks earlier the retrace was still on, so the wait returned right at its end and not
    // somewhere later in the frame.
    EXPECT_TRUE(machine::vga_in_retrace(first_end - 2));
    display::wait_frames(70);
    const auto frame_ticks = static_cast<double>(machine::now() - first_end) / 70;
    // A frame is 359,200 pixel clocks at 25.175 MHz, about 17,024.5 ticks of the 1,193,182 Hz
    // clock. Averaging over 70 frames makes the error at either end small against the tolerance of
    // one tick.
    EXPECT_NEAR(frame_ticks, 1'193'182.0 * 359'200 / 25'175'000, 1.0);
}

TEST_F(Surface, AWaitStartedInsideARetraceEndsWithThatRetrace) {
    // This polls the status port until bit 3 is set. The frame count is read only after that, so
    // the retrace in progress is already counted.
    platform::port_poll8(0x3DA, 8, 8);  // now inside a retrace
    const auto frames = machine::frame_count();
    display::wait_retrace();
    EXPECT_EQ(machine::frame_count(), frames);  // no new retrace began
    EXPECT_FALSE(machine::vga_in_retrace(machine::now()));
}

}  // namespace
