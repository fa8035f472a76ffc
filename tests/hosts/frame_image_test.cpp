/*
 * Builds small frames in memory and checks how they become RGB and RGBA pictures. A test fills
 * palette indices and 6-bit DAC components, converts the frame, then compares the bytes with known
 * values, with the source position coded in the red channel, or with the other output format. Both
 * the picture stretched to 640 x 480 and the native size are covered.
 */
#include "hosts/common/frame_image.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The frame holds raw pointers into the two vectors, so a copy would still point at the source's
// buffers and a resize could leave them dangling. Tests change elements in place only.
struct TestFrame {
    std::vector<machine::u8> pixels;
    std::vector<machine::u8> dac = std::vector<machine::u8>(768);
    machine::Frame frame{};

    TestFrame(int width, int height) : pixels(static_cast<std::size_t>(width) * height) {
        frame.width = static_cast<machine::u16>(width);
        frame.height = static_cast<machine::u16>(height);
        frame.pixels = pixels.data();
        frame.dac = dac.data();
    }
};

TEST(FrameImage, DacComponentsSpanTheWholeByteAndIgnoreTheUnusedBits) {
    const struct {
        machine::u8 component;
        std::uint8_t expected;
    } cases[] = {{0, 0}, {63, 255}, {1, 4}, {62, 251}, {0x40 | 63, 255}, {0xC0, 0}};
    for (const auto& c : cases) EXPECT_EQ(hosts::dac_to_8bit(c.component), c.expected) << int(c.component);
}

// The 4:3 picture must show every scanned-out row and column, in order, none dropped: a
// 320 x 400 frame widens each column to two and repeats every fifth row.
TEST(FrameImage, FourByThreeKeepsEveryRowAndColumnInOrder) {
    for (const int width : {320, 640}) {
        TestFrame t(width, 400);
        for (int i = 0; i < 256; ++i) t.dac[i * 3] = static_cast<machine::u8>(i & 63);
        // Column x of row y gets index (x + y) % 64 in red, so a row's and a column's identity is visible.
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < width; ++x) t.pixels[y * width + x] = static_cast<machine::u8>((x + y) % 64);
        const hosts::ImageSize size = hosts::image_size(t.frame, true);
        ASSERT_EQ(size.width, 640);
        ASSERT_EQ(size.height, 480);
        std::vector<std::uint8_t> rgba(640 * 480 * 4);
        hosts::frame_to_pixels(t.frame, size, 4, rgba.data());

        auto source_of = [&](int out_x, int out_y) {  // recovers (x + y) % 64 from the red channel
            // Undoes the widening to eight bits with rounding: 251 gives (15813 + 127) / 255 = 62.
            return (rgba[(out_y * 640 + out_x) * 4] * 63 + 127) / 255;
        };
        int source_row = 0;
        for (int y = 1; y < 480; ++y) {
            // Adding 64 before the remainder makes the wrap from 63 to 0 count as one step. A
            // repeated row gives 0, and going back one row gives 63, which fails.
            const int step = (source_of(0, y) - source_of(0, y - 1) + 64) % 64;
            ASSERT_LE(step, 1) << "row " << y << " skips a source row";
            source_row += step;
        }
        // With steps of 0 or 1, a total of 399 is reached only by going from the first of the 400
        // rows to the last.
        EXPECT_EQ(source_row, 399);
        int source_column = 0;
        for (int x = 1; x < 640; ++x) {
            const int step = (source_of(x, 0) - source_of(x - 1, 0) + 64) % 64;
            ASSERT_LE(step, 1) << "column " << x << " skips a source column";
            source_column += step;
        }
        EXPECT_EQ(source_column, width - 1);
        for (std::size_t i = 3; i < rgba.size(); i += 4) ASSERT_EQ(rgba[i], 0xFF);
    }
}

TEST(FrameImage, RgbaAndRgbCarryTheSameColours) {
    TestFrame t(320, 400);
    // Neighbouring components differ by 7 modulo 64, so swapped channels would show.
    for (int i = 0; i < 768; ++i) t.dac[i] = static_cast<machine::u8>((i * 7) & 63);
    for (std::size_t i = 0; i < t.pixels.size(); ++i) t.pixels[i] = static_cast<machine::u8>(i * 31 % 251);
    const hosts::RgbImage rgb = hosts::frame_to_rgb(t.frame, true);
    std::vector<std::uint8_t> rgba(640 * 480 * 4);
    hosts::frame_to_pixels(t.frame, hosts::image_size(t.frame, true), 4, rgba.data());
    for (std::size_t p = 0; p < 640 * 480; ++p)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(rgba[p * 4 + c], static_cast<std::uint8_t>(rgb.pixels[p * 3 + c])) << p;

    const hosts::RgbImage native = hosts::frame_to_rgb(t.frame, false);
    EXPECT_EQ(native.width, 320);
    EXPECT_EQ(native.height, 400);
    // Green of column 7, row 5: pixel 1607 has index 119, whose green component is 358 * 7 & 63 =
    // 10.
    EXPECT_EQ(static_cast<std::uint8_t>(native.pixels[(5 * 320 + 7) * 3 + 1]),
              hosts::dac_to_8bit(t.dac[t.pixels[5 * 320 + 7] * 3 + 1]));
}

}  // namespace
