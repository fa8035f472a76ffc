// The browser build's CRC-32, which has no zlib: the same values as zlib's, whole or in pieces,
// whatever the lengths and the alignment of the data.
#include "hosts/web/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <vector>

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

// A picture checksummed after others reuses the CRCs of rows it finds unchanged: whatever changed
// since, its value is that of all its bytes.
TEST(WebPictureCrc32, MatchesZlibOverASequenceOfPictures) {
    std::mt19937 random(70);
    auto noise = [&](std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(random());
    };
    struct Picture {
        std::size_t width, height;
        std::vector<std::uint8_t> pixels;
        std::uint8_t* row(std::size_t y) { return pixels.data() + y * width; }
    };
    struct Step {
        const char* what;
        std::function<void(Picture&)> change;
    };
    const Step steps[] = {
        {"the first picture", [&](Picture& p) { noise(p.pixels.data(), p.pixels.size()); }},
        {"the same again", [](Picture&) {}},
        {"one row new", [&](Picture& p) { noise(p.row(5), p.width); }},
        {"the last byte of a row", [](Picture& p) { ++p.row(7)[p.width - 1]; }},
        {"the first byte of the last row", [](Picture& p) { ++p.row(p.height - 1)[0]; }},
        {"every row doubled",
         [](Picture& p) {
             for (std::size_t y = 1; y < p.height; y += 2) std::copy(p.row(y - 1), p.row(y), p.row(y));
         }},
        {"a doubled pair new",
         [&](Picture& p) {
             noise(p.row(2), p.width);
             std::copy(p.row(2), p.row(3), p.row(3));
         }},
        {"a row as the one above, which is new",
         [&](Picture& p) {
             noise(p.row(9), p.width);
             std::copy(p.row(9), p.row(10), p.row(10));
         }},
        {"a row back to what it was two pictures ago", [](Picture& p) { --p.row(7)[p.width - 1]; }},
        {"all rows the same",
         [](Picture& p) {
             for (std::size_t y = 1; y < p.height; ++y) std::copy(p.row(0), p.row(1), p.row(y));
         }},
        {"all new", [&](Picture& p) { noise(p.pixels.data(), p.pixels.size()); }},
    };
    web::PictureCrc32 crc;
    // Sizes in the order a run meets them (graphics, text, graphics), an odd width, fewer rows.
    for (const auto& [width, height] :
         {std::pair<std::size_t, std::size_t>{320, 400}, {640, 400}, {320, 400}, {37, 11}, {37, 12}, {1, 12}}) {
        Picture picture{width, height, std::vector<std::uint8_t>(width * height)};
        for (const Step& step : steps) {
            step.change(picture);
            EXPECT_EQ(crc.of(picture.pixels.data(), width, height), zlib_crc(picture.pixels))
                << width << " x " << height << ", " << step.what;
        }
    }
}

}  // namespace
