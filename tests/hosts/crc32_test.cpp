// The browser build's CRC-32, which has no zlib: the same values as zlib's, whole or in pieces,
// whatever the lengths and the alignment of the data; and the frame CRC the hosts join from rows.
#include "hosts/web/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "hosts/common/picture_crc.h"

namespace {

std::uint32_t zlib_crc(const std::vector<std::uint8_t>& bytes) {
    return static_cast<std::uint32_t>(crc32(crc32(0, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

TEST(WebCrc32, MatchesZlibWholeAndInPiecesAtAnyLengthAndAlignment) {
    std::mt19937 random(1995);
    std::vector<std::uint8_t> data(128'000 + 64);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    for (const std::size_t size : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 768u, 1001u, 128'000u}) {
        for (const std::size_t offset : {0u, 1u, 3u, 8u}) {
            const std::uint8_t* bytes = data.data() + offset;
            const auto want = static_cast<std::uint32_t>(crc32(crc32(0, Z_NULL, 0), bytes, static_cast<uInt>(size)));
            EXPECT_EQ(web::crc32_of(bytes, size), want) << size << " bytes at offset " << offset;
            for (const std::size_t cut : {std::size_t{1}, size / 3, size - size / 5}) {
                if (cut > size) continue;
                web::Crc32 pieces;
                pieces.add(bytes, cut);
                pieces.add(bytes + cut, size - cut);
                EXPECT_EQ(pieces.value(), want) << size << " bytes cut at " << cut;
            }
        }
    }
}

// A frame's picture CRC joined from its rows' CRCs, only the rows the machine flags taken again:
// whatever changed and whatever the size, it is that of all the picture's bytes.
TEST(PictureCrc, MatchesZlibOverASequenceOfFrames) {
    std::mt19937 random(70);
    struct Step {
        const char* what;
        std::vector<std::size_t> rows;  // the rows it changes and flags; none: every row, no flags
        bool flag_more = false;         // also flags rows it leaves as they are
    };
    const Step steps[] = {
        // The first of each size: a size it has not met before makes it take every row.
        {"one row of a picture of a new size", {5}},
        {"every row, no flags", {}},
        {"one row", {3}},
        {"two rows apart, with rows flagged that stay", {0, 9}, true},
        {"the last row", {10}},
        {"every row, no flags", {}},
    };
    hosts::PictureCrc<web::crc32_of> crc;
    // Sizes in the order a run meets them (graphics, text, graphics), an odd width, another height.
    for (const auto& [width, height] :
         {std::pair<std::size_t, std::size_t>{320, 400}, {640, 400}, {320, 400}, {37, 11}, {37, 12}, {1, 12}}) {
        std::vector<std::uint8_t> pixels(width * height);
        std::unique_ptr<bool[]> flags(new bool[height]);
        for (const Step& step : steps) {
            std::fill_n(flags.get(), height, step.flag_more);
            for (const std::size_t y : step.rows) {
                // A byte at each end and one inside: the join must take the row whole.
                pixels[y * width] ^= 0x5A;
                pixels[y * width + width - 1] += 1;
                pixels[y * width + width / 2] = static_cast<std::uint8_t>(random());
                flags[y] = true;
            }
            if (step.rows.empty())
                for (auto& byte : pixels) byte = static_cast<std::uint8_t>(random());
            machine::Frame frame{};
            frame.width = static_cast<std::uint16_t>(width);
            frame.height = static_cast<std::uint16_t>(height);
            frame.pixels = pixels.data();
            frame.changed_rows = step.rows.empty() ? nullptr : flags.get();
            EXPECT_EQ(crc.of(frame), zlib_crc(pixels)) << width << " x " << height << ", " << step.what;
        }
    }
}

}  // namespace
