// intro-capture's command line: what it accepts and what it refuses.
#include <gtest/gtest.h>

#include "hosts/capture/options.h"

namespace {

TEST(CaptureOptions, FrameListsAndKeyScripts) {
    // A range stays one entry however many frames it spans, so 0, 84 and 100-120 give three
    // entries, not 23.
    std::vector<capture::FrameRange> frames;
    ASSERT_TRUE(capture::parse_frame_list("0,84,100-120", frames));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1].first, 84u);
    EXPECT_EQ(frames[2].last, 120u);
    // Refused are an empty list, an empty item, a range that runs backwards, a non-number, a range
    // without its end and a negative number.
    for (const char* bad : {"", "1,,2", "5-3", "a", "1-", "-4"}) EXPECT_FALSE(capture::parse_frame_list(bad, frames)) << bad;

    std::vector<capture::ScriptedKey> keys;
    ASSERT_TRUE(capture::parse_key_script("10:space,20:esc,30:enter,40:Q", keys));
    ASSERT_EQ(keys.size(), 4u);
    // PC keyboard make codes, set 1: Space 0x39, Esc 0x01, Enter 0x1C, Q 0x10.
    EXPECT_EQ(keys[0].scan_code, 0x39);
    EXPECT_EQ(keys[1].scan_code, 0x01);
    EXPECT_EQ(keys[2].scan_code, 0x1C);
    EXPECT_EQ(keys[3].scan_code, 0x10);
    // The script says Q, but the character comes out in lower case.
    EXPECT_EQ(keys[3].character, 'q');
    for (const char* bad : {"10", "x:space", "10:tab", "10:space,"}) EXPECT_FALSE(capture::parse_key_script(bad, keys)) << bad;
}

TEST(CaptureOptions, CommandLines) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        bool auto_keys;
        // In PIT ticks, so auto:0.5 gives PIT_HZ / 2; like auto_keys, compared only when ok is
        // true.
        std::uint64_t auto_delay;
    };
    const Case cases[] = {
        {{}, true, true, 2 * machine::PIT_HZ},
        {{"--keys", "auto:0.5"}, true, true, machine::PIT_HZ / 2},
        {{"--keys", "100:space"}, true, false, 2 * machine::PIT_HZ},
        {{"--keys", "auto:-1"}, false, true, 0},
        {{"--keys"}, false, true, 0},
        {{"--frames", "1-3"}, false, true, 0},  // frames without --png
        {{"--bogus"}, false, true, 0},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so no option carries over from the one before.
        capture::Options options;
        bool help = false;
        std::string error;
        const bool ok = capture::parse_options(c.args, options, help, error);
        EXPECT_EQ(ok, c.ok) << (c.args.empty() ? "" : c.args[0]);
        if (ok) {
            EXPECT_EQ(options.auto_keys, c.auto_keys);
            EXPECT_EQ(options.auto_delay, c.auto_delay);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    capture::Options options;
    bool help = false;
    std::string error;
    EXPECT_TRUE(capture::parse_options({"--help"}, options, help, error));
    EXPECT_TRUE(help);
}

}  // namespace
