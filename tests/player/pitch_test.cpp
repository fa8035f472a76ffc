// Pitch tables, period_to_pitch and the VolumeTable.
#include "player/pitch.h"

#include <gtest/gtest.h>

#include "player/player.h"
#include "player/volume_table.h"

namespace {

using namespace player;

// Checks the number tables that turn notes, periods and volumes into card values. The fixture
// restores the load values and rebuilds the pitch table before each of its tests, so none depends
// on what ran earlier. The period and volume tables are read as they stand and need no fixture.
class Pitch : public ::testing::Test {
protected:
    void SetUp() override {
        restore_load_values();
        build_pitch_table(PITCH_DIVISOR);
    }
};

TEST_F(Pitch, TableMatchesTheSeries) {
    // clang-format off
    constexpr std::uint32_t expected[91] = {
        0,
        3174, 3362, 3562, 3774, 3999, 4236, 4488, 4755, 5038, 5338, 5655, 5991,
        6348, 6725, 7125, 7549, 7998, 8473, 8977, 9511, 10077, 10676, 11311, 11983,
        12696, 13451, 14251, 15098, 15996, 16947, 17955, 19023, 20154, 21353, 22622, 23967,
        25393, 26903, 28502, 30197, 31993, 33895, 35911, 38046, 40309, 42706, 45245, 47935,
        50786, 53806, 57005, 60395, 63986, 67791, 71822, 76093, 80618, 85412, 90491, 95871,
        101572, 107612, 114011, 120791, 127973, 135583, 143645, 152187, 161236, 170824, 180982, 191743,
        203145, 215225, 228023, 241582, 255947, 271166, 287291, 304374, 322473, 341648, 361964, 383487,
        406291, 430450, 456046, 483164, 511894, 542333,
    };
    // clang-format on
    for (unsigned n = 0; n < 91; ++n) EXPECT_EQ(pitch.PitchTable[n], expected[n]) << "note " << n;
    // This is PitchTable[1] times PeriodTable[1]: 3174 * 1712 = 5433888.
    EXPECT_EQ(pitch.pitch_constant, 5'433'888u);
}

TEST_F(Pitch, PeriodToPitch) {
    struct Case {
        std::uint16_t period;
        std::uint32_t pitch;
    };
    // Each expected pitch is pitch_constant divided by the period, rounded down: 5433888 / 1010
    // gives 5380.
    for (const Case c : {Case{1712, 3174}, Case{428, 12'696}, Case{1010, 5380}, Case{11, 493'989}}) {
        EXPECT_EQ(period_to_pitch(c.period), c.pitch) << "period " << c.period;
    }
    // The two routes agree on these notes but not on all: note 10 has 5338 in the table, while its
    // period 1010 gives 5380.
    EXPECT_EQ(period_to_pitch(PeriodTable[1]), pitch.PitchTable[1]);
    EXPECT_EQ(period_to_pitch(PeriodTable[25]), pitch.PitchTable[25]);
}

TEST(PeriodTableTest, OctaveZeroAndTheShapeOfTheTable) {
    EXPECT_EQ(PeriodTable[0], 0);
    EXPECT_EQ(PeriodTable[1], 1712);
    EXPECT_EQ(PeriodTable[10], 1010);
    EXPECT_EQ(PeriodTable[13], 856);
    EXPECT_EQ(PeriodTable[85], 13);
    EXPECT_EQ(PeriodTable[86], 13);
    EXPECT_EQ(PeriodTable[88], 11);
    // Neighbours may be equal, as notes 85 and 86 are. Entry 0 is zero and stays out of the
    // ordering.
    for (unsigned n = 2; n <= 88; ++n) EXPECT_LE(PeriodTable[n], PeriodTable[n - 1]) << "note " << n;
}

TEST(VolumeTableTest, Lookups) {
    struct Case {
        unsigned index;
        std::uint16_t word;
    };
    for (const Case c : {Case{0, 0x0A00}, Case{1, 0x1E00}, Case{2, 0x7700}, Case{15, 0xB400}, Case{16, 0xB600},
                         Case{127, 0xE700}, Case{128, 0xE700}, Case{254, 0xF700}, Case{256, 0xF700}}) {
        EXPECT_EQ(VolumeTable[c.index], c.word) << "index " << c.index;
    }
    // Only the high byte carries a level.
    for (unsigned i = 0; i < VolumeTable.size(); ++i) EXPECT_EQ(VolumeTable[i] & 0xFF, 0) << "index " << i;
    for (unsigned i = 1; i < VolumeTable.size(); ++i) EXPECT_GE(VolumeTable[i], VolumeTable[i - 1]) << "index " << i;
}

}  // namespace
