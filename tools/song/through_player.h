// The song as the intro's own player plays it: modplay's code, the player on the emulated machine
// and its card. The builder renders its preview and its trace with it, and checks with it that
// the module it wrote keeps time and stays in tune.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instruments.h"

namespace song {

// The order position the song's last row jumps back to.
inline constexpr unsigned LOOP_ENTRY = 4;

// `seconds` of the module into a 44.1 kHz stereo WAV file, only the channels whose bit is set in
// `heard` sounding. Returns what went wrong, empty when nothing did.
std::string render(const std::vector<std::uint8_t>& module, double seconds, std::uint32_t heard,
                   const std::string& wav_path);

// modplay's per-tick channel trace (its --channels-csv) of the first `ticks` ticks.
std::string trace(const std::vector<std::uint8_t>& module, std::uint64_t ticks, const std::string& csv_path);

// Plays the module once through its order list and into the loop and checks, tick by tick, that
// every row lasts the same six ticks at one tempo, that the positions follow the order list and
// then go on at LOOP_ENTRY, and that every note of a pitched instrument starts at the frequency
// its sample was made for, on the song's tuning. Returns the first fault, empty when none.
std::string check_timing_and_tuning(const std::vector<std::uint8_t>& module,
                                    const std::vector<Instrument>& instruments);

}  // namespace song
