// What the player and card make of a note and a volume, against what the classic players make of
// them: the measure by which the conversion's tables are chosen. classic_tables.inc holds the
// tables as computed here; the classic-tables program writes it again.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace classic_module {

// The classic three octaves in the player's notes: C-1 (period 856) is note 13, C-2 (428) note 25,
// B-3 (113) note 48.
inline constexpr unsigned CLASSIC_LOWEST_NOTE = 13, CLASSIC_C2_NOTE = 25, CLASSIC_HIGHEST_NOTE = 48;

// The player's pitches of notes 0..90, as it builds them at start.
const std::array<std::uint32_t, 91>& pitch_table();

// Bytes a second at which the player and card step through a sample of C4 rate `c4_rate` for
// `note` (1..88): the player's pitch and frequency word, the card's step of word bits 15..1 in
// 512ths of a byte per output sample at 44,100 Hz, truncations included.
double player_sample_rate(unsigned note, std::uint16_t c4_rate);

// The same in the classic players: equal temperament from C-2 at the PAL Amiga's
// 3,546,894.6 / 428 Hz, a finetune step an eighth of a semitone.
double classic_sample_rate(unsigned note, int finetune);

// The output level of a house volume (0..255) relative to volume 255, in dB, as the player's
// volume table (at its start-up master volume) and the card's logarithmic volume make it.
// Volume 0 is silence: -1000.
double house_level_db(unsigned house_volume);

struct ConversionTables {
    std::array<std::uint16_t, 16> finetune_c4_rates;  // finetune -8..7 -> the house C4 rate
    std::array<std::uint8_t, 65> house_volumes;       // classic volume 0..64 -> the house volume
};

// The C4 rate for each finetune whose notes C-2..B-3 come out, on average, at the classic pitch
// (within half a cent where any rate does), and of those the one nearest the classic pitch
// over all three octaves (least squares in cents); the house volume for each classic volume whose
// level comes nearest its linear v/64 of full, of equals the one nearest v * 255 / 64.
ConversionTables compute_tables();

// The tables as C++ source, the contents of classic_tables.inc.
std::string tables_source(const ConversionTables& tables);

}  // namespace classic_module
