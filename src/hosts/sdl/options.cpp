/*
 * Turns the command line into an Options and one of four outcomes, and holds the help text.
 * parse_options draws arguments one by one from a hosts::ArgumentReader and writes each into the
 * caller's Options as it is met, so settings read before an error stay applied. Nothing is printed
 * here: a failure's text goes back through the `error` string.
 */
#include "hosts/sdl/options.h"

#include <cstdint>

#include "hosts/common/command_line.h"
#include "hosts/common/numbers.h"

namespace window {

// The sizes and ranges here are typed by hand, so they must change together with the defaults in
// Options and the checks below. The extern declaration in the header gives this constant external
// linkage, which a const at namespace scope would otherwise lack.
const char* const USAGE =
    "Usage: intro [OPTION]...\n"
    "Runs the PIXELPUSZTA 1995 invitation intro in a window with its music.\n"
    "\n"
    "  --fullscreen        start in full screen\n"
    "  --window WxH        the window's size in pixels (default 960x720)\n"
    "  --scale N           the window N times 320 x 240 (1 to 12)\n"
    "  --mute              no sound; the intro keeps time by the clock\n"
    "  --stats             at the end, the frames, machine and wall time and\n"
    "                      presents\n"
    "  --exit-at-end       close the window when the intro ends (for scripts);\n"
    "                      without it the window keeps the last screen until a key\n"
    "                      or a click\n"
    "  --help              this text\n"
    "  --version           the program's version\n"
    "\n"
    "Keys the intro reads: any key turns a page, Esc ends the pages.\n"
    "Keys of the window: Alt+Enter full screen, F12 or Ctrl+F5 a screenshot (a\n"
    "numbered PNG in the current folder), Pause or Alt+P pause. Closing the window\n"
    "ends the intro at once.\n"
    "Without a display, intro-capture runs the intro into files.\n"
    "An option's value may follow an '=' (--scale=3).\n"
    "\n"
    "Exit codes: the intro's own return code (0), 1 no display or window, 2 a bad\n"
    "command line, 130/143/129/131 ended by SIGINT/SIGTERM/SIGHUP/SIGQUIT.\n";

namespace {

// The bounds of --window, both ends accepted; its error message repeats them as text.
constexpr int MIN_WIDTH = 160;
constexpr int MIN_HEIGHT = 120;
constexpr int MAX_SIDE = 16384;

// Splits at the first lowercase 'x', and writes width and height only once both have passed, so a
// refused size leaves them as they were.
bool parse_size(const std::string& text, int& width, int& height) {
    const auto x = text.find('x');
    if (x == std::string::npos) return false;
    std::uint64_t w = 0, h = 0;
    // The upper bound goes to parse_whole, the lower ones are compared afterwards. For "960x" the
    // second substr starts at the very end, which is allowed and gives an empty view.
    if (!hosts::parse_whole(std::string_view(text).substr(0, x), MAX_SIDE, w) ||
        !hosts::parse_whole(std::string_view(text).substr(x + 1), MAX_SIDE, h) || w < MIN_WIDTH || h < MIN_HEIGHT)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

}  // namespace

Parsed parse_options(const std::vector<std::string>& args, Options& options, std::string& error) {
    // `true` marks the options that take a value. A new option needs an entry here and a branch in
    // the loop, or it ends in the final else as unexpected.
    hosts::ArgumentReader reader(args, {{"--help", false, "-h"},
                                        {"--version", false},
                                        {"--fullscreen", false},
                                        {"--mute", false},
                                        {"--stats", false},
                                        {"--exit-at-end", false},
                                        {"--window", true},
                                        {"--scale", true}});
    for (hosts::Argument a; reader.next(a);) {
        const std::string& arg = a.option;
        const std::string& text = a.value;
        // Returns at once, so order matters: "--help --scale 99" gives HELP, "--scale 99 --help"
        // gives ERROR.
        if (arg == "--help") return Parsed::HELP;
        if (arg == "--version") return Parsed::VERSION;
        if (arg == "--fullscreen") {
            options.fullscreen = true;
        } else if (arg == "--mute") {
            options.mute = true;
        } else if (arg == "--stats") {
            options.stats = true;
        } else if (arg == "--exit-at-end") {
            options.exit_at_end = true;
        } else if (arg == "--window") {
            if (!parse_size(text, options.width, options.height)) {
                error = "--window: '" + text + "' is not a size like 960x720 (160x120 to 16384x16384)";
                return Parsed::ERROR;
            }
        } else if (arg == "--scale") {
            std::uint64_t scale = 0;
            if (!hosts::parse_whole(text, 12, scale) || scale < 1) {
                error = "--scale: '" + text + "' is not a whole number from 1 to 12";
                return Parsed::ERROR;
            }
            // Shares its fields with --window, so the later option wins: "--window 800x600 --scale
            // 2" gives 640x480.
            options.width = static_cast<int>(320 * scale);
            options.height = static_cast<int>(240 * scale);
        } else {
            error = "unexpected argument '" + text + "'";
            return Parsed::ERROR;
        }
    }
    // The loop also ends when the reader fails, so without this test a bad command line would
    // return RUN.
    if (!reader.error().empty()) {
        error = reader.error();
        return Parsed::ERROR;
    }
    return Parsed::RUN;
}

}  // namespace window
