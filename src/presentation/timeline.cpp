/*
 * Plays the whole intro as a fixed chain of scenes, each of which blocks until its last frame or
 * key has passed. The scenes hand state on through the display module: the palette's fade target,
 * the title pen and the font in use. Most fades follow the same pattern, with the target filled
 * first and fade_to called after it. The order matters, because text_pages swaps the fonts and
 * end_screen has to bring the title font back before it can letter again.
 */
#include "presentation/timeline.h"

#include <algorithm>
#include <cstdint>

#include "assets/assets.h"
#include "display/display.h"
#include "display/font.h"
#include "display/palette.h"
#include "display/surface.h"
#include "platform/platform.h"
#include "player/player.h"
#include "presentation/pages.h"
#include "presentation/wipe.h"

namespace presentation {

namespace {

using display::wait_frames;

constexpr std::uint16_t CURSOR_HIDDEN = 0x0100;     // start line below the end line: no cursor
constexpr std::uint16_t CURSOR_UNDERLINE = 0x0D0E;  // lines 13 to 14
constexpr std::uint8_t TEXT_MODE = 0x03;
// Pens are linear offsets into a screen 320 pixels wide: this one is row 180, column 20.
constexpr std::uint32_t TITLE_PEN_START = 180 * 320 + 20;
constexpr std::uint32_t END_PEN_START = 180 * 320 + 65;
constexpr std::uint32_t TITLE_WORD_GAP = 15;
constexpr std::uint32_t END_WORD_GAP = 20;
constexpr std::uint16_t LETTER_PAUSE = 29;
constexpr std::uint16_t END_LETTER_PAUSE = 22;

void fill_fade_target(std::uint8_t component) { display::palette.fade_target.fill(component); }

void fill_fade_target(const assets::Palette& source) {
    std::copy_n(source, display::palette.fade_target.size(), display::palette.fade_target.begin());
}

// The pen is not moved here. Callers add only the word gaps, so spacing within a word is left to
// draw_title_glyph.
void letter(char code, std::uint16_t pause) {
    display::draw_title_glyph(static_cast<std::uint8_t>(code));
    wait_frames(pause);
}

void start_up() {
    platform::bios_set_cursor_shape(CURSOR_HIDDEN);
    platform::dos_print(assets::StartupLine.data());
    player::player_start();
}

void title() {
    display::set_display_mode();
    display::upload_palette();
    wait_frames(84);
    display::fonts.title_pen = TITLE_PEN_START;
    for (const char c : {'C', 'O', 'M', 'I', 'N', 'G'}) letter(c, LETTER_PAUSE);
    display::fonts.title_pen += TITLE_WORD_GAP;
    for (const char c : {'S', 'O', 'O', 'N'}) letter(c, LETTER_PAUSE);
    display::fonts.title_pen += TITLE_WORD_GAP;
    letter('T', LETTER_PAUSE);
    letter('H', LETTER_PAUSE);
    // The last letter bypasses letter() because its pause is 20 frames, not LETTER_PAUSE.
    display::draw_title_glyph('E');
    wait_frames(20);
}

void logo() {
    display::fade_to(4);  // the FadeTarget still holds its load value, white
    display::upload_picture(assets::LogoPicture);
    fill_fade_target(assets::LogoPaletteHigh);
    display::fade_to(17);
    wait_frames(660);
    fill_fade_target(assets::LogoPaletteLow);
    display::fade_to(60);
    wait_frames(150);
    fill_fade_target(0);
    display::fade_to(16);
}

void text_pages() {
    display::set_display_start(0);
    display::swap_fonts();
    display::upload_picture(assets::PageBackground);
    // With the working palette at zero, the fade to PagePalette starts from black.
    display::palette.working_palette.fill(0);
    fill_fade_target(assets::PagePalette);
    display::fade_to(32);
    run_pages();
}

void end_screen() {
    fill_fade_target(0);
    display::fade_to(63);
    display::clear_display();
    // Must come before the first letter below, as text_pages left the fonts swapped.
    display::restore_title_font();
    std::copy_n(assets::TitlePalette, display::palette.working_palette.size(), display::palette.working_palette.begin());
    display::upload_palette();
    display::fonts.title_pen = END_PEN_START;
    wait_frames(END_LETTER_PAUSE);
    for (const char c : {'.', '.', '.', 'T', 'H', 'E'}) letter(c, END_LETTER_PAUSE);
    display::fonts.title_pen += END_WORD_GAP;
    letter('E', END_LETTER_PAUSE);
    letter('N', END_LETTER_PAUSE);
    display::draw_title_glyph('D');
    wait_frames(100);
    wait_frames(100);
    fill_fade_target(63);
    display::fade_to(63);
    fill_fade_target(0);
    display::fade_to(16);
}

void write_info_file() {
    const platform::DosResult created = platform::dos_create(assets::InfoFileName, 0);
    // A failed create leaves no handle in ax, so the write and close must be skipped.
    if (created.carry) return;  // no file, no message: the exit goes on
    platform::dos_write(created.ax, assets::InfoText, static_cast<std::uint16_t>(assets::INFO_TEXT_SIZE));
    platform::dos_close(created.ax);
}

void exit_to_dos() {
    platform::bios_set_mode(TEXT_MODE);
    platform::bios_set_cursor_shape(CURSOR_HIDDEN);
    platform::dos_print(assets::CreditsText.data());
    write_info_file();
    // The music fades over 255 frames, one step a frame, because set_volume multiplies by the
    // master volume on its next tick. At master 1 the table index is already 0 for a channel
    // volume below 256, so the player is stopped only after the fade has run out.
    for (int v = 255; v >= 1; --v) {
        wait_frames(1);
        player::state.master_volume = static_cast<std::uint8_t>(v);
    }
    platform::bios_set_cursor_shape(CURSOR_UNDERLINE);
    player::player_stop();
    platform::dos_exit(0);
}

}  // namespace

void run_timeline() {
    start_up();
    title();
    logo();
    text_pages();
    end_screen();
    exit_to_dos();
}

// Assigning {} brings back the default member values, so pages.script points at the PageScript
// again and the wipe step is 0.
void restore_program_image() {
    assets::restore_load_values();
    display::restore_load_values();
    player::restore_load_values();
    pages = {};
    wipe = {};
}

}  // namespace presentation
