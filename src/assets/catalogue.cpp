/*
 * Binds the catalogue's names to the embedded arrays. The constant items are references, so they
 * cost no copy; the logo alone is copied into writable storage, because that storage gets
 * overwritten later. The copy is made once during static initialisation, and again whenever
 * restore_load_values is called.
 */
#include "assets/assets.h"

#include <cstring>

#include "assets/embedded.h"

namespace assets {

Picture LogoPicture = {};

const Picture& PageBackground = embedded::page_background;
const Palette& TitlePalette = embedded::title_palette;
const Palette& LogoPaletteHigh = embedded::logo_palette_high;
const Palette& LogoPaletteLow = embedded::logo_palette_low;
const Palette& PagePalette = embedded::page_palette;
const Font& TitleFont = embedded::title_font;
const Font& PageFont = embedded::page_font;
const u8 (&PageScript)[PAGE_SCRIPT_SIZE] = embedded::page_script;
const u8 (&InfoText)[INFO_TEXT_SIZE] = embedded::info_text;
const u8 (&ModuleImage)[MODULE_IMAGE_SIZE] = embedded::module_image;

void restore_load_values() { std::memcpy(LogoPicture, embedded::logo_picture, PICTURE_SIZE); }

namespace {
// The program image holds the logo from the start.
const bool logo_loaded = (restore_load_values(), true);
}  // namespace

}  // namespace assets
