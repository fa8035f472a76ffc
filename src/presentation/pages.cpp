// INTERIM: the pages are absent until the page engine lands; the interface is in pages.h.
#include "presentation/pages.h"

#include "assets/assets.h"

namespace presentation {

PageState pages;

std::uint8_t* page_buffer() { return assets::LogoPicture; }
void run_pages() {}
void measure_line(std::uint16_t) {}
void draw_page_glyph(std::uint8_t) {}

}  // namespace presentation
