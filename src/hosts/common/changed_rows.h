// The rows a frame flags as changed, for the hosts that take only those again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hosts {

// Calls row(y) for each flagged row in order, passing over eight flags at a time where none is
// set: most frames change a few of their 400 rows.
template <typename Row>
void for_each_changed_row(const bool* flags, std::size_t height, Row&& row) {
    std::size_t y = 0;
    for (; y + 8 <= height; y += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, flags + y, sizeof eight);
        if (!eight) continue;
        for (std::size_t k = y; k < y + 8; ++k)
            if (flags[k]) row(k);
    }
    for (; y < height; ++y)
        if (flags[y]) row(y);
}

}  // namespace hosts
