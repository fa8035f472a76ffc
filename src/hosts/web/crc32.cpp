#include "hosts/web/crc32.h"

namespace web {
namespace {

constexpr std::size_t SLICES = 16;  // bytes taken at a time
using Tables = std::array<std::array<std::uint32_t, 256>, SLICES>;

// t[k][i]: the CRC of byte i followed by k zero bytes. Made at start-up rather than at compile
// time: 16 KB less to download.
Tables make_tables() {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < SLICES; ++k)
        for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

const Tables tables = make_tables();

std::uint32_t little_endian32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

void Crc32::add(const std::uint8_t* data, std::size_t size) {
    std::uint32_t c = state_;
    for (; size >= SLICES; data += SLICES, size -= SLICES) {
        // Each of the 16 bytes looked up at once: the CRC so far reaches only the first four.
        std::uint32_t result = 0;
        for (std::size_t word = 0; word < SLICES / 4; ++word) {
            const std::uint32_t w = little_endian32(data + 4 * word) ^ (word == 0 ? c : 0);
            for (std::size_t b = 0; b < 4; ++b) result ^= tables[SLICES - 1 - 4 * word - b][(w >> (8 * b)) & 0xFF];
        }
        c = result;
    }
    for (; size > 0; ++data, --size) c = (c >> 8) ^ tables[0][(c ^ *data) & 0xFF];
    state_ = c;
}

}  // namespace web
