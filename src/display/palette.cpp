#include "display/palette.h"

#include "display/surface.h"
#include "platform/platform.h"

namespace display {

PaletteState palette;

// Out of line, as is the step's arithmetic below: fade_to waits for the retrace, and in the
// browser build every instruction of a routine that waits carries its ability to be suspended;
// inlined there, the 769 port writes and 768 divisions of each step would carry it too.
[[gnu::noinline]] void upload_palette() {
    platform::port_out8(DAC_WRITE_INDEX, 0);
    for (const std::uint8_t component : palette.working_palette) platform::port_out8(DAC_DATA, component);
}

namespace {

[[gnu::noinline]] void move_working_palette(int step, int steps) {
    for (std::size_t j = 0; j < palette.working_palette.size(); ++j) {
        const int d = palette.fade_target[j] - palette.fade_start[j];
        // C++ division truncates toward zero, as the fade wants: falling values stay above the line.
        const int q = d * step / steps;
        palette.working_palette[j] = static_cast<std::uint8_t>(palette.fade_start[j] + q);
    }
}

}  // namespace

void fade_to(std::uint16_t steps) {
    palette.fade_steps = steps;
    palette.fade_start = palette.working_palette;
    for (palette.fade_step = 1; palette.fade_step <= palette.fade_steps; ++palette.fade_step) {
        move_working_palette(palette.fade_step, palette.fade_steps);
        wait_retrace();
        upload_palette();
    }
}

}  // namespace display
