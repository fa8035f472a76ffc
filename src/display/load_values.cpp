/*
 * Replaces both state records whole, fade counters and title pen included, and then copies in the
 * title palette and both fonts; the reverse order would erase them.
 */
#include <algorithm>

#include "assets/assets.h"
#include "display/display.h"
#include "display/font.h"
#include "display/palette.h"

namespace display {

void restore_load_values() {
    palette = {};
    std::copy_n(assets::TitlePalette, palette.working_palette.size(), palette.working_palette.begin());
    fonts = {};
    std::copy_n(assets::TitleFont, FONT_BYTES, fonts.current_font.begin());
    std::copy_n(assets::PageFont, FONT_BYTES, fonts.parked_font.begin());
}

}  // namespace display
