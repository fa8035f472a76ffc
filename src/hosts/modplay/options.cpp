/*
 * Turns the command line into an Options record and words the reasons for turning a request down
 * before anything is played. parse_options fills the record argument by argument, then checks the
 * combinations that no single argument can show to be wrong. wav_too_long and colliding_output
 * work on a filled record and return a sentence, or an empty string when there is no objection.
 * They are separate from parse_options, which calls neither, so its true result says nothing about
 * WAV length or clashing paths.
 */
#include "hosts/modplay/options.h"

#include "hosts/common/command_line.h"
#include "hosts/common/numbers.h"
#include "hosts/common/output_file.h"
#include "hosts/common/wav_writer.h"
#include "machine/machine.h"

namespace modplay {

// Kept by hand beside the parser: a new option needs a line here, an entry in the reader's table
// and a branch in parse_options, and the limits quoted here must follow the ones checked there.
const char* const USAGE =
    "usage: modplay [options] FILE...\n"
    "\n"
    "Plays module files through the intro's player on the emulated PC and its sound\n"
    "card: the house format and classic tracker modules (M.K., M!K!, FLT4, FLT8,\n"
    "xCHN, xxCH up to 32 channels, and 15-sample modules), told by their content and\n"
    "converted in memory. Every file is checked against every limit of the house\n"
    "format first. With no output option it plays aloud, file after file, each until\n"
    "its order list comes back to an entry already played, then a short fade.\n"
    "\n"
    "  --seconds S         play S seconds of machine time after the player started\n"
    "  --ticks N           play until the player's tick N has done its work\n"
    "  --loops N           play the order list N times (default 1; 0: for ever,\n"
    "                      aloud only)\n"
    "  --wav OUT           write the card's output: 44,100 Hz, 16-bit stereo\n"
    "  --channels-csv OUT  one row per channel and tick, taken when the tick's work\n"
    "                      ends\n"
    "  --gf1-log OUT       every timer interrupt and the card registers it wrote or\n"
    "                      read\n"
    "  --play              play aloud as well when writing files\n"
    "  --info              print what the module holds and how long it plays, and\n"
    "                      play nothing\n"
    "  --verbose           every place a classic module's conversion changed (by\n"
    "                      default one line per kind: how many places, the first)\n"
    "  -q, --quiet         no status line\n"
    "  --help              this text\n"
    "  --version           the program's version\n"
    "\n"
    "Keys while playing on a terminal: Space pause/resume, Left/Right previous/next\n"
    "order entry, +/- volume, n next file, p previous file, h or ? the keys in one\n"
    "line, q or Esc quit. Ctrl+C ends as q does.\n"
    "\n"
    "An option's value may follow an '=' (--wav=OUT); after -- every argument is a\n"
    "file name. An output that names an input file or the file of another output\n"
    "(through any link; /dev/null aside) is refused before anything is written; any\n"
    "other file already there is replaced. A WAV into a pipe (--wav /dev/stdout |\n"
    "sox -t wav - ...) is read to its end.\n"
    "\n"
    "Exit codes: 0 played, 1 no audio device or a file that cannot be read or\n"
    "written, 2 a bad command line (one line says what is wrong), a module refused\n"
    "(the message names the limit and where it is broken) or a render longer than a\n"
    "WAV file holds, 130/143/129/131 ended by SIGINT/SIGTERM/SIGHUP/SIGQUIT (the\n"
    "files written so far are finished), 141 when the reader of an output pipe went\n"
    "away (| head), quietly.\n";

namespace {

// The longest run anyone asks for: a day of machine time.
constexpr double MAX_SECONDS = 86'400;

// The shortest tick: tempo 255 gives 9 interrupts of 1,299 counts.
constexpr double SHORTEST_TICK_SECONDS = 9.0 * 1'299 / machine::PIT_HZ;

}  // namespace

// Compares the least time the request can last with the time a full WAV holds. When the length is
// set by loops, ticks is 0, so the product is 0 seconds and nothing is refused here.
std::string wav_too_long(const Options& options) {
    if (options.wav_path.empty()) return {};
    const double limit = static_cast<double>(hosts::WavWriter::MAX_FRAMES) / machine::AUDIO_HZ;
    // Ticks are counted at their shortest, about 9.8 ms, so a refusal holds at any tempo. With 4
    // bytes a frame the limit is near 24,347 s: --ticks 3000000 comes to at least some 29,390 s
    // and is refused, while 2000000 (about 19,600 s) passes, though a slower tempo may make it
    // longer.
    const double seconds = options.seconds ? *options.seconds : options.ticks * SHORTEST_TICK_SECONDS;
    if (seconds <= limit) return {};
    return options.wav_path + ": refused: " +
           (options.seconds ? "--seconds " + std::to_string(static_cast<long long>(seconds))
                            : "--ticks " + std::to_string(options.ticks) + " (at least " +
                                  std::to_string(static_cast<long long>(seconds)) + " s)") +
           " is longer than a WAV file holds (4 GiB, " + std::to_string(static_cast<long long>(limit)) +
           " s at 44,100 Hz)";
}

std::string colliding_output(const Options& options) {
    const std::vector<hosts::NamedOutput> outputs{{"--wav", options.wav_path},
                                                  {"--channels-csv", options.channels_csv_path},
                                                  {"--gf1-log", options.gf1_log_path}};
    // An empty path means the output was not asked for, so it is skipped before same_file sees it.
    // Inputs are compared first; a clash between two outputs is reported only when no output names
    // an input.
    for (const hosts::NamedOutput& output : outputs)
        for (const std::string& input : options.files)
            if (!output.path.empty() && hosts::same_file(output.path, input))
                return output.option + " " + output.path + " is the input file " + input +
                       ": no output writes over an input";
    return hosts::same_output_twice(outputs);
}

// Only help and version are reset here: options keeps what it held, so the caller passes a fresh
// one. After a false return it may be partly filled from the arguments before the bad one.
bool parse_options(const std::vector<std::string>& args, Options& options, bool& help, bool& version,
                   std::string& error) {
    help = version = false;
    // Needed because loops is 1 by default, so its value cannot tell --loops 1 from no --loops at
    // all.
    bool loops_given = false;
    // The second field says whether the option takes a value. The branches below test long names
    // only, so they count on the reader to hand back --help for -h and --quiet for -q.
    hosts::ArgumentReader reader(args, {{"--help", false, "-h"},
                                        {"--version", false},
                                        {"--play", false},
                                        {"--quiet", false, "-q"},
                                        {"--info", false},
                                        {"--verbose", false},
                                        {"--seconds", true},
                                        {"--ticks", true},
                                        {"--loops", true},
                                        {"--wav", true},
                                        {"--channels-csv", true},
                                        {"--gf1-log", true}});
    for (hosts::Argument a; reader.next(a);) {
        const std::string& arg = a.option;
        const std::string& value = a.value;
        // No option name means a plain argument, taken as a module file; the order given is kept.
        if (arg.empty()) {
            if (value.empty()) {
                error = "an empty module file name";
                return false;
            }
            options.files.push_back(value);
        } else if (arg == "--help") {
            help = true;
            // Returns at once, so later arguments are not looked at and a missing file name is no
            // error.
            return true;
        } else if (arg == "--version") {
            version = true;
            return true;
        } else if (arg == "--play") {
            options.play = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--info") {
            options.info = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--seconds") {
            double seconds = 0;
            if (!hosts::parse_decimal(value, MAX_SECONDS, seconds)) {
                error = "--seconds wants a number of seconds, 0 to 86400, not \"" + value + "\"";
                return false;
            }
            options.seconds = seconds;
        } else if (arg == "--ticks") {
            // 0 is refused because ticks == 0 stands for "not by ticks" in Options. --seconds 0
            // can be accepted, since an optional tells 0 from unset.
            if (!hosts::parse_whole(value, UINT32_MAX, options.ticks) || options.ticks == 0) {
                error = "--ticks wants a whole number of ticks, 1 or more, not \"" + value + "\"";
                return false;
            }
        } else if (arg == "--loops") {
            std::uint64_t loops = 0;
            if (!hosts::parse_whole(value, 1000, loops)) {
                error = "--loops wants a whole number, 0 (forever) to 1000, not \"" + value + "\"";
                return false;
            }
            options.loops = static_cast<unsigned>(loops);
            loops_given = true;
        } else if (value.empty()) {
            error = arg + " needs a file name, not an empty one";
            return false;
        } else if (arg == "--wav") {
            options.wav_path = value;
        } else if (arg == "--channels-csv") {
            options.channels_csv_path = value;
        } else {
            options.gf1_log_path = value;
        }
    }
    // The loop also ends when the reader meets an argument it cannot accept, so its error is
    // looked at before the combinations are judged.
    if (!reader.error().empty()) {
        error = reader.error();
        return false;
    }
    // Counts kinds, not uses: --ticks 5 --ticks 9 gives 1 and the last value stands, while --ticks
    // 5 --loops 1 gives 2 and is refused.
    const int lengths = (options.seconds ? 1 : 0) + (options.ticks != 0 ? 1 : 0) + (loops_given ? 1 : 0);
    if (lengths > 1) {
        error = "--seconds, --ticks and --loops exclude each other";
        return false;
    }
    if (loops_given && options.loops == 0 && options.renders()) {
        error = "--loops 0 plays forever, and a file needs an end: give --loops N, --seconds or --ticks";
        return false;
    }
    if (options.files.empty()) {
        error = "no module file given";
        return false;
    }
    // Each output path names a single file, which can hold the result of one module only.
    if (options.renders() && options.files.size() > 1) {
        error = "--wav, --channels-csv and --gf1-log take one module file (got " + std::to_string(options.files.size()) + ")";
        return false;
    }
    return true;
}

}  // namespace modplay
