#include "player/pitch.h"

namespace player {

namespace {

// (x * SEMITONE_FACTOR) >> 31, exact: x grows to 34 bits, so the product needs 65. With
// x = high * 2^32 + low the shift splits into 2 * high * factor + (low * factor) >> 31.
std::uint64_t times_semitone(std::uint64_t x) {
    const std::uint64_t high = x >> 32;
    const std::uint64_t low = x & 0xFFFFFFFF;
    return 2 * high * SEMITONE_FACTOR + ((low * SEMITONE_FACTOR) >> 31);
}

}  // namespace

void build_pitch_table(std::uint32_t divisor) {
    const std::uint32_t q = PITCH_NUMERATOR / divisor;  // 749, not 749.2
    std::uint64_t x = static_cast<std::uint64_t>(q) * 65'536;
    pitch.PitchTable[0] = 0;
    for (unsigned n = 1; n < pitch.PitchTable.size(); ++n) {
        x = times_semitone(x);
        pitch.PitchTable[n] = static_cast<std::uint32_t>(x / 16'384);
    }
    pitch.pitch_constant = pitch.PitchTable[1] * BASE_PERIOD;
}

std::uint32_t period_to_pitch(std::uint16_t period) { return pitch.pitch_constant / period; }

}  // namespace player
