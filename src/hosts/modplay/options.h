// modplay's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace modplay {

struct Options {
    std::vector<std::string> files;
    // How long each file plays: the first of these that is set; by default until the order list
    // has been played `loops` times (once unless --loops says otherwise), then a short fade.
    std::uint64_t ticks = 0;               // the player's ticks to run, 0 = not by ticks
    std::optional<double> seconds;         // machine time after player_start
    unsigned loops = 1;                    // 0: for ever
    std::string wav_path;
    std::string channels_csv_path;
    std::string gf1_log_path;
    bool play = false;     // aloud even when writing files
    bool quiet = false;    // no status line
    bool info = false;     // print what the module holds, play nothing
    bool verbose = false;  // every place a conversion changed, not one line per kind
    bool progress = false; // a render's one-line report on stderr, redrawn as it goes

    bool renders() const { return !wav_path.empty() || !channels_csv_path.empty() || !gf1_log_path.empty(); }
    bool aloud() const { return !info && (play || !renders()); }
};

enum ExitCode : int { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_REFUSED = 2 };

extern const char* const USAGE;

// Why the sound asked for cannot fit in one WAV file (4 GiB), or empty. Certain only for
// --seconds and for --ticks beyond what even the fastest tempo fits; a run that reaches the
// limit anyway stops there with its WAV whole. The default length (at most half an hour) fits.
std::string wav_too_long(const Options& options);

// The first output that names one of the input files (through any link) or the file of another
// output, in words, or empty.
std::string colliding_output(const Options& options);

// Parses the arguments (without the program name). false with `error` set on a bad command line.
bool parse_options(const std::vector<std::string>& args, Options& options, bool& help, bool& version,
                   std::string& error);

}  // namespace modplay
