// The built-in song through player_start: what the player reads from it and puts on the card.
#include <gtest/gtest.h>

#include "assets/assets.h"
#include "gf1/gf1.h"
#include "machine/internal.h"
#include "player/module.h"
#include "player/player.h"

namespace {

using namespace player;

// Starts the player on the built-in module and inspects the result: the counts and pans read from
// it, the sample bytes in card memory, and one position jump taken from real pattern data. Each
// test gets a reset machine and a new start. Interrupts stay off during the checks, so the timer
// cannot advance the song, and come back on before player_stop.
class Song : public ::testing::Test {
protected:
    void SetUp() override {
        machine::reset();
        restore_load_values();
        player_start();
        platform::disable_interrupts();  // the song stands still while the test looks
    }
    void TearDown() override {
        platform::enable_interrupts();
        player_stop();
        restore_load_values();
    }
};

TEST_F(Song, CountsPansAndFirstPosition) {
    EXPECT_EQ(state.module_image, assets::ModuleImage);
    EXPECT_EQ(module_type(), 4);
    EXPECT_EQ(state.channel_count, 4);
    EXPECT_EQ(state.pattern_count, 17);
    // The outer channels expect 3 and the inner ones 12.
    for (unsigned ch = 0; ch < 4; ++ch) EXPECT_EQ(channels.ch_pan_pending[ch], (ch == 0 || ch == 3) ? 3 : 12);
    EXPECT_EQ(state.order_index, 0);
    EXPECT_EQ(state.current_pattern, 1);
}

TEST_F(Song, EverySampleIsInCardMemoryWithItsLastByteRepeated) {
    const u8* m = assets::ModuleImage;
    // Follows the sample bytes through the image, where they lie packed in header order behind the
    // patterns. DATA_START is the address in card memory instead.
    u32 source = sample_data_offset(4, 17);
    EXPECT_EQ(source, 0x7707u);
    unsigned samples = 0;
    u32 highest = 0;
    for (u32 k = 0; k < SAMPLE_HEADER_COUNT; ++k) {
        const u8* h = m + sample_header_offset(k);
        const u32 start = read24(h + sample_header::DATA_START);
        const u32 end = read24(h + sample_header::DATA_END);
        if (start == end) continue;
        ++samples;
        for (u32 i = 0; i < end - start; ++i) {
            ASSERT_EQ(gf1::gf1_peek(state.gus_base_port, start + i), m[source + i]) << "sample " << k << " byte " << i;
        }
        // The end is exclusive, so this is the extra byte after the sample.
        EXPECT_EQ(gf1::gf1_peek(state.gus_base_port, end), m[source + end - start - 1]) << "sample " << k;
        source += end - start;
        highest = std::max(highest, end);
    }
    EXPECT_EQ(samples, 9u);
    // The lengths add up to exactly the rest of the image.
    EXPECT_EQ(source, assets::MODULE_IMAGE_SIZE);
    EXPECT_EQ(highest, 0x12CE4u);
}

TEST_F(Song, JumpFromTheLastEntryGoesOnAtEntryFour) {
    // The last row of pattern 16, at entry 18, carries the position jump to entry 3 + 1.
    state.order_index = 18;
    state.current_pattern = 16;
    // Row 63 of 24 bytes each, the last in the pattern.
    state.row_offset = 63 * 24;
    row_pass();
    EXPECT_EQ(state.order_index, 4);
    EXPECT_EQ(state.current_pattern, 4);
    EXPECT_EQ(state.row_offset, 0);
}

}  // namespace
