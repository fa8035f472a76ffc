#include "hosts/modplay/options.h"

#include "hosts/common/numbers.h"
#include "hosts/common/wav_writer.h"
#include "machine/machine.h"

namespace modplay {

const char* const USAGE =
    "usage: modplay [options] FILE...\n"
    "\n"
    "Plays module files through the intro's player on the emulated PC and its sound card: the\n"
    "house format and classic tracker modules (M.K., M!K!, FLT4, xCHN, xxCH up to 32 channels, and\n"
    "15-sample modules), told by their content and converted in memory. Every file is checked\n"
    "against every limit of the house format first. With no output option it plays aloud, file\n"
    "after file, each until its order list comes back to an entry already played, then a short fade.\n"
    "\n"
    "  --seconds S        play S seconds of machine time after the player has started\n"
    "  --ticks N          play until the player's tick N has done its work\n"
    "  --loops N          play the order list N times (default 1)\n"
    "  --wav OUT          write the card's output: 44,100 Hz, 16-bit stereo\n"
    "  --channels-csv OUT one row per channel and tick, taken when the tick's work ends\n"
    "  --gf1-log OUT      every timer interrupt and the card registers it wrote or read\n"
    "  --play             play aloud as well when writing files\n"
    "  --info             print what the module holds and how long it plays, and play nothing\n"
    "  --verbose          every place a classic module's conversion changed (by default one line\n"
    "                     per kind: how many places, and the first)\n"
    "  -q, --quiet        no status line\n"
    "  --help             this text\n"
    "  --version          the program's version\n"
    "\n"
    "Keys while playing on a terminal: Space pause/resume, Left/Right previous/next order entry,\n"
    "+/- volume, n next file, q or Esc quit. Ctrl+C ends as q does.\n"
    "\n"
    "Exit codes: 0 played, 1 bad command line, no audio device, or a file that cannot be read or\n"
    "written, 2 a module refused (the message names the limit and where it is broken) or a render\n"
    "longer than a WAV file holds, 130/143 ended by SIGINT/SIGTERM (the files written so far are\n"
    "finished).\n";

namespace {

// The longest run anyone asks for: a day of machine time.
constexpr double MAX_SECONDS = 86'400;

// The shortest tick: tempo 255 gives 9 interrupts of 1,299 counts.
constexpr double SHORTEST_TICK_SECONDS = 9.0 * 1'299 / machine::PIT_HZ;

}  // namespace

std::string wav_too_long(const Options& options) {
    if (options.wav_path.empty()) return {};
    const double limit = static_cast<double>(hosts::WavWriter::MAX_FRAMES) / machine::AUDIO_HZ;
    const double seconds = options.seconds ? *options.seconds : options.ticks * SHORTEST_TICK_SECONDS;
    if (seconds <= limit) return {};
    return options.wav_path + ": refused: " +
           (options.seconds ? "--seconds " + std::to_string(static_cast<long long>(seconds))
                            : "--ticks " + std::to_string(options.ticks) + " (at least " +
                                  std::to_string(static_cast<long long>(seconds)) + " s)") +
           " is longer than a WAV file holds (4 GiB, " + std::to_string(static_cast<long long>(limit)) +
           " s at 44,100 Hz)";
}

bool parse_options(const std::vector<std::string>& args, Options& options, bool& help, bool& version,
                   std::string& error) {
    help = version = false;
    bool loops_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        }
        if (arg == "--version") {
            version = true;
            return true;
        }
        if (arg == "--play") {
            options.play = true;
            continue;
        }
        if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
            continue;
        }
        if (arg == "--info") {
            options.info = true;
            continue;
        }
        if (arg == "--verbose") {
            options.verbose = true;
            continue;
        }
        const bool takes_value = arg == "--seconds" || arg == "--ticks" || arg == "--loops" || arg == "--wav" ||
                                 arg == "--channels-csv" || arg == "--gf1-log";
        if (takes_value) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            const std::string& value = args[++i];
            if (arg == "--seconds") {
                double seconds = 0;
                if (!hosts::parse_decimal(value, MAX_SECONDS, seconds)) {
                    error = "--seconds wants a number of seconds, 0 to 86400, not \"" + value + "\"";
                    return false;
                }
                options.seconds = seconds;
            } else if (arg == "--ticks") {
                if (!hosts::parse_whole(value, UINT32_MAX, options.ticks) || options.ticks == 0) {
                    error = "--ticks wants a whole number of ticks, 1 or more, not \"" + value + "\"";
                    return false;
                }
            } else if (arg == "--loops") {
                std::uint64_t loops = 0;
                if (!hosts::parse_whole(value, 1000, loops) || loops == 0) {
                    error = "--loops wants a whole number, 1 to 1000, not \"" + value + "\"";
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
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        }
        if (arg.empty()) {
            error = "an empty module file name";
            return false;
        }
        options.files.push_back(arg);
    }
    const int lengths = (options.seconds ? 1 : 0) + (options.ticks != 0 ? 1 : 0) + (loops_given ? 1 : 0);
    if (lengths > 1) {
        error = "--seconds, --ticks and --loops exclude each other";
        return false;
    }
    if (options.files.empty()) {
        error = "no module file given";
        return false;
    }
    if (options.renders() && options.files.size() > 1) {
        error = "--wav, --channels-csv and --gf1-log take one module file (got " + std::to_string(options.files.size()) + ")";
        return false;
    }
    return true;
}

}  // namespace modplay
