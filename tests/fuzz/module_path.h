// The path an untrusted module file takes: a classic module converted to the house format, the
// checker, and when it accepts, the writer of the classic format and the player on the emulated
// machine. Shared by the fuzzer and by the test that replays its corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "player/module.h"

namespace fuzz {

// Runs `size` bytes through the module path with the input's last byte, and each converted
// module's, right before a page that cannot be read, so that a read past the file faults at once. An accepted module plays
// `ticks` player ticks, and after every timer interrupt the song position must be inside the
// order list and the current pattern. Returns what broke, or an empty string.
std::string run_module_path(const std::uint8_t* data, std::size_t size, unsigned ticks);

inline constexpr unsigned FUZZ_TICKS = 300;

// What a user's file reaches in modplay and modconvert: loaded as they load it; described as
// --info describes it, its song-length run cut at USER_SECONDS; played as a render plays it, its
// channel table, card log and WAV written into memory, to the song's end (`loops` times, with a
// step forward and one back when `skips`) and its fade, or USER_TICKS; and the converter's
// output of either direction read back, which must be accepted. Returns what broke, or an empty
// string.
std::string run_user_path(const std::uint8_t* data, std::size_t size, unsigned loops, bool skips);

inline constexpr unsigned USER_TICKS = 3000;
inline constexpr double USER_SECONDS = 10;

// The largest house module a card holds: 32 channels, 255 patterns and 1 MB of samples; the
// fuzzer's inputs go up to it.
inline constexpr std::size_t LARGEST_INPUT = player::sample_data_offset(32, 255) + (std::size_t{1} << 20);

}  // namespace fuzz
