// CRC-32 (the zip/PNG polynomial), computed sixteen bytes at a time: the browser build has no zlib,
// and its fast mode checksums every frame of the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

}  // namespace web
