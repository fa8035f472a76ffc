#include "hosts/web/crc32.h"

#include <cstring>

namespace web {
namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables make_tables() {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    // t[k][i]: the CRC of byte i followed by k zero bytes.
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr Tables tables = make_tables();

// The register after `data`, from `c` (no inversions).
std::uint32_t crc_register(std::uint32_t c, const std::uint8_t* data, std::size_t size) {
    for (; size >= 8; data += 8, size -= 8) {
        const std::uint32_t low =
            c ^ (data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24);
        c = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^
            tables[4][low >> 24] ^ tables[3][data[4]] ^ tables[2][data[5]] ^ tables[1][data[6]] ^ tables[0][data[7]];
    }
    for (; size > 0; ++data, --size) c = (c >> 8) ^ tables[0][(c ^ *data) & 0xFF];
    return c;
}

// Word by word: the C library's memcmp goes a byte at a time in the browser build.
bool same_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        std::uint64_t x[4], y[4];
        std::memcpy(x, a + i, 32);
        std::memcpy(y, b + i, 32);
        if ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) return false;
    }
    for (; i < size; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

void Crc32::add(const std::uint8_t* data, std::size_t size) { state_ = crc_register(state_, data, size); }

void PictureCrc32::set_width(std::size_t width) {
    width_ = width;
    rows_.clear();
    row_crcs_.clear();
    // Moving the register on over zero bytes is linear in it: the image of each of its bits.
    std::uint32_t bit_image[32];
    for (int bit = 0; bit < 32; ++bit) {
        std::uint32_t c = 1u << bit;
        for (std::size_t i = 0; i < width; ++i) c = (c >> 8) ^ tables[0][c & 0xFF];
        bit_image[bit] = c;
    }
    for (int byte = 0; byte < 4; ++byte)
        for (std::uint32_t value = 0; value < 256; ++value) {
            std::uint32_t image = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (value & (1u << bit)) image ^= bit_image[byte * 8 + bit];
            skip_[byte][value] = image;
        }
}

std::uint32_t PictureCrc32::of(const std::uint8_t* pixels, std::size_t width, std::size_t height) {
    if (width != width_) set_width(width);
    const bool known = rows_.size() == width * height;  // rows_ holds a picture of this size
    if (!known) {
        rows_.assign(width * height, 0);
        row_crcs_.assign(height, 0);
    }
    std::uint32_t state = 0xFFFFFFFFu;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + y * width;
        std::uint8_t* kept = rows_.data() + y * width;
        if (!known || !same_bytes(row, kept, width)) {
            if (y > 0 && same_bytes(row, pixels + (y - 1) * width, width))
                row_crcs_[y] = row_crcs_[y - 1];
            else
                row_crcs_[y] = crc_register(0, row, width);
            std::memcpy(kept, row, width);
        }
        state = skip_row(state) ^ row_crcs_[y];
    }
    return ~state;
}

}  // namespace web
