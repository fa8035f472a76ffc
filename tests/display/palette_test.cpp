// Palette uploads and fades, seen as the DAC writes they make and the frames they take.
#include "display/palette.h"

#include <gtest/gtest.h>

#include <vector>

#include "display/display.h"
#include "machine/internal.h"
#include "machine/machine.h"

namespace {

using machine::u8;
using Upload = std::vector<u8>;

class Fades : public ::testing::Test {
protected:
    // A fade starts from whatever the global working palette holds, so every test begins from the
    // load values.
    void SetUp() override {
        machine::reset();
        display::restore_load_values();
    }
    void TearDown() override { machine::bus_record(nullptr); }

    // Runs a fade and returns every upload it made, each as the 768 bytes sent after an index write of 0.
    static std::vector<Upload> fade(std::uint16_t steps, std::uint64_t* frames = nullptr) {
        std::vector<machine::BusAccess> log;
        // The frame count is taken before recording starts, and the difference afterwards is the
        // number of frames the fade took.
        const auto first_frame = machine::frame_count();
        machine::bus_record(&log);
        display::fade_to(steps);
        machine::bus_record(nullptr);
        if (frames) *frames = machine::frame_count() - first_frame;
        std::vector<Upload> uploads;
        // An index write to 0x3C8 opens a new upload and each write to 0x3C9 adds a component to
        // it. Reads are skipped, since they send nothing to the DAC.
        for (const auto& a : log) {
            if (!a.write) continue;
            if (a.port == 0x3C8) {
                EXPECT_EQ(a.value, 0);
                uploads.emplace_back();
            } else if (a.port == 0x3C9) {
                EXPECT_FALSE(uploads.empty());
                // A component without an index write before it is reported above, and this check
                // then keeps back() off an empty vector.
                if (!uploads.empty()) uploads.back().push_back(a.value);
            }
        }
        for (const auto& u : uploads) EXPECT_EQ(u.size(), 768u);
        return uploads;
    }
};

// Each step is from + (to - from) * step / steps, with the division truncated toward zero. From 10
// to 0 in 3 steps the changes are -3, -6 and -10, giving 7, 4 and 0; rounding down would give 6
// first. Equal ends still take all their steps.
TEST_F(Fades, ComponentsTruncateTowardZeroFromTheFadeStart) {
    struct Case {
        u8 from, to;
        std::uint16_t steps;
        std::vector<u8> values;
    };
    const Case cases[] = {
        {10, 0, 3, {7, 4, 0}},  {63, 0, 4, {48, 32, 16, 0}}, {0, 63, 4, {15, 31, 47, 63}},
        {0, 10, 3, {3, 6, 10}}, {40, 40, 2, {40, 40}},       {63, 5, 1, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.from) << " to " << int(c.to) << " in " << c.steps);
        display::palette.working_palette.fill(c.from);
        // This last byte fades from 33 to 0 beside the others, so a fade that applied one change
        // to the whole palette would fail. In 3 steps it goes 22, 11, 0.
        display::palette.working_palette[767] = 33;  // another byte on its own course
        display::palette.fade_target.fill(c.to);
        display::palette.fade_target[767] = 0;
        std::uint64_t frames = 0;
        const std::vector<Upload> uploads = fade(c.steps, &frames);
        EXPECT_EQ(frames, c.steps);
        ASSERT_EQ(uploads.size(), c.values.size());
        for (std::size_t s = 0; s < uploads.size(); ++s) {
            EXPECT_EQ(uploads[s][0], c.values[s]) << "step " << s + 1;
            EXPECT_EQ(uploads[s][766], c.values[s]) << "step " << s + 1;
            EXPECT_EQ(uploads[s][767], 33 - 33 * int(s + 1) / c.steps) << "step " << s + 1;
        }
        // The working palette must end equal to the target, so that a following fade starts from
        // what is on the screen.
        EXPECT_EQ(display::palette.working_palette, display::palette.fade_target);
        EXPECT_EQ(uploads.back(), Upload(display::palette.fade_target.begin(), display::palette.fade_target.end()));
    }
}

// A difference of 1 over 32 steps truncates to 0 as far as 31 / 32 and becomes 1 only at 32 / 32.
TEST_F(Fades, AOneInThirtyTwoComponentWaitsForTheLastStep) {
    display::palette.working_palette.fill(0);
    display::palette.fade_target.fill(0);
    display::palette.fade_target[5] = 1;
    const std::vector<Upload> uploads = fade(32);
    ASSERT_EQ(uploads.size(), 32u);
    for (std::size_t s = 0; s < 31; ++s) EXPECT_EQ(uploads[s][5], 0) << "step " << s + 1;
    EXPECT_EQ(uploads[31][5], 1);
}

TEST_F(Fades, EachStepIsShownAfterItsOwnRetrace) {
    display::palette.fade_target.fill(0);
    std::vector<machine::BusAccess> log;
    const auto first = machine::frame_count();
    machine::bus_record(&log);
    display::fade_to(5);
    machine::bus_record(nullptr);
    // The index write of each upload comes just after a retrace has ended.
    int uploads = 0;
    for (const auto& a : log)
        if (a.write && a.port == 0x3C8) {
            ++uploads;
            // The index write comes after the retrace has ended, yet two ticks earlier the retrace
            // was still on, so the upload starts right at its end.
            EXPECT_FALSE(machine::vga_in_retrace(a.time));
            EXPECT_TRUE(machine::vga_in_retrace(a.time - 2));
        }
    EXPECT_EQ(uploads, 5);
    // Five steps take exactly five frames, with no extra wait before the first or after the last.
    EXPECT_EQ(machine::frame_count() - first, 5u);
    // The DAC shows the target once the fade is over.
    const u8* dac = machine::vga_dac();
    for (int j = 0; j < 768; ++j) ASSERT_EQ(dac[j], 0) << j;
}

// An upload does not wait for a retrace: the frame count stays put, and the log holds just one
// index write and 768 components.
TEST_F(Fades, AnUploadSendsTheWorkingPaletteAtOnceInOrder) {
    for (int j = 0; j < 768; ++j) display::palette.working_palette[j] = static_cast<u8>(j % 64);
    std::vector<machine::BusAccess> log;
    const auto first = machine::frame_count();
    machine::bus_record(&log);
    display::upload_palette();
    machine::bus_record(nullptr);
    EXPECT_EQ(machine::frame_count(), first);
    ASSERT_EQ(log.size(), 769u);
    // The expected entry borrows the recorded time, so only the port, value and direction are
    // really compared.
    EXPECT_EQ(log[0], (machine::BusAccess{log[0].time, 0x3C8, 0, true}));
    for (int j = 0; j < 768; ++j)
        EXPECT_EQ(log[1 + j], (machine::BusAccess{log[1 + j].time, 0x3C9, static_cast<u8>(j % 64), true}));
    for (int j = 0; j < 768; ++j) ASSERT_EQ(machine::vga_dac()[j], j % 64);
}

}  // namespace
