// A listening preview of a module: plays it by the player's rules (ticks, rows, the effect
// commands the song uses) on a model of the card (byte rates from the frequency word, linear
// interpolation, the logarithmic volume with its ramps, constant-power pan). Its output is for
// ears and pictures; the intro's own player is what plays the song.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace song {

// Renders `seconds` of the module as 44,100 Hz stereo 16-bit samples, left and right interleaved.
// Only the channels whose bit is set in `heard` are mixed in.
std::vector<std::int16_t> render_preview(const std::vector<std::uint8_t>& module, double seconds,
                                         std::uint32_t heard = 0xFFFFFFFF);

// The channels' notes, periods, pitches and volumes after every tick, as CSV, to compare the
// preview with the player tick by tick.
std::string trace_preview(const std::vector<std::uint8_t>& module, unsigned ticks);

bool write_wav(const std::string& path, const std::vector<std::int16_t>& stereo);

}  // namespace song
