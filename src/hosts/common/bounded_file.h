// Reading a whole input file whose size nobody vouches for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hosts {

// Reads the file at `path` into `bytes`, refusing one larger than `limit` bytes. A regular
// file's size is checked before anything is read; a FIFO or a device is read only until it
// has given more than `limit` bytes; the wait for a FIFO's writer ends at a stop signal. A
// directory is refused. On failure returns false with the
// reason (without the path) in `error`, e.g. "larger than 20,971,520 bytes".
bool read_bounded(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes, std::string& error);

// 20971520 -> "20,971,520": sizes in messages.
std::string with_thousands(std::uint64_t value);

}  // namespace hosts
