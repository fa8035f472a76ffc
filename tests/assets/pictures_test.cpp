// Content properties of the two pictures and the four palettes that the program relies on.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <set>

#include "assets/assets.h"
#include "tools/common/title_shades.h"

namespace {

using assets::Palette;
using assets::u8;

// Checks the embedded pictures and palettes by value: palette tests compare colour triplets read
// through entry(), picture tests count or sample pixel bytes. The logo picture holds two images in
// each byte, one per nibble, and each logo palette makes one of them visible. Tests that read the
// logo picture go through a fixture that calls restore_load_values() first; the others read their
// data directly.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb entry(const Palette& p, int i) { return {p[3 * i], p[3 * i + 1], p[3 * i + 2]}; }

constexpr Rgb BLACK{0, 0, 0};
constexpr int W = 320;
constexpr int H = 400;

// Rows are stored top to bottom at 320 bytes each, so (319, 399) is byte 399 * 320 + 319 =
// 127,999.
u8 pixel(const u8* picture, int x, int y) { return picture[y * W + x]; }

TEST(Palettes, EveryComponentIsASixBitValue) {
  const std::array<const Palette*, 4> all = {&assets::TitlePalette, &assets::LogoPaletteHigh,
                                             &assets::LogoPaletteLow, &assets::PagePalette};
  for (const Palette* p : all) {
    for (std::size_t j = 0; j < assets::PALETTE_SIZE; ++j) {
      ASSERT_LE((*p)[j], 63) << "byte " << j;
    }
  }
}

TEST(PageBackground, UsesExactlyTheIndices0To126) {
  std::array<int, 256> count{};
  for (u8 v : assets::PageBackground) ++count[v];
  for (int i = 0; i < 127; ++i) EXPECT_GT(count[i], 0) << "index " << i << " unused";
  // Indices from 127 up must stay out of the background because the page palette gives them other
  // roles: 127 to 253 are the shadow twins, 254 the letter face. Adding 127 to a background index
  // therefore lands on its shadowed colour.
  for (int i = 127; i < 256; ++i) EXPECT_EQ(count[i], 0) << "index " << i << " present";
}

TEST(PagePalette, ShadowTwinsAreHalfBright) {
  const Palette& p = assets::PagePalette;
  for (int i = 0; i < 127; ++i) {
    const Rgb c = entry(p, i);
    // The halves truncate, so a component of 63 needs a twin of 31.
    EXPECT_EQ(entry(p, 127 + i), (Rgb{c.r / 2, c.g / 2, c.b / 2})) << "entry " << i;
  }
  // A shadow on black stays black; the brightest background colour's twin is 253.
  EXPECT_EQ(entry(p, 0), BLACK);
  EXPECT_EQ(entry(p, 127), BLACK);
}

TEST(PagePalette, LetterFaceAndSpare) {
  EXPECT_EQ(entry(assets::PagePalette, 254), (Rgb{48, 48, 50}));
  EXPECT_EQ(entry(assets::PagePalette, 255), (Rgb{63, 63, 63}));
}

TEST(PageBackground, StaysDarkerThanTheLetters) {
  // Light grey letters with half-bright shadows must read on every background colour.
  const Rgb face = entry(assets::PagePalette, 254);
  for (int i = 0; i < 127; ++i) {
    const Rgb c = entry(assets::PagePalette, i);
    const int luma = 30 * c.r + 59 * c.g + 11 * c.b;
    // The weights add up to 100, so luma runs from 0 to 6300. The face (48, 48, 50) gives 4822,
    // and three quarters of that truncates to 3616: a grey of 36 (3600) passes, one of 37 (3700)
    // fails.
    EXPECT_LT(luma, (30 * face.r + 59 * face.g + 11 * face.b) * 3 / 4) << "entry " << i;
  }
}

class LogoPictureTest : public ::testing::Test {
 protected:
  void SetUp() override { assets::restore_load_values(); }
};

TEST_F(LogoPictureTest, BothImagesUseAllSixteenValues) {
  std::set<int> high, low;
  for (u8 v : assets::LogoPicture) {
    // A byte of 0xA3 adds 10 to the high set and 3 to the low one.
    high.insert(v >> 4);
    low.insert(v & 15);
  }
  EXPECT_EQ(high.size(), 16u);
  EXPECT_EQ(low.size(), 16u);
}

TEST(LogoPalettes, EachShowsOnlyItsOwnNibble) {
  for (int i = 0; i < 256; ++i) {
    // Pixel 0xA3 must look like 0xA0 in the high palette and like 0x03 in the low one; otherwise
    // one image would show through the other.
    EXPECT_EQ(entry(assets::LogoPaletteHigh, i), entry(assets::LogoPaletteHigh, i & 0xF0)) << i;
    EXPECT_EQ(entry(assets::LogoPaletteLow, i), entry(assets::LogoPaletteLow, i & 0x0F)) << i;
  }
}

TEST(LogoPalettes, ImageAIsSixteenGreysOnBlack) {
  EXPECT_EQ(entry(assets::LogoPaletteHigh, 0), BLACK);
  // Starting below zero lets the first grey be 0, which the strict rise would otherwise reject.
  int previous = -1;
  for (int a = 0; a < 16; ++a) {
    const Rgb c = entry(assets::LogoPaletteHigh, a << 4);
    EXPECT_EQ(c.r, c.g) << a;
    EXPECT_EQ(c.g, c.b) << a;
    EXPECT_GT(c.r, previous) << "greys must rise with the value, " << a;
    previous = c.r;
  }
}

TEST_F(LogoPictureTest, ImageBIsACyanPanelOnABlackScreen) {
  const Palette& low = assets::LogoPaletteLow;
  std::array<int, 16> centre{};
  for (int y = 60; y < 340; ++y) {
    for (int x = 60; x < 260; ++x) ++centre[pixel(assets::LogoPicture, x, y) & 15];
  }
  int most = 0;
  for (int b = 1; b < 16; ++b) {
    if (centre[b] > centre[most]) most = b;
  }
  const Rgb panel = entry(low, most);
  EXPECT_GT(panel.g, panel.r + 16) << "panel colour " << most;
  EXPECT_GT(panel.b, panel.r + 16) << "panel colour " << most;
  // The sampled window is 200 by 280, or 56,000 pixels, so the commonest colour must cover more
  // than 28,000.
  EXPECT_GT(centre[most] * 2, 200 * 280) << "the panel fills the middle";

  for (auto [x, y] : std::array<std::array<int, 2>, 4>{{{0, 0}, {319, 0}, {0, 399}, {319, 399}}}) {
    EXPECT_EQ(entry(low, pixel(assets::LogoPicture, x, y) & 15), BLACK) << x << "," << y;
  }
}

TEST_F(LogoPictureTest, ImageAHasTheNameAboveAndTheHandsBelow) {
  auto lit_rows = [](int from, int to) {
    int rows = 0;
    for (int y = from; y < to; ++y) {
      int lit = 0;
      // A pixel counts as lit when its high nibble is above 4, and a row when more than 40 of its
      // 320 pixels are.
      for (int x = 0; x < W; ++x) lit += (pixel(assets::LogoPicture, x, y) >> 4) > 4;
      rows += lit > 40;
    }
    return rows;
  };
  EXPECT_GT(lit_rows(0, H / 2), 100) << "lettering across the upper half";
  EXPECT_GT(lit_rows(H / 2, H), 100) << "hands below";
  for (auto [x, y] : std::array<std::array<int, 2>, 2>{{{0, 0}, {319, 0}}}) {
    EXPECT_EQ(entry(assets::LogoPaletteHigh, pixel(assets::LogoPicture, x, y) & 0xF0), BLACK);
  }
}

TEST(TitlePalette, BlackGroundAndTheTitleFontGreys) {
  const Palette& p = assets::TitlePalette;
  EXPECT_EQ(entry(p, 0), BLACK);
  for (int k = 0; k < title_shades::COUNT; ++k) {
    const int g = title_shades::LEVELS[k];
    EXPECT_EQ(entry(p, title_shades::FIRST + k), (Rgb{g, g, g})) << "shade " << k;
  }
}

}  // namespace
