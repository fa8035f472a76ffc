#include "assets/assets.h"

namespace assets {

namespace {
// The DOS strings end in "$", not NUL: drop the literal's terminator.
template <std::size_t N>
constexpr std::array<char, N - 1> dollar_string(const char (&text)[N]) {
    std::array<char, N - 1> out{};
    for (std::size_t i = 0; i + 1 < N; ++i) out[i] = text[i];
    return out;
}
}  // namespace

const std::array<char, STARTUP_LINE_SIZE> StartupLine = dollar_string("\r\nINITIALIZING GUS SOUND SYSTEM.....$");

// Each credit line is 27 characters: the role, a dot leader, the handle flush at column 27.
const std::array<char, CREDITS_TEXT_SIZE> CreditsText = dollar_string(
    "\r\n"
    "Credits:\r\n"
    "\r\n"
    "Code:...............Szikrax\r\n"
    "Font:...............Betuvet\r\n"
    "Gfx:.............Pixelmaszk\r\n"
    "Ray-Trace:..........Fenysug\r\n"
    "Zax:................Dobvers\r\n"
    "$");

const char InfoFileName[INFO_FILE_NAME_SIZE] = "mrvel1_1.nfo";

}  // namespace assets
