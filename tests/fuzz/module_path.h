// The path an untrusted module file takes: a classic module converted to the house format, the
// checker, and when it accepts, the writer of the classic format and the player on the emulated
// machine. Shared by the fuzzer and by the test that replays its corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Runs `size` bytes through the module path with the input's last byte, and each converted
// module's, right before a page that cannot be read, so that a read past the file faults at once. An accepted module plays
// `ticks` player ticks, and after every timer interrupt the song position must be inside the
// order list and the current pattern. Returns what broke, or an empty string.
std::string run_module_path(const std::uint8_t* data, std::size_t size, unsigned ticks);

inline constexpr unsigned FUZZ_TICKS = 300;

}  // namespace fuzz
