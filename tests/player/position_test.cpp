// Song position: rows, end of pattern, end of the order list, jumps, breaks, delays, speed 0.
#include <gtest/gtest.h>

#include <vector>

#include "machine/internal.h"
#include "player/module.h"
#include "player/module_builder.h"
#include "player/pitch.h"
#include "player/player.h"

namespace {

using namespace player;

constexpr std::uint16_t ROW = 24;  // four channels
constexpr std::uint16_t PATTERN_END = 64 * ROW;

class Position : public ::testing::Test {
protected:
    std::vector<std::uint8_t> module = test::ModuleBuilder(4, 4, 5)
                                           .orders({1, 2, 3, 0, 4, 2})
                                           .cell(2, 5, 0, {.note = 30, .instrument = 1})
                                           .sample(0, {.bytes = {1, 2}})
                                           .build();
    void SetUp() override {
        machine::reset();
        restore_load_values();
        state.module_image = module.data();
        state.channel_count = 4;
        state.pattern_count = 5;
        state.gus_base_port = machine::GF1_BASE_PORT;
        build_pitch_table(PITCH_DIVISOR);
        next_order();
    }
    void TearDown() override { restore_load_values(); }
    // One tick through the timer handler, as the interrupt that completes it.
    void tick() {
        state.bios_chain_count = 100;
        state.irqs_per_tick = 20;
        state.irqs_before_tick = 19;
        state.irq_count = 19;
        timer_interrupt();
    }
};

TEST_F(Position, OrderListWrapsAtItsEnd) {
    std::vector<std::uint8_t> m = module;
    m[ORDER_LIST_OFFSET + 3] = ORDER_END;  // positions 0, 1, 2, then 0 again
    state.module_image = m.data();
    state.order_index = NONE16;
    std::vector<int> patterns;
    for (int i = 0; i < 5; ++i) {
        next_order();
        patterns.push_back(state.current_pattern);
        EXPECT_EQ(state.row_offset, 0);
    }
    EXPECT_EQ(patterns, (std::vector<int>{1, 2, 3, 1, 2}));
}

TEST_F(Position, EndOfPatternMovesToTheNextEntry) {
    state.row_offset = 62 * ROW;
    row_pass();
    EXPECT_EQ(state.order_index, 0);
    EXPECT_EQ(state.row_offset, 63 * ROW);
    state.loop_row = 5 * ROW;
    row_pass();
    EXPECT_EQ(state.order_index, 1);
    EXPECT_EQ(state.current_pattern, 2);
    EXPECT_EQ(state.row_offset, 0);
    EXPECT_EQ(state.loop_row, 0);
}

TEST_F(Position, JumpAndBreakBothPending) {
    state.order_jump = 3;
    state.row_jump = 10 * ROW;
    row_pass();
    // next_order once, for the jump; the break's target then lands in the new pattern.
    EXPECT_EQ(state.order_index, 4);
    EXPECT_EQ(state.current_pattern, 4);
    EXPECT_EQ(state.row_offset, 10 * ROW);
    EXPECT_EQ(state.order_jump, NONE16);
    EXPECT_EQ(state.row_jump, NONE16);
}

TEST_F(Position, BreakAndJumpTargets) {
    struct Case {
        const char* what;
        std::uint16_t row_jump;
        std::uint16_t order_jump;
        std::uint16_t order_index;
        std::uint16_t row_offset;
    };
    const Case cases[] = {
        {"break to row 0", 0, NONE16, 1, 0},
        {"break to row 7", 7 * ROW, NONE16, 1, 7 * ROW},
        {"break to row 64 meets the end of pattern", PATTERN_END, NONE16, 2, 0},
        {"jump within the pattern", 0x8000 | (3 * ROW), NONE16, 0, 3 * ROW},
        {"jump to entry 4", NONE16, 3, 4, 0},
        {"jump past the last entry wraps", NONE16, 5, 0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        state.row_offset = 20 * ROW;
        state.row_jump = c.row_jump;
        state.order_jump = c.order_jump;
        row_pass();
        EXPECT_EQ(state.order_index, c.order_index) << c.what;
        EXPECT_EQ(state.current_pattern, module[ORDER_LIST_OFFSET + c.order_index]) << c.what;
        EXPECT_EQ(state.row_offset, c.row_offset) << c.what;
    }
}

// Past the end mark only entries that name a pattern are played; any other entry, and the end
// of the 256 entries, ends the song as the mark does.
TEST_F(Position, JumpsPastTheEndMark) {
    std::vector<std::uint8_t> m = module;  // entries 0..5 as above, 0xFF at 6
    m[ORDER_LIST_OFFSET + 7] = 3;
    m[ORDER_LIST_OFFSET + 8] = 200;
    m[ORDER_LIST_OFFSET + 9] = 5;  // one past the last pattern
    m[ORDER_LIST_OFFSET + 255] = 4;
    const struct {
        std::uint16_t order_jump;
        std::uint16_t order_index;
        std::uint8_t pattern;
    } cases[] = {
        {6, 7, 3},     // a real pattern after the mark is played
        {7, 0, 1},     // 200 names no pattern
        {8, 0, 1},     // nor does 5 of 5
        {0xFE, 255, 4},
        {0xFF, 0, 1},  // entry 256 is past the list
    };
    for (const auto& c : cases) {
        SetUp();
        state.module_image = m.data();
        state.order_jump = c.order_jump;
        row_pass();
        EXPECT_EQ(state.order_index, c.order_index) << c.order_jump;
        EXPECT_EQ(state.current_pattern, c.pattern) << c.order_jump;
        EXPECT_EQ(state.row_offset, 0) << c.order_jump;
    }
    // From the last entry the song goes on at the first.
    state.row_offset = PATTERN_END - ROW;
    state.order_index = 255;
    row_pass();
    EXPECT_EQ(state.order_index, 0);
    EXPECT_EQ(state.current_pattern, 1);
}

TEST_F(Position, PatternDelayHoldsTheRowThenLeavesIt) {
    state.row_offset = 4 * ROW;
    state.pattern_delay = 2;  // as a delay command on the row before would leave it
    row_pass();
    EXPECT_EQ(state.row_offset, 4 * ROW);
    EXPECT_EQ(state.pattern_delay, 1);
    row_pass();
    EXPECT_EQ(state.row_offset, 5 * ROW);
    EXPECT_EQ(state.pattern_delay, NONE8);
}

TEST_F(Position, PatternDelayAndBreakOnOneRow) {
    // Entry 0 plays pattern 1; its row 4 holds a delay of 2 and a break to row 10.
    std::vector<std::uint8_t> m = module;
    std::uint8_t* cell = &m[cell_offset(4, 1, 4, 0)];
    cell[pattern_cell::FX1_COMMAND] = 0x0E;
    cell[pattern_cell::FX1_PARAM] = 0xE2;
    cell[pattern_cell::FX2_COMMAND] = 0x0D;
    cell[pattern_cell::FX2_PARAM] = 0x10;
    state.module_image = m.data();
    state.row_offset = 4 * ROW;
    row_pass();  // the break is taken at once, into the next entry
    EXPECT_EQ(state.order_index, 1);
    EXPECT_EQ(state.row_offset, 10 * ROW);
    EXPECT_EQ(state.pattern_delay, 2);
    row_pass();
    EXPECT_EQ(state.row_offset, 10 * ROW);
    row_pass();  // the delay runs out: the head leaves the target row unread
    EXPECT_EQ(state.row_offset, 11 * ROW);
    EXPECT_EQ(state.pattern_delay, NONE8);
    EXPECT_EQ(state.order_index, 1);
}

TEST_F(Position, RowPassOnceEverySpeedTicks) {
    std::vector<int> row_ticks;
    for (int t = 1; t <= 13; ++t) {
        const std::uint16_t before = state.row_offset;
        tick();
        if (state.row_offset != before) row_ticks.push_back(t);
    }
    EXPECT_EQ(row_ticks, (std::vector<int>{6, 12}));
    EXPECT_EQ(state.tick_countdown, 5);
}

TEST_F(Position, SpeedCommandCountsFromItsOwnRow) {
    std::vector<std::uint8_t> m = module;
    std::uint8_t* cell = &m[cell_offset(4, 1, 0, 1)];  // entry 0, pattern 1, row 0, channel 1
    cell[pattern_cell::FX1_COMMAND] = 0x0F;
    cell[pattern_cell::FX1_PARAM] = 3;
    state.module_image = m.data();
    std::vector<int> row_ticks;
    for (int t = 1; t <= 13; ++t) {
        const std::uint16_t before = state.row_offset;
        tick();
        if (state.row_offset != before) row_ticks.push_back(t);
    }
    EXPECT_EQ(row_ticks, (std::vector<int>{6, 9, 12}));
}

TEST_F(Position, SpeedZeroReadsTheSameRowEvery256Ticks) {
    // Entry 1 plays pattern 2, whose row 5 starts a note on channel 0.
    state.order_index = 0;
    next_order();
    state.row_offset = 5 * ROW;
    state.speed = 0;
    state.tick_countdown = 1;
    std::vector<int> row_ticks;
    for (int t = 1; t <= 600; ++t) {
        tick();
        if (channels.ch_start_offset[0] == 0) row_ticks.push_back(t);
        EXPECT_EQ(state.row_offset, 5 * ROW) << "tick " << t;
    }
    EXPECT_EQ(row_ticks, (std::vector<int>{1, 257, 513}));
}

}  // namespace
