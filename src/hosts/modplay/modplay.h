// modplay: module files played by the intro's own player on the emulated machine, aloud, into a
// WAV file and into per-tick traces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/classic_module/classic_module.h"
#include "hosts/modplay/options.h"

namespace modplay {

class AudioDevice;
class Terminal;

struct Result {
    int exit_code = EXIT_OK;
    std::string error;               // file and reason when exit_code is not EXIT_OK
    std::uint64_t ticks = 0;         // player ticks completed
    std::uint64_t audio_frames = 0;  // stereo samples produced after player_start returned
    std::uint64_t machine_ticks = 0;
    bool quit = false;               // the listener asked to stop (q, Esc or a signal)
    bool skipped = false;            // the listener asked for the next file
    bool cut_short = false;          // ended after LONGEST_SONG_SECONDS without coming back
    bool previous = false;           // the listener asked for the file before
    std::vector<std::string> kept;   // the files finished, in words ("song.wav (44100 samples)")
};

// Where a module is heard: the device, the terminal for keys and the status line, the name
// shown, the place in the list of files, and the output volume the keys change (1 = as the card
// made it).
struct Listening {
    AudioDevice& device;
    Terminal& terminal;
    std::string name;
    unsigned file = 1, files = 1;
    double volume = 1.0;
};

// Plays a checked house-format module for as long as the options say, into the files they name
// and, when `listening` is given, aloud. Used by main, the tests and the benchmark.
Result play(const std::vector<std::uint8_t>& module, const Options& options, Listening* listening = nullptr);

// The status line: elapsed / total time, order entry / pattern / row, a level meter per channel
// (levels 0..1 of full scale), speed and tempo, the output volume, the place in the list of
// files and the file's name, in that order of importance: what does not fit in `width` columns
// is shortened or left out from the end, the name last of all, from its middle.
struct Status {
    std::string name;
    unsigned order_entry = 0, song_length = 0, pattern = 0, row = 0, speed = 0, tempo = 0;
    double seconds = 0;
    std::optional<double> total;  // the whole play, its fade included, when known
    std::vector<float> levels;
    double volume = 1;
    bool paused = false, fading = false;
    unsigned file = 1, files = 1;
};
std::string status_line(const Status& status, unsigned width);
// The name on the status line: the file's name with a classic module's title beside it,
// `song.mod "title"`; any byte a terminal could take for a control is shown as '?' (a title is
// the file's content).
std::string shown_name(const std::string& file_name, const std::string& title);

// The keys in one line of at most `width` columns, for the h and ? keys.
std::string key_help(unsigned width);

// How long a play of `module` lasts (its fade included), measured on a run with no outputs, or
// nothing when it takes longer than `budget_seconds` of wall time to find out, or never ends.
std::optional<double> play_length(const std::vector<std::uint8_t>& module, const Options& options, double budget_seconds);

// What --info prints: the module's type, channels, patterns, order list, samples and length. For
// a classic module (`names` given) its title and sample names too, each sample's volume and
// finetune on the classic scales beside the house values, and the length at the classic pace.
std::string describe_module(const std::vector<std::uint8_t>& module, const std::string& format,
                            const classic_module::Names* names = nullptr);
// The same with the song's length looked for up to `longest_seconds` (the fuzzer's short bound).
std::string describe_module(const std::vector<std::uint8_t>& module, const std::string& format, double longest_seconds,
                            const classic_module::Names* names = nullptr);

}  // namespace modplay
