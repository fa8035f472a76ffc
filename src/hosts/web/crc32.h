// CRC-32 (the zip/PNG polynomial), computed eight bytes at a time: the browser build has no zlib,
// and its fast mode checksums every frame of the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace web {

class Crc32 {
public:
    void add(const std::uint8_t* data, std::size_t size);
    std::uint32_t value() const { return ~state_; }

private:
    std::uint32_t state_ = 0xFFFFFFFFu;
};

inline std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size) {
    Crc32 crc;
    crc.add(data, size);
    return crc.value();
}

// The CRC-32 of one picture after another, the same value as crc32_of over all its bytes. Most
// rows of a frame are those of the frame before, or the row above drawn again (a doubled line):
// each row's own CRC is kept, a row found unchanged takes it again, and the rows' CRCs are
// joined (the CRC is linear: the register after a row is the register before it moved on over as
// many zero bytes, then xor the row's CRC from zero). Only rows with new bytes are checksummed.
class PictureCrc32 {
public:
    std::uint32_t of(const std::uint8_t* pixels, std::size_t width, std::size_t height);

private:
    void set_width(std::size_t width);
    std::uint32_t skip_row(std::uint32_t state) const {
        return skip_[0][state & 0xFF] ^ skip_[1][(state >> 8) & 0xFF] ^ skip_[2][(state >> 16) & 0xFF] ^
               skip_[3][state >> 24];
    }

    std::size_t width_ = 0;
    std::vector<std::uint8_t> rows_;       // the picture last checksummed
    std::vector<std::uint32_t> row_crcs_;  // each of its rows' CRC register from zero
    // The register moved on over one row of zero bytes, by each of its four bytes.
    std::array<std::array<std::uint32_t, 256>, 4> skip_{};
};

}  // namespace web
