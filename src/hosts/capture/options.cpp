/*
 * Turns the argument strings into an Options, or into an error message for the user. parse_options
 * walks the arguments in order and hands frame lists and key scripts to their own parsers, which
 * both cut the text with split and bound each frame number through parse_number. Options are
 * written as they are met, so a false return can leave them half changed. Checks that need more
 * than one option, such as the WAV length limit fed by longest_run_seconds, wait until the loop
 * has ended.
 */
#include "hosts/capture/options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "hosts/common/command_line.h"
#include "hosts/common/numbers.h"
#include "hosts/common/wav_writer.h"

namespace capture {

// The default of 2 seconds is stated here by hand and must follow Options::auto_delay; the option
// names must follow the table in parse_options.
const char* const USAGE =
    "usage: intro-capture [options]\n"
    "Runs the intro headless and as fast as the machine goes, writing what is asked.\n"
    "\n"
    "  --keys auto[:SECONDS]  a Space SECONDS of machine time (default 2) after each\n"
    "                         wait for a key begins (the default)\n"
    "  --keys F:KEY,...       KEY pressed at frame F; KEY is space, esc, enter or a\n"
    "                         letter\n"
    "  --wav FILE             the sound, 44,100 Hz 16-bit stereo\n"
    "  --png DIR              frames as PNG files DIR/frame-NNNNNN.png\n"
    "  --frames LIST          which frames, e.g. 0,84,100-120 (default: all)\n"
    "  --png-4x3              scale PNG frames to 640 x 480, the shape of the screen\n"
    "  --video FILE           a video with sound through ffmpeg\n"
    "  --screen-text FILE     the 80 x 25 text screen at exit, as UTF-8 lines\n"
    "  --trace-frames FILE    CSV frame,mode,start_address,dac_crc32,image_crc32\n"
    "  --trace-keys FILE      CSV wait,frame: each time the program waits for a key,\n"
    "                         and the frame a key pressed at once would be given at\n"
    "                         (--keys F:KEY)\n"
    "  --quiet                no progress report and no copy of the DOS output\n"
    "  --help                 this text\n"
    "  --version              the program's version\n"
    "\n"
    "An option's value may follow an '=' (--wav=FILE). Two outputs that name one\n"
    "file (through any link; /dev/null aside) are refused before anything is\n"
    "written. A WAV into a pipe (--quiet --wav /dev/stdout | sox -t wav - ...) is\n"
    "read to its end.\n"
    "The exit code is the program's return code; 2 for a bad command line, 1 for a\n"
    "file error, 141 (quietly) when the reader of an output pipe went away (| head).\n"
    "SIGINT, SIGTERM, SIGHUP or SIGQUIT ends the run at the next frame with every\n"
    "file finished: exit 130, 143, 129 or 131.\n";

namespace {

// Frame numbers: a trillion frames are some 450 years of the intro, far past anything a run
// reaches, and their times stay exact in the machine's 64-bit clock.
constexpr std::uint64_t MAX_FRAME = 999'999'999'999;

// Frame lists and key scripts both come through here, so MAX_FRAME already holds when
// longest_run_seconds multiplies a key's frame by DOTS_PER_FRAME.
bool parse_number(const std::string& text, std::uint64_t& value) { return hosts::parse_whole(text, MAX_FRAME, value); }

// The run's length can only be bounded: the intro's own time, the scripted keys, and at most
// this many waits for a key answered by --keys auto (its pages, and the end).
constexpr double INTRO_SECONDS = 60;
constexpr unsigned KEY_WAITS = 20;

// An upper bound, not an estimate. The default delay of 2 s gives 60 + 20 * 2 = 100 s, and --keys
// auto:3600 gives 60 + 20 * 3600 = 72,060 s. Each scripted key adds its own time on top of that
// base, and the largest sum wins, so the script need not be sorted.
double longest_run_seconds(const Options& o) {
    double seconds = INTRO_SECONDS + KEY_WAITS * static_cast<double>(o.auto_delay) / machine::PIT_HZ;
    for (const ScriptedKey& key : o.script)
        seconds = std::max(seconds, INTRO_SECONDS + KEY_WAITS * static_cast<double>(o.auto_delay) / machine::PIT_HZ +
                                        static_cast<double>(key.frame * machine::DOTS_PER_FRAME) / machine::DOT_HZ);
    return seconds;
}

// Set-1 scan codes of the letter keys a..z.
constexpr std::uint8_t LETTER_SCAN_CODES[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The three names match in lower case only, while a letter is taken in either case and folded: 'C'
// becomes 'c', index 2 of the table, giving scan code 0x2E and character 0x63. On false both
// outputs are left untouched.
bool parse_key(const std::string& name, std::uint8_t& scan, std::uint8_t& character) {
    if (name == "space") { scan = 0x39; character = ' '; return true; }
    if (name == "esc") { scan = 0x01; character = 0x1B; return true; }
    if (name == "enter") { scan = 0x1C; character = 0x0D; return true; }
    // The cast matters because the <cctype> functions are undefined for a negative char, which a
    // byte above 0x7F can be.
    if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
        scan = LETTER_SCAN_CODES[lower - 'a'];
        character = static_cast<std::uint8_t>(lower);
        return true;
    }
    return false;
}

// Empty pieces are kept, so "0,,5" gives three parts and an empty text gives one empty part. The
// result is never empty, and judging an empty piece is left to the callers.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        // For the last part end is npos; the count is then larger than what remains, and substr
        // stops at the end of the text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

}  // namespace

// "0,84,100-120" becomes {0,0}, {84,84}, {100,120}: a single number is a range of one, and both
// ends are included. Ranges stay in the order typed, neither sorted nor merged. On false the list
// may hold the parts read before the bad one.
bool parse_frame_list(const std::string& text, std::vector<FrameRange>& ranges) {
    ranges.clear();
    for (const std::string& part : split(text, ',')) {
        const auto dash = part.find('-');
        std::uint64_t first = 0, last = 0;
        if (dash == std::string::npos) {
            if (!parse_number(part, first)) return false;
            // last < first is tested after both numbers are parsed, so "120-100" is refused and
            // "5-5" passes.
            last = first;
        } else if (!parse_number(part.substr(0, dash), first) || !parse_number(part.substr(dash + 1), last) || last < first) {
            return false;
        }
        ranges.push_back({first, last});
    }
    // Options reads an empty list as every frame, so success must come with at least one range.
    return !ranges.empty();
}

// "84:space,200:a" becomes frame 84 with 0x39 and ' ', then frame 200 with 0x1E and 'a'. Keys keep
// the order typed, and one bad part fails the whole script.
bool parse_key_script(const std::string& text, std::vector<ScriptedKey>& keys) {
    keys.clear();
    for (const std::string& part : split(text, ',')) {
        const auto colon = part.find(':');
        if (colon == std::string::npos) return false;
        ScriptedKey key{};
        if (!parse_number(part.substr(0, colon), key.frame)) return false;
        if (!parse_key(part.substr(colon + 1), key.scan_code, key.character)) return false;
        keys.push_back(key);
    }
    return !keys.empty();
}

bool parse_options(const std::vector<std::string>& args, Options& options, bool& help, std::string& error) {
    help = false;
    // The flag says whether the option takes a value. An option added here also needs a branch in
    // the loop, or it ends in the "unexpected argument" error.
    hosts::ArgumentReader reader(args, {{"--help", false, "-h"},
                                        {"--version", false},
                                        {"--keys", true},
                                        {"--wav", true},
                                        {"--png", true},
                                        {"--frames", true},
                                        {"--png-4x3", false},
                                        {"--video", true},
                                        {"--screen-text", true},
                                        {"--trace-frames", true},
                                        {"--trace-keys", true},
                                        {"--quiet", false}});
    for (hosts::Argument a; reader.next(a);) {
        const std::string& arg = a.option;
        const std::string& text = a.value;
        // An empty path in Options means the output is not wanted, so --wav= has to be an error or
        // the file would silently be left out.
        auto file_name = [&](std::string& out) {
            if (text.empty()) error = arg + " needs a file name, not an empty one";
            out = text;
            return !out.empty();
        };
        // Returns at once: arguments after --help are not looked at, and the checks below the loop
        // are skipped.
        if (arg == "--help") {
            help = true;
            return true;
        } else if (arg == "--version") {
            // main answers it before the options are read
        } else if (arg == "--keys") {
            if (text == "auto" || text.rfind("auto:", 0) == 0) {
                options.auto_keys = true;
                // A script from an earlier --keys is dropped, or its frames would still count in
                // longest_run_seconds.
                options.script.clear();
                // "auto:" is 5 characters long, so "auto" and a bare "auto:" both keep the delay
                // already set.
                if (text.size() > 5) {
                    double seconds = 0;
                    if (!hosts::parse_decimal(text.substr(5), 3600, seconds)) {
                        error = "--keys auto:SECONDS needs a number of seconds from 0 to 3600, not '" + text.substr(5) + "'";
                        return false;
                    }
                    // The cast cuts off the fraction, so adding 0.5 rounds to the nearest tick:
                    // 99.6 becomes 100, not 99.
                    options.auto_delay = static_cast<std::uint64_t>(seconds * machine::PIT_HZ + 0.5);
                }
            } else if (parse_key_script(text, options.script)) {
                options.auto_keys = false;
            } else {
                error = "--keys: '" + text + "' is neither auto[:SECONDS] nor a list F:KEY,... (KEY: space, esc, enter, a letter)";
                return false;
            }
        } else if (arg == "--wav") {
            if (!file_name(options.wav_path)) return false;
        } else if (arg == "--png") {
            if (!file_name(options.png_dir)) return false;
        } else if (arg == "--frames") {
            if (!parse_frame_list(text, options.png_frames)) {
                error = "--frames: '" + text + "' is not a list like 0,84,100-120";
                return false;
            }
        } else if (arg == "--png-4x3") {
            options.png_four_by_three = true;
        } else if (arg == "--video") {
            if (!file_name(options.video_path)) return false;
        } else if (arg == "--screen-text") {
            if (!file_name(options.screen_text_path)) return false;
        } else if (arg == "--trace-frames") {
            if (!file_name(options.trace_frames_path)) return false;
        } else if (arg == "--trace-keys") {
            if (!file_name(options.trace_keys_path)) return false;
        } else if (arg == "--quiet") {
            options.progress = false;
            options.echo_console = false;
        } else {
            error = "unexpected argument '" + text + "'";
            return false;
        }
    }
    // The loop also ends when the reader meets an error, so running out of arguments is not yet
    // success.
    if (!reader.error().empty()) {
        error = reader.error();
        return false;
    }
    // Tested after the loop so that --frames may stand before --png.
    if (!options.png_frames.empty() && options.png_dir.empty()) {
        error = "--frames needs --png DIR";
        return false;
    }
    // The sound of a run longer than a WAV file can hold is refused before anything is written.
    const double longest = longest_run_seconds(options);
    // A video carries the sound too, so it is held to the same limit. At 4 bytes a sample pair, 4
    // GiB lasts about 24,347 s: the default bound of 100 s passes and the 72,060 s of auto:3600
    // does not. PNG and trace outputs alone have no such limit.
    if ((!options.wav_path.empty() || !options.video_path.empty()) &&
        longest * machine::AUDIO_HZ > static_cast<double>(hosts::WavWriter::MAX_FRAMES)) {
        error = "these keys can make the run last up to " + std::to_string(static_cast<long long>(longest)) +
                " s, longer than a WAV file holds (4 GiB, " +
                std::to_string(hosts::WavWriter::MAX_FRAMES / machine::AUDIO_HZ) + " s at 44,100 Hz)";
        return false;
    }
    return true;
}

}  // namespace capture
