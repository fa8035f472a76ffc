// Classic modules as a classic player sounds them: one-sine modules, the built-in song and a
// round trip through modconvert, rendered by modplay and by xmp (a classic player of its own,
// Debian's xmp) and measured by ear's measures: pitch in cents, level in dB.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "classic_module/classic_builder.h"
#include "classic_module/scratch_dir.h"
#include "classic_module/sound_measure.h"

namespace {

namespace fs = std::filesystem;
using test::ClassicBuilder;
using test::ClassicCell;

// The classic periods of C-1..B-3, as trackers write them.
constexpr unsigned PERIODS[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
                                  302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
constexpr unsigned C2 = 12;  // index of C-2 (period 428) in PERIODS

// One cycle of a sine in 32 bytes: a sample that loops into a pure tone.
std::vector<std::uint8_t> sine_cycle() {
    std::vector<std::uint8_t> v(32);
    for (int i = 0; i < 32; ++i) v[i] = static_cast<std::uint8_t>(static_cast<std::int8_t>(std::lround(100 * std::sin(2 * M_PI * i / 32))));
    return v;
}
test::ClassicSample sine(int finetune, unsigned volume = 64) {
    return {.bytes = sine_cycle(), .finetune = finetune, .volume = volume, .loop_start = 0, .loop_length = 32};
}

// Cells one after the other on channel 0, the order list covering them.
class Song {
public:
    ClassicBuilder b;
    void add(ClassicCell c) {
        b.cell(row_ / 64, row_ % 64, 0, c);
        ++row_;
    }
    std::vector<std::uint8_t> build(unsigned speed) {
        b.cell(0, 0, 1, {0, 0, 0xF, speed});
        std::vector<std::uint8_t> orders;
        for (unsigned p = 0; p * 64 < row_; ++p) orders.push_back(static_cast<std::uint8_t>(p));
        return b.orders(orders).build();
    }

private:
    unsigned row_ = 0;
};

class AgainstXmp : public test::ScratchDir {
protected:
    void SetUp() override {
        ASSERT_EQ(std::system("command -v xmp >/dev/null"), 0) << "xmp is not installed: scripts/ensure-deps.sh test";
        ScratchDir::SetUp();
    }
    static void run(const std::string& command) { ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command; }
    test::Sound modplay(const fs::path& module) {
        const fs::path wav = dir / (module.stem().string() + "-modplay.wav");
        run(std::string(MODPLAY_BINARY) + " -q '" + module.string() + "' --wav '" + wav.string() + "'");
        return test::read_wav(wav);
    }
    test::Sound xmp(const fs::path& module) {
        const fs::path wav = dir / (module.stem().string() + "-xmp.wav");
        run("xmp --norc -q -o '" + wav.string() + "' '" + module.string() + "'");
        return test::read_wav(wav);
    }
};

// Each finetune's 24 notes C-2..B-3 on a sine, each followed by a silent row: on average within
// 2 cents of xmp at every finetune.
TEST_F(AgainstXmp, EveryFinetuneAtTheClassicPitch) {
    Song song;
    for (int f = -8; f <= 7; ++f) {
        song.b.sample(static_cast<unsigned>(f + 9), sine(f));
        for (unsigned n = C2; n < 36; ++n) {
            song.add({PERIODS[n], static_cast<unsigned>(f + 9), 0, 0});
            song.add({0, 0, 0xC, 0});
        }
    }
    const fs::path module = write("finetunes.mod", song.build(3));
    const test::Sound ours = modplay(module), theirs = xmp(module);
    const auto a = test::sounding(ours, 0.02, 200), b = test::sounding(theirs, 0.02, 200);
    ASSERT_EQ(a.size(), 16u * 24);
    ASSERT_EQ(b.size(), a.size());
    for (int f = -8; f <= 7; ++f) {
        double mean = 0;
        for (unsigned n = 0; n < 24; ++n) {
            const std::size_t i = static_cast<std::size_t>(f + 8) * 24 + n;
            mean += test::cents(test::frequency(ours, test::middle(a[i])), test::frequency(theirs, test::middle(b[i]))) / 24;
        }
        EXPECT_LT(std::fabs(mean), 2.0) << "finetune " << f << ": modplay " << mean << " cents from xmp";
    }
}

// A sustained C-2 at C01..C40, each between silent rows, with a loud note before and after that
// times the rows: every volume from C02 up as far below C40 as in xmp, within 0.5 dB.
TEST_F(AgainstXmp, EveryVolumeAtTheClassicLevel) {
    Song song;
    song.b.sample(1, sine(0));
    const auto marker = [&] {
        song.add({PERIODS[C2], 1, 0xC, 64});
        song.add({0, 0, 0xC, 0});
    };
    marker();
    for (unsigned v = 1; v <= 64; ++v) {
        song.add({PERIODS[C2], 1, 0xC, v});
        song.add({0, 0, 0xC, 0});
    }
    marker();
    const fs::path module = write("volumes.mod", song.build(4));
    // The level of each volume's row relative to the first marker's, in dB.
    const auto levels = [](const test::Sound& s) {
        const auto loud = test::sounding(s, 0.05, 200);
        EXPECT_GE(loud.size(), 2u);
        std::vector<double> out(65, 0);
        if (loud.size() < 2) return out;
        const double row = static_cast<double>(loud.back().begin - loud.front().begin) / 130;
        const auto level = [&](unsigned r) {
            const std::size_t begin = loud.front().begin + static_cast<std::size_t>(row * (r + 0.25));
            const std::size_t end = loud.front().begin + static_cast<std::size_t>(row * (r + 0.75));
            double mean = 0;  // the card's output carries a small DC offset: measured without it
            for (std::size_t i = begin; i < end; ++i) mean += s.mono[i] / static_cast<double>(end - begin);
            double sum = 0;
            for (std::size_t i = begin; i < end; ++i) sum += (s.mono[i] - mean) * (s.mono[i] - mean);
            return 10 * std::log10(sum / static_cast<double>(end - begin));
        };
        const double reference = level(0);
        for (unsigned v = 1; v <= 64; ++v) out[v] = level(2 * v) - reference;
        return out;
    };
    const std::vector<double> ours = levels(modplay(module)), theirs = levels(xmp(module));
    const double at_c40 = ours[64] - theirs[64];
    EXPECT_LT(std::fabs(at_c40), 0.5);
    for (unsigned v = 2; v <= 64; ++v)
        EXPECT_LT(std::fabs(ours[v] - theirs[v] - at_c40), 0.5) << "volume " << v << ": modplay " << ours[v] << " dB, xmp " << theirs[v];
}

// The intro's song as modconvert writes it for the classic players: xmp sounds it at the pitch
// modplay gives the song itself, within 3 cents, measured on the two renders' average spectra.
TEST_F(AgainstXmp, TheBuiltInSongExportedKeepsItsPitch) {
    const fs::path house = fs::path(PROJECT_SOURCE_DIR) / "src/assets/data/module_image.bin";
    const fs::path classic = dir / "song.mod";
    run(std::string(MODCONVERT_BINARY) + " '" + house.string() + "' '" + classic.string() + "'");
    const double offset = test::pitch_offset_cents(xmp(classic), modplay(house));
    EXPECT_LT(std::fabs(offset), 3.0) << "xmp plays the exported song " << offset << " cents from modplay";
}

}  // namespace

namespace {

// A classic module with every finetune, every volume and every command both formats hold, out to
// the house format and back through modconvert: the same bytes but for the sample names (which
// the house format has no place for), and xmp renders it the same, sample for sample.
TEST_F(AgainstXmp, AClassicModuleComesBackFromTheHouseFormatAsItWas) {
    Song song;
    std::vector<std::uint8_t> saw(600);
    for (std::size_t i = 0; i < saw.size(); ++i) saw[i] = static_cast<std::uint8_t>(i * 5);
    for (int f = -8; f <= 7; ++f) {
        const unsigned k = static_cast<unsigned>(f + 9);
        test::ClassicSample s = k % 2 ? sine(f, (k * 9) % 65) : test::ClassicSample{.bytes = saw, .finetune = f, .volume = k * 4};
        if (k % 4 == 2) s.loop_start = 100, s.loop_length = 300;
        s.name = "sample " + std::to_string(k);
        song.b.sample(k, s);
        for (unsigned n = 0; n < 36; n += 7) song.add({PERIODS[(n + k) % 36], k, 0, 0});
    }
    for (unsigned v = 0; v <= 64; ++v) song.add({v % 3 ? 0 : PERIODS[v % 36], v % 3 ? 0 : 1 + v % 16, 0xC, v});
    const struct {
        unsigned effect, param;
    } commands[] = {
        {0x0, 0x47}, {0x1, 0x03}, {0x2, 0x05}, {0x3, 0x08}, {0x4, 0x37}, {0x4, 0x81}, {0x5, 0x40}, {0x5, 0x02},
        {0x6, 0x30}, {0x6, 0x01}, {0x7, 0x43}, {0x8, 0x00}, {0x8, 0x77}, {0x8, 0xFF}, {0x9, 0x02}, {0xA, 0x20},
        {0xA, 0x04}, {0xC, 0x30}, {0xE, 0x12}, {0xE, 0x23}, {0xE, 0x41}, {0xE, 0x72}, {0xE, 0x93}, {0xE, 0xA4},
        {0xE, 0xB2}, {0xE, 0xC2}, {0xE, 0xD1}, {0xE, 0xE1}, {0xF, 0x05}, {0xF, 0x7D}, {0xE, 0x61}, {0xE, 0x60},
    };
    for (const auto& c : commands) song.add({c.effect == 0x3 || c.effect == 0x5 ? PERIODS[20] : 0, 0, c.effect, c.param});
    song.add({PERIODS[5], 3, 0xE, 0x60});
    song.add({0, 0, 0xE, 0x62});  // the pattern loop twice more
    song.add({0, 0, 0xD, 0x10});  // on to row 10 of the next entry
    song.add({0, 0, 0xB, 0x00});
    song.b.title("round trip");
    std::vector<std::uint8_t> original = song.build(6);
    const fs::path classic = write("round trip.mod", original), house = dir / "round trip.bin", back = dir / "back.mod";
    run(std::string(MODCONVERT_BINARY) + " '" + classic.string() + "' '" + house.string() + "'");
    run(std::string(MODCONVERT_BINARY) + " '" + house.string() + "' '" + back.string() + "'");
    std::ifstream in(back, std::ios::binary);
    std::vector<std::uint8_t> again((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(again.size(), original.size());
    for (unsigned k = 0; k < 31; ++k) std::fill_n(original.begin() + 20 + k * 30, 22, 0);  // the names went
    for (std::size_t i = 0; i < original.size(); ++i)
        if (again[i] != original[i]) ADD_FAILURE() << "byte " << i << ": " << +again[i] << ", not " << +original[i];
    write("named.mod", song.b.build());
    const test::Sound a = xmp(dir / "named.mod"), b = xmp(back);
    ASSERT_GT(a.mono.size(), 44'100u);
    EXPECT_TRUE(a.mono == b.mono) << "xmp renders the round trip otherwise";
}

}  // namespace
