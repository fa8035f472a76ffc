#include "tuning.h"

#include <cmath>

namespace song {

const std::array<std::uint32_t, 91>& pitch_table() {
    static const std::array<std::uint32_t, 91> table = [] {
        std::array<std::uint32_t, 91> t{};
        constexpr std::uint64_t numerator = 64'431'828, divisor = 86'000, semitone = 0x879C7C97;
        std::uint64_t x = (numerator / divisor) * 65'536;
        for (unsigned n = 1; n <= 90; ++n) {
            // x * semitone needs 65 bits: split x at bit 32, the high part's product loses nothing.
            x = ((x >> 32) * semitone << 1) + (((x & 0xFFFFFFFF) * semitone) >> 31);
            t[n] = static_cast<std::uint32_t>(x / 16'384);
        }
        return t;
    }();
    return table;
}

double byte_rate_of_pitch(std::uint32_t pitch, unsigned c4_rate) {
    const std::uint64_t f = ((static_cast<std::uint64_t>(c4_rate) * pitch) / 8363) >> 6;
    return 44'100.0 * static_cast<double>((f & 0xFFFF) >> 1) / 512.0;
}

double byte_rate(unsigned note, unsigned c4_rate) { return byte_rate_of_pitch(pitch_table()[note], c4_rate); }

double song_frequency(double note) {
    // The lead's reference: note 46 at C4 rate 8363 plays LEAD_LOOP_PERIODS periods per loop.
    const double lead_46 = byte_rate(46, 8363) * LEAD_LOOP_PERIODS / LEAD_LOOP_BYTES;
    return lead_46 / 2.0 * std::pow(2.0, (note - 46.0) / 12.0);
}

}  // namespace song
