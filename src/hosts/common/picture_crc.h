// The CRC-32 of a frame's picture from the CRCs of its rows, of which only those the machine
// flags as changed are taken again: most frames change a few rows. Rows are joined as zlib's
// crc32_combine does, by multiplying the CRC so far by x to the power of a row's bits (modulo
// the polynomial); that product is linear in the CRC, so four tables of its bytes give it. Shared
// by the hosts that trace frames, each with its own CRC-32 of a row (ROW_CRC). A host calls it
// for every frame whose pixels are not the same as the one before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/machine.h"

namespace hosts {

template <std::uint32_t (*ROW_CRC)(const std::uint8_t* data, std::size_t size)>
class PictureCrc {
public:
    std::uint32_t of(const machine::Frame& frame) {
        const bool every_row = frame.width != width_ || rows_.size() != frame.height || !frame.changed_rows;
        if (frame.width != width_) set_width(frame.width);
        rows_.resize(frame.height);
        for (std::size_t y = 0; y < rows_.size(); ++y)
            if (every_row || frame.changed_rows[y]) rows_[y] = ROW_CRC(frame.pixels + y * width_, width_);
        std::uint32_t crc = rows_.empty() ? 0 : rows_[0];
        for (std::size_t y = 1; y < rows_.size(); ++y)
            crc = (shift_[0][crc & 0xFF] ^ shift_[1][crc >> 8 & 0xFF] ^ shift_[2][crc >> 16 & 0xFF] ^
                   shift_[3][crc >> 24]) ^
                  rows_[y];
        return crc;
    }

private:
    // The CRC register moved on over a row of zero bytes: the image of each of its bits, bit by bit.
    void set_width(std::size_t width) {
        width_ = width;
        std::uint32_t bit_image[32];
        for (int bit = 0; bit < 32; ++bit) {
            std::uint32_t c = 1u << bit;
            for (std::size_t i = 0; i < width * 8; ++i) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            bit_image[bit] = c;
        }
        for (int byte = 0; byte < 4; ++byte)
            for (std::uint32_t value = 0; value < 256; ++value) {
                std::uint32_t image = 0;
                for (int bit = 0; bit < 8; ++bit)
                    if (value & (1u << bit)) image ^= bit_image[byte * 8 + bit];
                shift_[byte][value] = image;
            }
    }

    std::size_t width_ = 0;
    std::vector<std::uint32_t> rows_;
    std::uint32_t shift_[4][256] = {};
};

}  // namespace hosts
