// The band wipe: an image replaces the screen row by row over 40 frames, in 20-row bands.
#pragma once

#include <cstdint>

namespace presentation {

inline constexpr std::uint16_t WIPE_STEPS = 40;
inline constexpr std::uint16_t WIPE_BAND = 20;

struct WipeState {
    std::uint16_t wipe_step = 0;
};

extern WipeState wipe;

void wipe_in(const std::uint8_t* image);

}  // namespace presentation
