// modplay: a module file played by the intro's own player on the emulated machine, into a WAV
// file and per-tick traces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modplay {

struct Options {
    std::string module_path;
    double seconds = 60.0;    // machine time after player_start, when ticks is 0
    std::uint64_t ticks = 0;  // the player's ticks to run; 0 = play by seconds
    std::string wav_path;
    std::string channels_csv_path;
    std::string gf1_log_path;
    bool progress = false;  // a one-line report on stderr, redrawn as the render goes
};

enum ExitCode : int { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_REFUSED = 2 };

struct Result {
    int exit_code = EXIT_OK;
    std::string error;               // file and reason when exit_code is not EXIT_OK
    std::uint64_t ticks = 0;         // player ticks completed
    std::uint64_t audio_frames = 0;  // stereo samples produced after player_start returned
    std::uint64_t machine_ticks = 0;
};

extern const char* const USAGE;

// Parses the arguments (without the program name). false with `error` set on a bad command line.
bool parse_options(const std::vector<std::string>& args, Options& options, bool& help, std::string& error);

// Checks the module against every limit of the format, then plays it.
Result run(const Options& options);

// Plays a module already in memory and checked. Used by run and by the benchmark.
Result play(const std::vector<std::uint8_t>& module, const Options& options);

}  // namespace modplay
