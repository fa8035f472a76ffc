// The song's source: a small score language that a musician edits, read into pattern cells.
//
// A score holds the order list, the pan positions, named phrases and the patterns; see song.score
// for the language, described at its top.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace song {

inline constexpr unsigned CHANNELS = 4;
inline constexpr unsigned ROWS = 64;

// One cell of the song. Effect column 1 stays empty; the effect goes into column 2.
struct Cell {
    std::uint8_t note = 0, instrument = 0, command = 0, param = 0;
};
using Pattern = std::array<std::array<Cell, CHANNELS>, ROWS>;  // [row][channel]

struct Score {
    std::vector<std::uint8_t> order;
    std::array<std::uint8_t, CHANNELS> pan{};
    std::vector<Pattern> patterns;
};

struct ScoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct InstrumentInfo {
    unsigned number;  // 1..255
    std::uint8_t default_volume;
};

// Reads a score. `instruments` maps the names a score may use to their numbers and volumes.
// Throws ScoreError naming the line (and the pattern, row and channel where a cell is at fault).
Score parse_score(const std::string& text, const std::string& file_name,
                  const std::map<std::string, InstrumentInfo>& instruments);

}  // namespace song
