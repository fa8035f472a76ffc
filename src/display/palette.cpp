#include "display/palette.h"

#include "display/surface.h"
#include "platform/platform.h"

namespace display {

PaletteState palette;

void upload_palette() {
    platform::port_out8(DAC_WRITE_INDEX, 0);
    for (const std::uint8_t component : palette.working_palette) platform::port_out8(DAC_DATA, component);
}

void fade_to(std::uint16_t steps) {
    palette.fade_steps = steps;
    palette.fade_start = palette.working_palette;
    for (palette.fade_step = 1; palette.fade_step <= palette.fade_steps; ++palette.fade_step) {
        for (std::size_t j = 0; j < palette.working_palette.size(); ++j) {
            const int d = palette.fade_target[j] - palette.fade_start[j];
            // C++ division truncates toward zero, as the fade wants: falling values stay above the line.
            const int q = d * palette.fade_step / palette.fade_steps;
            palette.working_palette[j] = static_cast<std::uint8_t>(palette.fade_start[j] + q);
        }
        wait_retrace();
        upload_palette();
    }
}

}  // namespace display
