// The content files of src/assets/data/, embedded at build time. The sizes are the catalogue's:
// a file of another size fails to compile.
#pragma once

namespace assets::embedded {

extern const unsigned char logo_picture[128000];
extern const unsigned char page_background[128000];
extern const unsigned char title_palette[768];
extern const unsigned char logo_palette_high[768];
extern const unsigned char logo_palette_low[768];
extern const unsigned char page_palette[768];
extern const unsigned char title_font[53912];
extern const unsigned char page_font[53912];
extern const unsigned char page_script[1509];
extern const unsigned char info_text[13794];
extern const unsigned char module_image[107483];

}  // namespace assets::embedded
