/*
 * Reads digits into integers by hand and builds a decimal fraction from two such integers; the
 * caller's value is written only on success.
 */
#include "hosts/common/numbers.h"

namespace hosts {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool parse_whole(std::string_view text, std::uint64_t max, std::uint64_t& value) {
    if (text.empty()) return false;
    std::uint64_t v = 0;
    for (const char c : text) {
        if (!is_digit(c)) return false;
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (v > (max - digit) / 10) return false;  // v * 10 + digit would pass max
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

bool parse_decimal(std::string_view text, double max, double& value) {
    const auto point = text.find('.');
    // Without a point, find gives npos and the whole text lands here.
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty() && fraction.empty()) return false;
    if (fraction.size() > 9) return false;
    constexpr std::uint64_t WHOLE_MAX = 1'000'000'000'000'000ull;  // far beyond any option's max
    std::uint64_t w = 0, f = 0;
    if (!whole.empty() && !parse_whole(whole, WHOLE_MAX, w)) return false;
    // A second point ends up in the fraction, as "2.3" from "1.2.3", and fails there as a
    // non-digit.
    if (!fraction.empty() && !parse_whole(fraction, WHOLE_MAX, f)) return false;
    double scale = 1;
    for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;
    // "0.05" gives w = 0, f = 5 and scale = 100: the zero after the point counts through the
    // fraction's length.
    const double v = static_cast<double>(w) + static_cast<double>(f) / scale;
    if (!(v <= max)) return false;
    value = v;
    return true;
}

}  // namespace hosts
