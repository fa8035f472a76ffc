// Pitch arithmetic of the player and the card, as the song builder needs it: at which byte rate
// a sample plays for a note, and which frequency each note should sound at.
#pragma once

#include <array>
#include <cstdint>

namespace song {

// Pitch for notes 0..90: the player's PitchTable.
const std::array<std::uint32_t, 91>& pitch_table();

// Sample bytes per second the card plays for a pitch at a C4 rate: the frequency word is
// ((c4 * pitch) / 8363) >> 6, of which the card keeps F >> 1 in 512ths of a byte per output sample.
double byte_rate_of_pitch(std::uint32_t pitch, unsigned c4_rate);
double byte_rate(unsigned note, unsigned c4_rate);

// The loop of the lead sample holds LEAD_LOOP_PERIODS whole periods in LEAD_LOOP_BYTES bytes. That
// fixes the tuning of the whole song: note n sounds at song_frequency(n), equal-tempered, and the
// lead plays one octave above it. Every other instrument is tuned to match.
inline constexpr unsigned LEAD_LOOP_BYTES = 506;
inline constexpr unsigned LEAD_LOOP_PERIODS = 16;
double song_frequency(double note);

}  // namespace song
