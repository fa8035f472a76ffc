// The CRC-32 of a frame's picture from the CRCs of its rows, of which only those the machine
// flags as changed are taken again: most frames change a few rows. Rows are joined as zlib's
// crc32_combine does: the CRC of a row followed by n rows is that row's CRC multiplied by x to the
// power of the n rows' bits (modulo the polynomial), added to the CRC of the n rows. The product is
// linear in the CRC, so the picture's CRC is the sum over its rows of each row's CRC moved on over
// the rows below it, and a changed row changes it by its own difference moved on alike. Moving on
// by n rows takes the tables of 1, 2, 4, ... rows for the bits of n, four lookups each. Shared by
// the hosts that trace frames, each with its own CRC-32 of a row (ROW_CRC). A host calls it for
// every frame whose pixels are not the same as the one before.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hosts/common/changed_rows.h"
#include "machine/machine.h"

namespace hosts {

template <std::uint32_t (*ROW_CRC)(const std::uint8_t* data, std::size_t size)>
class PictureCrc {
public:
    std::uint32_t of(const machine::Frame& frame) {
        if (frame.width != width_) set_width(frame.width);
        const std::size_t last = frame.height ? frame.height - 1u : 0u;
        while (powers_.empty() || last >> powers_.size()) add_power();
        if (rows_.size() != frame.height || !frame.changed_rows) {
            rows_.resize(frame.height);
            crc_ = 0;
            for (std::size_t y = 0; y < rows_.size(); ++y) {
                rows_[y] = ROW_CRC(frame.pixels + y * width_, width_);
                crc_ = moved(powers_[0], crc_) ^ rows_[y];
            }
            return crc_;
        }
        for_each_changed_row(frame.changed_rows, rows_.size(), [&](std::size_t y) {
            const std::uint32_t row = ROW_CRC(frame.pixels + y * width_, width_);
            std::uint32_t change = rows_[y] ^ row;
            rows_[y] = row;
            for (std::size_t n = last - y, k = 0; n && change; n >>= 1, ++k)
                if (n & 1) change = moved(powers_[k], change);
            crc_ ^= change;
        });
        return crc_;
    }

private:
    static constexpr std::uint32_t POLYNOMIAL = 0xEDB88320u;  // reflected: bit 31 is x to the 0
    using Table = std::array<std::array<std::uint32_t, 256>, 4>;  // the image of each byte of a CRC

    // a * b modulo the polynomial.
    static std::uint32_t product(std::uint32_t a, std::uint32_t b) {
        std::uint32_t p = 0;
        for (std::uint32_t m = 1u << 31; m; m >>= 1) {
            if (a & m) p ^= b;
            b = b & 1 ? (b >> 1) ^ POLYNOMIAL : b >> 1;
        }
        return p;
    }

    static std::uint32_t moved(const Table& t, std::uint32_t crc) {
        return t[0][crc & 0xFF] ^ t[1][crc >> 8 & 0xFF] ^ t[2][crc >> 16 & 0xFF] ^ t[3][crc >> 24];
    }

    // The table that multiplies by `factor`: a byte value's image is the sum of its bits' images.
    static Table table_of(std::uint32_t factor) {
        Table t;
        for (int byte = 0; byte < 4; ++byte) {
            t[byte][0] = 0;
            for (unsigned bit = 0; bit < 8; ++bit) {
                const std::uint32_t image = product(factor, 1u << (8 * byte + bit));
                for (unsigned below = 0; below < 1u << bit; ++below)
                    t[byte][(1u << bit) + below] = t[byte][below] ^ image;
            }
        }
        return t;
    }

    // The table that moves on by twice as many rows as the last one.
    void add_power() {
        powers_.push_back(table_of(next_factor_));
        next_factor_ = product(next_factor_, next_factor_);
    }

    // The first table's factor: x to the power of a row's bits.
    void set_width(std::size_t width) {
        width_ = width;
        next_factor_ = 1u << 31;
        std::uint32_t square = 1u << 30;  // x
        for (std::size_t bits = width * 8; bits; bits >>= 1) {
            if (bits & 1) next_factor_ = product(next_factor_, square);
            square = product(square, square);
        }
        powers_.clear();
        rows_.clear();  // every row taken again
        crc_ = 0;
    }

    std::size_t width_ = 0;
    std::uint32_t crc_ = 0;
    std::vector<std::uint32_t> rows_;
    std::uint32_t next_factor_ = 0;
    std::vector<Table> powers_;  // of 1, 2, 4, ... rows
};

}  // namespace hosts
