// Numbers from the command line, read strictly: decimal digits only (no sign, no spaces, no
// hexadecimal, no exponent), and no larger than the caller can represent.
#pragma once

#include <cstdint>
#include <string_view>

namespace hosts {

// A whole number 0..max.
bool parse_whole(std::string_view text, std::uint64_t max, std::uint64_t& value);

// A decimal fraction 0..max: digits with at most one point and at least one digit ("2", "0.5",
// ".5", "2."). At most 9 digits after the point count; more are refused, as no option needs them.
bool parse_decimal(std::string_view text, double max, double& value);

}  // namespace hosts
