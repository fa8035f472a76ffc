#include "tuning.h"

#include <cmath>

#include "player/pitch.h"

namespace song {

const std::array<std::uint32_t, 91>& pitch_table() {
    // The player's own table, built the way player_start builds it.
    static const std::array<std::uint32_t, 91> table = [] {
        player::build_pitch_table(player::PITCH_DIVISOR);
        return player::pitch.PitchTable;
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
