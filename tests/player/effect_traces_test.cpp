// The effects demo module through the modplay program: its channel trace, tick by tick, for the
// rows where one command each is at work on channel 0. Runs the binary from the build directory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/effects_demo/demo_module.h"

namespace {

namespace fs = std::filesystem;

// The columns of one channel-0 line of the trace that the effects touch.
struct Line {
    unsigned order = 0, row = 0, speed = 0, tick_length = 0;
    unsigned period = 0, pitch = 0, volume = 0, base_volume = 0, start_offset = 0, pan = 0;
    std::string fx2;
};

class EffectTraces : public ::testing::Test {
protected:
    static inline std::map<unsigned, Line> lines;  // by tick

    static void SetUpTestSuite() {
        const fs::path dir = fs::temp_directory_path() / ("effect_traces_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const std::vector<std::uint8_t> module = effects_demo::demo_module();
        std::ofstream(dir / "demo.mod", std::ios::binary)
            .write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
        const std::string command = std::string(MODPLAY_BINARY) + " " + (dir / "demo.mod").string() + " --ticks 200 --channels-csv " +
                                    (dir / "channels.csv").string() + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            std::ifstream in(dir / "channels.csv");
            std::string text;
            std::getline(in, text);  // the header
            while (std::getline(in, text)) {
                std::vector<std::string> f;
                std::stringstream s(text);
                for (std::string field; std::getline(s, field, ',');) f.push_back(field);
                if (f.size() != 18 || f[7] != "0") continue;
                const auto u = [&f](int i) { return static_cast<unsigned>(std::stoul(f[i])); };
                lines[u(0)] = {u(1), u(3) / 24, u(4), u(6), u(10), u(11), u(12), u(13), u(14), u(15), f[17]};
            }
        }
        fs::remove_all(dir);
    }

    void SetUp() override { ASSERT_EQ(lines.size(), 200u) << "modplay ran and wrote 200 ticks of channel 0"; }

    // The values of one column over the ticks first..last.
    template <typename Get>
    static std::vector<unsigned> over(unsigned first, unsigned last, Get get) {
        std::vector<unsigned> v;
        for (unsigned t = first; t <= last; ++t) v.push_back(get(lines[t]));
        return v;
    }
    static unsigned period(const Line& l) { return l.period; }
    static unsigned volume(const Line& l) { return l.volume; }
    static unsigned pitch(const Line& l) { return l.pitch; }
    static unsigned start(const Line& l) { return l.start_offset; }
    static unsigned row(const Line& l) { return l.row; }
    static unsigned order(const Line& l) { return l.order; }
};

constexpr unsigned NONE = 0xFFFFFFFF;
using V = std::vector<unsigned>;

// Speed 6: row r of pattern 0 is read on tick 6 + 6r and runs to tick 11 + 6r.

TEST_F(EffectTraces, VolumeSlidesAndPortamentos) {
    EXPECT_EQ(over(12, 17, volume), (V{128, 136, 144, 152, 160, 168}));  // row 1: 0x0A 0x20
    EXPECT_EQ(over(18, 23, volume), (V{168, 156, 144, 132, 120, 108}));  // row 2: 0x0A 0x03
    EXPECT_EQ(over(24, 29, period), (V{428, 424, 420, 416, 412, 408}));  // row 3: 0x01 0x04
    EXPECT_EQ(over(24, 29, pitch), (V{12696, 12815, 12937, 13062, 13189, 13318}));
    EXPECT_EQ(over(30, 35, period), (V{408, 412, 416, 420, 424, 428}));  // row 4: 0x02 0x04
}

TEST_F(EffectTraces, TonePortamento) {
    EXPECT_EQ(over(36, 41, period), (V{428, 380, 332, 284, 236, 214}));  // row 5: note 37, 0x03 0x30
    EXPECT_EQ(over(42, 47, period), (V{214, 214, 214, 214, 214, 214}));  // row 6: 0x03 0x00, arrived
    EXPECT_EQ(over(48, 53, period), (V{214, 262, 310, 358, 406, 428}));  // row 7: note 25, 0x05 0x02
    EXPECT_EQ(over(48, 53, volume), (V{108, 100, 92, 84, 76, 68}));
    EXPECT_EQ(over(36, 53, start), V(18, NONE));  // no restarts
}

TEST_F(EffectTraces, VibratoAndTremolo) {
    EXPECT_EQ(over(54, 59, period), (V{428, 428, 431, 434, 435, 436}));  // row 8: 0x04 0x48
    EXPECT_EQ(over(60, 65, period), (V{435, 435, 434, 431, 428, 425}));  // row 9: 0x06 0x30
    EXPECT_EQ(over(60, 65, volume), (V{68, 80, 92, 104, 116, 128}));
    EXPECT_EQ(lines[66].period, 428u);                                     // the vibrato ends at its base
    EXPECT_EQ(over(66, 71, volume), (V{128, 128, 140, 152, 156, 160}));    // row 10: 0x07 0x48
    EXPECT_EQ(over(96, 101, period), (V{428, 428, 429, 429, 430, 430}));   // row 15: ramp, 0x04 0x28
    EXPECT_EQ(over(108, 113, volume), (V{192, 208, 208, 208, 208, 208}));  // row 17: square, 0x07 0x14
}

TEST_F(EffectTraces, ArpeggioOffsetAndFineSteps) {
    EXPECT_EQ(over(72, 77, pitch), (V{9511, 11311, 14251, 9511, 11311, 14251}));  // row 11: note 20, 0x37
    EXPECT_EQ(lines[78].start_offset, 1024u);                                     // row 12: 0x09 0x04
    EXPECT_EQ(lines[84].volume, 184u);                                            // row 13: EB4
    EXPECT_EQ(lines[84].period, 426u);                                            // E12
    EXPECT_EQ(lines[90].volume, 192u);                                            // row 14: EA2
    EXPECT_EQ(lines[90].period, 428u);                                            // E22
    EXPECT_EQ(lines[138].pan, 15u);                                               // row 22: 0x10 0x0F
}

TEST_F(EffectTraces, RestartsCutAndDelay) {
    EXPECT_EQ(over(115, 119, start), (V{NONE, NONE, 0, NONE, NONE}));  // row 18: E93
    EXPECT_EQ(over(114, 119, volume), (V{64, 64, 64, 200, 200, 200}));
    EXPECT_EQ(over(121, 125, start), (V{NONE, 0, NONE, NONE, NONE}));  // row 19: 0x11 0x02
    EXPECT_EQ(over(120, 125, volume), V(6, 200));
    EXPECT_EQ(over(126, 131, volume), (V{200, 200, 200, 0, 0, 0}));  // row 20: EC3
    EXPECT_EQ(lines[131].base_volume, 64u);
    EXPECT_EQ(over(132, 135, period), (V{320, 320, 285, 285}));  // row 21: note 32, ED2
    EXPECT_EQ(over(132, 135, volume), (V{0, 0, 100, 100}));
    EXPECT_EQ(over(132, 135, start), (V{NONE, NONE, 0, NONE}));
}

TEST_F(EffectTraces, SongPosition) {
    // Row 23: EE1 holds it two row times, the volume slide running on through both.
    EXPECT_EQ(over(144, 155, volume), (V{100, 92, 84, 76, 68, 60, 60, 52, 44, 36, 28, 20}));
    EXPECT_EQ(lines[155].fx2, "TICK_VOLUME_SLIDE");
    EXPECT_EQ(lines[156].speed, 3u);  // row 24: speed 3
    EXPECT_EQ(lines[158].tick_length, 23'864u);
    EXPECT_EQ(lines[159].tick_length, 19'886u);  // row 25: tempo 150
    // Rows 26 and 27, E60 and E61: the next row to read after each row tick.
    EXPECT_EQ((V{row(lines[162]), row(lines[168]), row(lines[174]), row(lines[180])}), (V{27, 26, 27, 28}));
    // Row 28: break to position 1, row 5; there 0x0B 0x02 goes on at position 3.
    EXPECT_EQ((V{order(lines[186]), row(lines[186])}), (V{1, 5}));
    EXPECT_EQ((V{order(lines[192]), row(lines[192])}), (V{3, 0}));
    EXPECT_EQ(lines[198].tick_length, 93'218u);  // 3.0: 0x0F 0x20 is tempo 32 in this type-4 module
}

}  // namespace
