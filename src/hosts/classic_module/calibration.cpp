#include "hosts/classic_module/calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "player/pitch.h"
#include "player/player.h"
#include "player/volume_table.h"

namespace classic_module {

const std::array<std::uint32_t, 91>& pitch_table();

namespace {

constexpr double PAL_CLOCK_HZ = 3'546'894.6;
constexpr double CARD_HZ = 44'100;      // the card's output rate with the player's 14 voices
constexpr double STEP_UNIT = 512;        // the step counts 512ths of a byte
constexpr double VOLUME_STEP = 1.002709201;  // the card's gain per unit of the 12-bit volume
constexpr double SILENCE_DB = -1000;

double cents(double rate, double reference) { return 1200 * std::log2(rate / reference); }

std::uint16_t calibrated_rate(int finetune) {
    constexpr unsigned upper = CLASSIC_HIGHEST_NOTE - CLASSIC_C2_NOTE + 1, all = CLASSIC_HIGHEST_NOTE - CLASSIC_LOWEST_NOTE + 1;
    struct Candidate {
        std::uint16_t rate;
        double upper_mean, squares;
    };
    std::vector<Candidate> candidates;
    const double nominal = classic_sample_rate(CLASSIC_C2_NOTE, finetune) / player_sample_rate(CLASSIC_C2_NOTE, 8363) * 8363;
    for (long rate = std::lround(nominal * 0.97); rate <= std::lround(nominal * 1.03); ++rate) {
        Candidate c{static_cast<std::uint16_t>(rate), 0, 0};
        for (unsigned note = CLASSIC_LOWEST_NOTE; note <= CLASSIC_HIGHEST_NOTE; ++note) {
            const double d = cents(player_sample_rate(note, c.rate), classic_sample_rate(note, finetune));
            if (note >= CLASSIC_C2_NOTE) c.upper_mean += d / upper;
            c.squares += d * d / all;
        }
        candidates.push_back(c);
    }
    double nearest = std::numeric_limits<double>::max();
    for (const Candidate& c : candidates) nearest = std::min(nearest, std::fabs(c.upper_mean));
    const double allowed = std::max(nearest, 0.5);
    const Candidate* best = nullptr;
    for (const Candidate& c : candidates)
        if (std::fabs(c.upper_mean) <= allowed && (!best || c.squares < best->squares)) best = &c;
    return best->rate;
}

// Classic volumes 0..64 in order: each takes the house volume whose level is nearest, of equals
// the one nearest the linear v * 255 / 64 that no lower classic volume took, so that every classic
// volume has a house volume of its own and comes back from a round trip.
std::array<std::uint8_t, 65> calibrated_volumes() {
    std::array<std::uint8_t, 65> volumes{};
    std::array<bool, 256> taken{};
    taken[0] = true;
    for (unsigned classic = 1; classic <= 64; ++classic) {
        const double wanted = 20 * std::log10(classic / 64.0), linear = classic * 255.0 / 64;
        const auto worse = [&](unsigned a, unsigned b) {  // a further from what is wanted than b
            const double da = std::fabs(house_level_db(a) - wanted), db = std::fabs(house_level_db(b) - wanted);
            if (std::fabs(da - db) > 1e-9) return da > db;
            return std::fabs(a - linear) > std::fabs(b - linear);
        };
        unsigned best = 0;
        for (unsigned h = 1; h <= 255; ++h)
            if (!taken[h] && (best == 0 || worse(best, h))) best = h;
        volumes[classic] = static_cast<std::uint8_t>(best);
        taken[best] = true;
    }
    return volumes;
}

}  // namespace

const std::array<std::uint32_t, 91>& pitch_table() {
    static const std::array<std::uint32_t, 91> table = [] {
        // The player's own table, built as at start; its state is left as it was.
        const player::PitchState saved = player::pitch;
        player::build_pitch_table(player::PITCH_DIVISOR);
        const std::array<std::uint32_t, 91> built = player::pitch.PitchTable;
        player::pitch = saved;
        return built;
    }();
    return table;
}

double player_sample_rate(unsigned note, std::uint16_t c4_rate) {
    const std::uint16_t word = player::c4_rate_frequency_word(pitch_table()[note], c4_rate);
    return (word >> 1) / STEP_UNIT * CARD_HZ;
}

double classic_sample_rate(unsigned note, int finetune) {
    return PAL_CLOCK_HZ / 428 * std::exp2((static_cast<int>(note) - static_cast<int>(CLASSIC_C2_NOTE) + finetune / 8.0) / 12);
}

double house_level_db(unsigned house_volume) {
    if (house_volume == 0) return SILENCE_DB;
    const unsigned master = player::PlayerState{}.master_volume;
    const auto units = [&](unsigned v) { return player::VolumeTable[(master * v) >> 8] >> 4; };
    return (static_cast<double>(units(house_volume)) - units(255)) * 20 * std::log10(VOLUME_STEP);
}

ConversionTables compute_tables() {
    ConversionTables t{};
    for (int f = -8; f <= 7; ++f) t.finetune_c4_rates[static_cast<unsigned>(f + 8)] = calibrated_rate(f);
    t.house_volumes = calibrated_volumes();
    return t;
}

std::string tables_source(const ConversionTables& t) {
    std::string out =
        "// Made by the classic-tables program (scripts/classic-tables.sh) from the player's pitch and\n"
        "// volume tables: do not edit by hand.\n\n"
        "// The house C4 rate for the classic finetunes -8..7.\n"
        "inline constexpr std::array<std::uint16_t, 16> FINETUNE_C4_RATES = {";
    char text[16];
    for (std::size_t i = 0; i < t.finetune_c4_rates.size(); ++i) {
        std::snprintf(text, sizeof text, "%s%u", i ? ", " : "", t.finetune_c4_rates[i]);
        out += text;
    }
    out += "};\n\n// The house volume for the classic volumes 0..64.\ninline constexpr std::array<std::uint8_t, 65> HOUSE_VOLUMES = {";
    for (std::size_t i = 0; i < t.house_volumes.size(); ++i) {
        std::snprintf(text, sizeof text, "%s%s%u", i ? "," : "", i % 16 == 0 ? "\n    " : " ", t.house_volumes[i]);
        out += text;
    }
    out += ",\n};\n";
    return out;
}

}  // namespace classic_module
