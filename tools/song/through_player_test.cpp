// The builder's checks through the player: the built-in song passes; a module that loses time or
// tune is caught, at the place where it happens.
#include "through_player.h"

#include <gtest/gtest.h>

#include <vector>

#include "assets/assets.h"
#include "player/module.h"

namespace {

using namespace player;

std::vector<u8> song_module() { return {assets::ModuleImage, assets::ModuleImage + assets::MODULE_IMAGE_SIZE}; }

const std::vector<song::Instrument>& instruments() {
    static const auto made = song::make_instruments();
    return made;
}

// The first note of `channel` in `pattern`, with effect column 1 (empty in the song) set.
std::vector<u8> with_column1(u32 pattern, u32 channel, u8 command, u8 param) {
    auto m = song_module();
    for (u32 row = 0; row < ROWS_PER_PATTERN; ++row) {
        u8* cell = &m[cell_offset(4, pattern, row, channel)];
        if (cell[pattern_cell::NOTE] == 0) continue;
        cell[pattern_cell::FX1_COMMAND] = command;
        cell[pattern_cell::FX1_PARAM] = param;
        return m;
    }
    ADD_FAILURE() << "no note in pattern " << pattern << " channel " << channel;
    return m;
}

TEST(ThroughPlayer, TheBuiltInSongKeepsTimeAndTune) {
    EXPECT_EQ(song::check_timing_and_tuning(song_module(), instruments()), "");
}

TEST(ThroughPlayer, FaultsAreFoundWhereTheyHappen) {
    struct Case {
        const char* what;
        std::vector<u8> module;
        const char* expected;  // a part of the fault's text
    } cases[] = {
        {"a pattern break in pattern 5", with_column1(5, 1, 0x0D, 0x00), "position 5 row 1 next"},
        {"a position jump in pattern 7", with_column1(7, 1, 0x0B, 0x02), "a jump, a break or a delay out of place"},
        {"speed 3", with_column1(4, 1, 0x0F, 0x03), "speed 3"},
        {"tempo 140", with_column1(4, 1, 0x0F, 140), "tick length"},
        {"a pattern delay", with_column1(6, 1, 0x0E, 0xE2), "position 6 row 1 next"},
        {"a lead note at C4 rate 3840", with_column1(4, 3, 0x0E, 0x5F), "plays the lead at"},
    };
    for (const Case& c : cases) {
        const std::string fault = song::check_timing_and_tuning(c.module, instruments());
        EXPECT_NE(fault.find(c.expected), std::string::npos) << c.what << ": " << fault;
    }
}

}  // namespace
