// Periods (falling as the note rises; every slide works on them) and pitches (proportional to the
// frequency; the voice output turns them into the card's frequency word). Integer arithmetic only.
#pragma once

#include <array>
#include <cstdint>

namespace player {

inline constexpr std::uint32_t PITCH_NUMERATOR = 64'431'828;
inline constexpr std::uint32_t PITCH_DIVISOR = 86'000;
inline constexpr std::uint32_t SEMITONE_FACTOR = 0x879C7C97;  // 2^(1/12) with 31 fraction bits
inline constexpr std::uint16_t BASE_PERIOD = 1712;

// Notes 1..88; entry 0 is never used as a period. Note 10 is 1010, not the 1018 of the series.
// clang-format off
inline constexpr std::array<std::uint16_t, 89> PeriodTable = {
    0,
    1712, 1616, 1525, 1440, 1359, 1283, 1211, 1143, 1078, 1010, 961, 907,
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
    107, 101, 95, 90, 85, 80, 75, 71, 67, 63, 60, 57,
    53, 50, 48, 45, 42, 40, 38, 36, 34, 32, 30, 28,
    27, 25, 24, 22, 21, 20, 19, 18, 17, 16, 15, 14,
    13, 13, 12, 11,
};
// clang-format on

// Filled by build_pitch_table at start; zero at load.
struct PitchState {
    std::array<std::uint32_t, 91> PitchTable{};  // notes 0..90
    std::uint32_t pitch_constant = 0;
};

extern PitchState pitch;

void build_pitch_table(std::uint32_t divisor);
std::uint32_t period_to_pitch(std::uint16_t period);

}  // namespace player
