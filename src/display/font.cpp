// INTERIM: the font operations are absent until the lettering lands; the layout is in font.h.
#include "display/font.h"

namespace display {

FontState fonts;

GlyphEntry glyph_entry(std::uint8_t) { return {0, 0, 0}; }
std::uint8_t sheet_pixel(std::uint16_t, std::uint16_t) { return 0; }
void swap_fonts() {}
void restore_title_font() {}
void draw_title_glyph(std::uint8_t) {}

}  // namespace display
