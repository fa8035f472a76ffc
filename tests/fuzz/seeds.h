// The fuzzer's starting points: the built-in song, the effects demo, for each command a small
// module that uses it with parameters across its range, and classic modules of each layout.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seed_modules();

}  // namespace fuzz
