// The catalogue of built-in content, reached by name. Everything is a constant block of fixed size,
// except the LogoPicture, whose storage becomes the PageBuffer once the logo is gone.
#pragma once

#include <array>
#include <cstdint>

namespace assets {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

inline constexpr u32 PICTURE_SIZE = 128'000;
inline constexpr u32 PICTURE_HALF_SIZE = 64'000;
inline constexpr u32 PALETTE_SIZE = 768;
inline constexpr u32 FONT_SIZE = 53'912;
inline constexpr u32 PAGE_SCRIPT_SIZE = 1'509;
inline constexpr u32 INFO_TEXT_SIZE = 13'794;
inline constexpr u32 MODULE_IMAGE_SIZE = 107'483;
inline constexpr u32 STARTUP_LINE_SIZE = 37;
inline constexpr u32 CREDITS_TEXT_SIZE = 160;
inline constexpr u32 INFO_FILE_NAME_SIZE = 13;

using Picture = u8[PICTURE_SIZE];
using Palette = u8[PALETTE_SIZE];
using Font = u8[FONT_SIZE];

// Mutable: its load values are the logo; the text pages reuse its storage as the PageBuffer.
extern Picture LogoPicture;

extern const Picture& PageBackground;
extern const Palette& TitlePalette;
extern const Palette& LogoPaletteHigh;
extern const Palette& LogoPaletteLow;
extern const Palette& PagePalette;
extern const Font& TitleFont;
extern const Font& PageFont;
extern const u8 (&PageScript)[PAGE_SCRIPT_SIZE];
extern const u8 (&InfoText)[INFO_TEXT_SIZE];
extern const u8 (&ModuleImage)[MODULE_IMAGE_SIZE];

// "$"-terminated for DOS function 09h.
extern const std::array<char, STARTUP_LINE_SIZE> StartupLine;
extern const std::array<char, CREDITS_TEXT_SIZE> CreditsText;
// NUL-terminated for DOS function 3Ch.
extern const char InfoFileName[INFO_FILE_NAME_SIZE];

// Puts the mutable items back to their load values.
void restore_load_values();

}  // namespace assets
