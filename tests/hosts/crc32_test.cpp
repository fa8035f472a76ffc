// The browser build's CRC-32, which has no zlib: the same values as zlib's, whole or in pieces,
// whatever the lengths and the alignment of the data.
#include "hosts/web/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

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

}  // namespace
