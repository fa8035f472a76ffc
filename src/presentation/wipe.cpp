/*
 * Copies an image to the display in 40 steps, waiting for one retrace after each, and returns only
 * when every row has been written.
 */
#include "presentation/wipe.h"

#include "display/surface.h"

namespace presentation {

WipeState wipe;

void wipe_in(const std::uint8_t* image) {
    for (std::uint16_t s = 1; s <= WIPE_STEPS; ++s) {
        wipe.wipe_step = s;
        const std::uint16_t bands = s <= WIPE_BAND ? s : WIPE_BAND;
        for (std::uint16_t k = 0; k < bands; ++k) {
            // Step 3 writes rows 2, 22 and 42; from step 20 on, all 20 bands take part.
            const std::uint16_t row = static_cast<std::uint16_t>(s - 1 + WIPE_BAND * k);
            // The second pass's last band would start below the screen.
            if (row < display::SCREEN_ROWS) display::write_display_row(row, image + row * display::SCREEN_WIDTH);
        }
        display::wait_retrace();
    }
}

}  // namespace presentation
