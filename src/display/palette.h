// The palette the DAC shows, and the fades that move it one step per frame.
#pragma once

#include <array>
#include <cstdint>

namespace display {

using Palette = std::array<std::uint8_t, 768>;

inline constexpr std::uint16_t DAC_WRITE_INDEX = 0x3C8;
inline constexpr std::uint16_t DAC_DATA = 0x3C9;

struct PaletteState {
    Palette working_palette = {};   // load value: the TitlePalette (restore_load_values)
    Palette fade_start = {};
    Palette fade_target = white();
    std::uint16_t fade_steps = 0;
    std::uint16_t fade_step = 0;

    static constexpr Palette white() {
        Palette p{};
        p.fill(63);
        return p;
    }
};

extern PaletteState palette;

void upload_palette();
void fade_to(std::uint16_t steps);

}  // namespace display
