// The band wipe as a viewer sees it: which rows are new after each frame, and what it writes.
#include "presentation/wipe.h"

#include <gtest/gtest.h>

#include <vector>

#include "display/surface.h"
#include "machine/internal.h"
#include "machine/machine.h"

namespace {

using machine::u8;

struct Recorder {
    std::vector<std::vector<u8>> frames;  // 320 x 400 indices per retrace
    std::vector<machine::u64> times;
};

void on_frame(void* context, const machine::Frame& frame) {
    auto* r = static_cast<Recorder*>(context);
    r->frames.emplace_back(frame.pixels, frame.pixels + 320 * 400);
    r->times.push_back(machine::now());
}

class Wipe : public ::testing::Test {
protected:
    void SetUp() override {
        machine::reset();
        presentation::wipe = {};
        display::set_display_mode();
        image.resize(128'000);
        // Never 0, so every pixel of it differs from the cleared screen.
        for (std::size_t p = 0; p < image.size(); ++p) image[p] = static_cast<u8>(1 + (p * 31 + p / 320) % 255);
    }
    void TearDown() override {
        machine::set_hooks({});
        machine::bus_record(nullptr);
    }
    void record() {
        machine::Hooks hooks;
        hooks.context = &recorder;
        hooks.frame = on_frame;
        machine::set_hooks(hooks);
    }
    bool row_is_new(std::size_t frame, int row) const {
        for (int x = 0; x < 320; ++x)
            if (recorder.frames[frame][row * 320 + x] != image[row * 320 + x]) return false;
        return true;
    }

    std::vector<u8> image;
    Recorder recorder;
};

TEST_F(Wipe, RowsArriveInBandsAndFinishTheStaircaseInTheSecondPass) {
    record();
    const auto first = machine::frame_count();
    presentation::wipe_in(image.data());
    ASSERT_EQ(machine::frame_count() - first, 40u);
    ASSERT_EQ(recorder.frames.size(), 40u);  // frame s - 1 is scanned out at step s's retrace
    EXPECT_EQ(presentation::wipe.wipe_step, 40);

    // Line l of band b arrives at step l + 1 when l >= b, and in the second pass, at step 21 + l, otherwise.
    for (int row = 0; row < 400; ++row) {
        const int band = row / 20, line = row % 20;
        const int arrives = line >= band ? line + 1 : 21 + line;
        SCOPED_TRACE(testing::Message() << "row " << row);
        if (arrives > 1) {
            EXPECT_FALSE(row_is_new(arrives - 2, row));
        }
        EXPECT_TRUE(row_is_new(arrives - 1, row));
        EXPECT_TRUE(row_is_new(39, row));
    }
    struct Arrival {
        int row, step;
    };
    for (const Arrival a : {Arrival{0, 1}, Arrival{21, 2}, Arrival{399, 20}, Arrival{20, 21}, Arrival{398, 39}}) {
        EXPECT_FALSE(a.step > 1 && row_is_new(a.step - 2, a.row)) << a.row;
        EXPECT_TRUE(row_is_new(a.step - 1, a.row)) << a.row;
    }
    // Mid-way, after step 20, band b still shows its first b lines of the old picture.
    EXPECT_FALSE(row_is_new(19, 20));
    EXPECT_TRUE(row_is_new(19, 21));
    EXPECT_FALSE(row_is_new(19, 398));
    EXPECT_TRUE(row_is_new(19, 399));
}

TEST_F(Wipe, WritesFiveHundredNinetyRowsAtMostTwentyAFrame) {
    record();
    std::vector<machine::BusAccess> log;
    machine::bus_record(&log);
    const auto start = machine::now();
    presentation::wipe_in(image.data());
    machine::bus_record(nullptr);
    // Every pixel of a row write is preceded by a Map Mask write; count them per frame.
    std::vector<int> masks(40, 0);
    for (std::size_t i = 0; i + 1 < log.size(); ++i) {
        if (!(log[i].write && log[i].port == 0x3C4 && log[i].value == 0x02)) continue;
        std::size_t step = 0;
        while (step < 40 && log[i].time >= recorder.times[step]) ++step;
        ASSERT_LT(step, 40u);
        ASSERT_GE(log[i].time, start);
        ++masks[step];
    }
    int total = 0;
    for (int s = 1; s <= 40; ++s) {
        EXPECT_EQ(masks[s - 1], 320 * (s <= 20 ? s : 19)) << "step " << s;
        total += masks[s - 1];
    }
    EXPECT_EQ(total, 590 * 320);
}

TEST_F(Wipe, TheImageArrivesWhole) {
    const std::vector<u8> copy = image;
    presentation::wipe_in(image.data());
    EXPECT_EQ(image, copy);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(machine::vga_plane_byte(x % 4, static_cast<machine::u16>(y * 80 + x / 4)), image[y * 320 + x])
                << x << "," << y;
}

TEST_F(Wipe, WipingInWhatIsShownChangesNoPixel) {
    display::upload_picture(image.data());
    record();
    presentation::wipe_in(image.data());
    ASSERT_EQ(recorder.frames.size(), 40u);
    for (std::size_t f = 0; f < recorder.frames.size(); ++f) ASSERT_EQ(recorder.frames[f], image) << "frame " << f;
}

}  // namespace
