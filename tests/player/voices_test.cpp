// The voice output and the pre-tick ramp-down: what each writes to the card, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/internal.h"
#include "player/card_trace.h"
#include "player/module_builder.h"
#include "player/player.h"

namespace {

using namespace player;
using Lines = std::vector<std::string>;

// Checks, write by write, what output_voices() and ramp_down_before_tick() send to the emulated
// card and what they leave in the channel arrays. A test fills channel 0, starts a CardTrace,
// makes one call and compares the lines taken from the trace. A line reads as direction, voice,
// register and value in hex. SetUp leaves the channel with no start and no pan pending, so a test
// sees only the frequency and volume writes unless it asks for more.
class Voices : public ::testing::Test {
protected:
    // A member, not a local of SetUp, because state.module_image keeps a raw pointer into it for
    // the length of the test.
    std::vector<std::uint8_t> module = test::ModuleBuilder(4, 1, 1).build();
    void SetUp() override {
        machine::reset();
        restore_load_values();
        state.module_image = module.data();
        state.channel_count = 1;
        state.gus_base_port = machine::GF1_BASE_PORT;
        channels.ch_pan_pending[0] = NONE8;
        channels.ch_start_offset[0] = NO_START;
        // At 8363 the c4 rate leaves the pitch unscaled: 12,696 gives 12,696 >> 6 = 198, or 00c6.
        channels.ch_c4_rate[0] = 8363;
        // 0x0A00 is the bottom of the volume ramps, so the channel begins silent.
        channels.ch_gf1_volume[0] = 0x0A00;
    }
    void TearDown() override { restore_load_values(); }
    // Also arms a start at offset 0; a test that wants another offset must set it after this call.
    // Loop points are relative to start, while end is absolute and one past the last sample.
    void sample(std::uint32_t start, std::uint32_t end, std::uint8_t mode, std::uint32_t loop_start = 0,
                std::uint32_t loop_end = 0) {
        channels.ch_data_start[0] = start;
        channels.ch_data_end[0] = end;
        channels.ch_voice_mode[0] = mode;
        channels.ch_loop_start[0] = loop_start;
        channels.ch_loop_end[0] = loop_end;
        channels.ch_start_offset[0] = 0;
    }
    // One delay shows up as six reads of the base port, so the read count is divided by six.
    static int delays(test::CardTrace& trace) {
        int reads = 0;
        for (const auto& a : trace.records()) reads += !a.write && a.port == machine::GF1_BASE_PORT;
        return reads / 6;
    }
};

TEST_F(Voices, OneShotSample) {
    sample(1000, 1100, 0x00);
    channels.ch_pitch[0] = 12'696;
    channels.ch_volume[0] = 255;
    test::CardTrace trace;
    output_voices();
    EXPECT_EQ(delays(trace), 6);
    // An address is split over two registers: the high word is the address >> 7, the low word its
    // lower 7 bits << 9. For 1000 that is 7 and 104 << 9 = d000.
    EXPECT_EQ(trace.take(), (Lines{"w 1 00 03", "w 1 0a 0007", "w 1 0b d000",  // position 1000
                                   "w 1 04 0008", "w 1 05 9600",               // end 1099
                                   "w 1 00 00", "w 1 01 00c6",                 // 12,696 >> 6
                                   "w 1 0d 03", "w 1 07 0a00", "w 1 08 f700", "w 1 0d 00"}));
    // The start is used up, so the next call won't restart the sample.
    EXPECT_EQ(channels.ch_start_offset[0], NO_START);
    EXPECT_EQ(channels.ch_gf1_volume[0], 0xF700);
}

TEST_F(Voices, LoopingSample) {
    sample(25'842, 25'842 + 4'660, 0x08, 4'149, 4'655);
    test::CardTrace trace;
    output_voices();
    EXPECT_EQ(delays(trace), 8);
    // With a loop, the end comes from the loop end, 25,842 + 4,655 = 30,497, and not from the last
    // sample of the data, 30,501.
    EXPECT_EQ(trace.take(), (Lines{"w 1 00 03", "w 1 0a 00c9", "w 1 0b e400",  // position 25,842
                                   "w 1 04 00ee", "w 1 05 4200",               // end 30,497
                                   "w 1 02 00ea", "w 1 03 4e00",               // loop start 29,991
                                   "w 1 00 08", "w 1 01 0000", "w 1 09 0000"}));
}

TEST_F(Voices, EmptySampleAndStartsPastTheEnd) {
    struct Case {
        std::uint32_t start, end, offset;
        std::uint8_t mode;
        Lines address;
    };
    // A start at or past the end is pulled back to the last sample, end - 1: 1000 + 100 and 1000 +
    // 5000 both give 1099. For the empty sample end - 1 wraps below zero, which fills both address
    // words with ones.
    const Case cases[] = {
        {0, 0, 0, 0x00, {"w 1 0a ffff", "w 1 0b fe00", "w 1 04 ffff", "w 1 05 fe00", "w 1 00 00"}},
        {1000, 1100, 100, 0x00, {"w 1 0a 0008", "w 1 0b 9600", "w 1 04 0008", "w 1 05 9600", "w 1 00 00"}},
        {1000, 1100, 5000, 0x10, {"w 1 0a 0008", "w 1 0b 9600", "w 1 04 0008", "w 1 05 9600", "w 1 00 00"}},
    };
    for (const Case& c : cases) {
        sample(c.start, c.end, c.mode);
        channels.ch_start_offset[0] = c.offset;
        test::CardTrace trace;
        output_voices();
        const Lines lines = trace.take();
        ASSERT_GE(lines.size(), 6u);
        // Skips the leading voice stop and compares the two address pairs and the control write.
        EXPECT_EQ(Lines(lines.begin() + 1, lines.begin() + 6), c.address) << c.start << " " << c.offset;
    }
}

TEST_F(Voices, FrequencyWord) {
    struct Case {
        std::uint8_t type;
        std::uint16_t c4_rate;
        std::uint32_t pitch;
        const char* line;
    };
    // Types 3 and 4 scale the pitch by c4_rate / 8363 before the shift: 12,696 * 8280 / 8363 is
    // about 12,570, and >> 6 gives 196, or 00c4. Type 2 instead takes c4_rate as a signed offset,
    // shifts it by 6 as well and adds it: 0x0100 gives 4 + 200 = 204, or 00cc.
    const Case cases[] = {
        {4, 8363, 12'696, "w 1 01 00c6"},    {4, 8280, 12'696, "w 1 01 00c4"},  // about 1 % lower
        {3, 65'535, 542'333, "w 1 01 0364"},                                    // the low 16 bits of 66,404
        {2, 0xFF80, 12'800, "w 1 01 00c6"},                                     // -128 >> 6 = -2 added to 200
        {2, 0x0100, 12'800, "w 1 01 00cc"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> m = module;
        m[0] = c.type;
        state.module_image = m.data();
        channels.ch_c4_rate[0] = c.c4_rate;
        channels.ch_pitch[0] = c.pitch;
        test::CardTrace trace;
        output_voices();
        EXPECT_EQ(trace.take(), (Lines{c.line, "w 1 09 0000"})) << int(c.type) << " " << c.c4_rate;
    }
    // The last m is gone by now, so the pointer must return to the fixture's own module.
    state.module_image = module.data();
}

TEST_F(Voices, PendingPanIsReadBackThenWritten) {
    channels.ch_pan_pending[0] = 12;
    test::CardTrace trace;
    output_voices();
    EXPECT_EQ(trace.take(), (Lines{"w 1 01 0000", "r 1 8c 07", "w 1 0c 0c", "w 1 09 0000"}));
    // ch_pan_last takes the position read from the card before the write, not the new 12.
    EXPECT_EQ(channels.ch_pan_last[0], 7);
    EXPECT_EQ(channels.ch_pan_pending[0], NONE8);
    output_voices();
    EXPECT_EQ(trace.take(), (Lines{"w 1 01 0000", "w 1 09 0000"}));
}

TEST_F(Voices, VolumeRamps) {
    struct Case {
        std::uint8_t master, volume;
        std::uint16_t before;
        Lines lines;
        std::uint16_t after;
    };
    // Register 07 gets the lower level and 08 the higher one whichever way the ramp runs; the
    // direction is in the last write, 00 for up and 40 for down. The cut to 0 needs a channel
    // volume of 0 and a level already at 0x0A00, and it leaves the stored level there.
    const Case cases[] = {
        {255, 255, 0x0A00, {"w 1 0d 03", "w 1 07 0a00", "w 1 08 f700", "w 1 0d 00"}, 0xF700},
        {255, 128, 0xF700, {"w 1 0d 03", "w 1 07 e700", "w 1 08 f700", "w 1 0d 40"}, 0xE700},
        {255, 128, 0xE700, {"w 1 0d 03"}, 0xE700},  // same level: the ramp is only stopped
        {255, 0, 0xF700, {"w 1 0d 03", "w 1 07 0a00", "w 1 08 f700", "w 1 0d 40"}, 0x0A00},
        {255, 0, 0x0A00, {"w 1 09 0000"}, 0x0A00},  // then cut to 0
        {1, 255, 0xF700, {"w 1 0d 03", "w 1 07 0a00", "w 1 08 f700", "w 1 0d 40"}, 0x0A00},
        {1, 255, 0x0A00, {"w 1 0d 03"}, 0x0A00},  // the last fade step never cuts
    };
    for (const Case& c : cases) {
        state.master_volume = c.master;
        channels.ch_volume[0] = c.volume;
        channels.ch_gf1_volume[0] = c.before;
        test::CardTrace trace;
        output_voices();
        Lines lines = trace.take();
        lines.erase(lines.begin());  // the frequency
        EXPECT_EQ(lines, c.lines) << int(c.master) << " " << int(c.volume) << " " << c.before;
        EXPECT_EQ(channels.ch_gf1_volume[0], c.after);
    }
}

TEST_F(Voices, ChannelsPlayOnTheVoiceAfterTheirNumber) {
    state.channel_count = 3;
    // SetUp prepares channel 0 only.
    for (int ch = 0; ch < 3; ++ch) {
        channels.ch_pan_pending[ch] = NONE8;
        channels.ch_start_offset[ch] = NO_START;
        channels.ch_gf1_volume[ch] = 0x0A00;
    }
    test::CardTrace trace;
    output_voices();
    EXPECT_EQ(trace.take(),
              (Lines{"w 1 01 0000", "w 1 09 0000", "w 2 01 0000", "w 2 09 0000", "w 3 01 0000", "w 3 09 0000"}));
}

TEST_F(Voices, RampDownBeforeTick) {
    struct Case {
        const char* what;
        std::uint32_t start_offset;
        std::uint8_t pan_pending, pan_last;
        std::uint16_t volume;
        Lines lines;
    };
    // A ramp needs a pending start, and a pending pan at most 4 steps from the last one suppresses
    // it: 3 and 11 against 7 do, 12 does not. NONE8 means no pan is pending and doesn't hold the
    // ramp back.
    const Case cases[] = {
        {"restart pending", 0, NONE8, 0, 0xF700, {"w 1 0d 03", "w 1 07 0a00", "w 1 08 f700", "w 1 0d 40"}},
        {"already silent", 0, NONE8, 0, 0x0A00, {"w 1 0d 03", "w 1 07 0a00"}},
        {"no restart", NO_START, NONE8, 0, 0xF700, {}},
        {"small pan move", 0, 3, 7, 0xF700, {}},
        {"small pan move down", 0, 11, 7, 0xF700, {}},
        {"large pan move", 0, 12, 7, 0xF700, {"w 1 0d 03", "w 1 07 0a00", "w 1 08 f700", "w 1 0d 40"}},
    };
    for (const Case& c : cases) {
        channels.ch_start_offset[0] = c.start_offset;
        channels.ch_pan_pending[0] = c.pan_pending;
        channels.ch_pan_last[0] = c.pan_last;
        channels.ch_gf1_volume[0] = c.volume;
        test::CardTrace trace;
        ramp_down_before_tick();
        EXPECT_EQ(trace.take(), c.lines) << c.what;
        // Four lines mean a full ramp, which stores the silent level; otherwise the stored volume
        // stays as it was.
        EXPECT_EQ(channels.ch_gf1_volume[0], c.lines.size() == 4 ? 0x0A00 : c.volume) << c.what;
    }
}

}  // namespace
