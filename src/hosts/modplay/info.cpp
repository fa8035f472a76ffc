// --info: what a module holds, and how long its order list plays.
#include <cmath>
#include <cstdio>

#include "hosts/classic_module/classic_module.h"
#include "hosts/modplay/modplay.h"
#include "hosts/modplay/song_run.h"
#include "player/module.h"

namespace modplay {

namespace {

// Builds the --info text as one string and measures the song by really playing it. describe_module
// reads the header fields, order list and sample headers straight from the module image, formats
// most rows through line(), and gets the length from song_seconds, which runs the player with no
// outputs. fitted() then breaks the finished text to the terminal's width. A row made by line() is
// cut at 255 characters, so text that can grow longer has to be appended directly.
std::string line(const char* fmt, auto... args) {
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    return std::string(text) + "\n";
}

// A line longer than an 80-column terminal holds, broken at spaces, each further line indented
// as far as the text after the label.
constexpr std::size_t WIDTH = 79, LABEL = 10;
// Works line by line and keeps empty lines; a last line without a newline gains one.
std::string fitted(const std::string& text) {
    std::string out;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string rest = text.substr(begin, end - begin);
        while (rest.size() > WIDTH) {
            // rfind may return position 79 itself, which leaves a line of exactly 79 columns. A
            // space at or before column 10 lies in the label or the indent, and cutting there
            // would put the same indent back and never get shorter, so the next space to the right
            // is taken instead. A single word too long for the line stays whole.
            std::size_t cut = rest.rfind(' ', WIDTH);
            if (cut == std::string::npos || cut <= LABEL) cut = rest.find(' ', WIDTH);
            if (cut == std::string::npos) break;
            out += rest.substr(0, cut) + "\n";
            rest = std::string(LABEL, ' ') + rest.substr(rest.find_first_not_of(' ', cut));
        }
        out += rest + "\n";
        begin = end + 1;
    }
    return out;
}

// Machine time until the order list comes back to an entry, played on a run with no outputs.
double song_seconds(const std::vector<std::uint8_t>& module, double longest_seconds, bool& ends) {
    // The run takes over the one machine there is, so this must not be called while another
    // SongRun is playing.
    Length length;
    length.longest_seconds = longest_seconds;
    SongRun run(module, length, nullptr, nullptr);
    run.start();
    // Goes on in steps of one second of machine time. song_ended() is asked first, so the loop
    // leaves once the song has come round instead of playing out the fade that follows; advance()
    // returning false covers a run that stops at the limit.
    while (!run.song_ended() && run.advance(machine::PIT_HZ)) {
    }
    const double seconds = static_cast<double>(run.song_end()) / machine::PIT_HZ;
    ends = !run.cut_short();
    run.stop();
    return seconds;
}

}  // namespace

// Same description with the usual limit on the measured length; the other overload lets the caller
// choose a shorter or longer one.
std::string describe_module(const std::vector<std::uint8_t>& m, const std::string& format, const classic_module::Names* names) {
    return describe_module(m, format, LONGEST_SONG_SECONDS, names);
}

std::string describe_module(const std::vector<std::uint8_t>& m, const std::string& format, double longest_seconds,
                            const classic_module::Names* names) {
    using namespace player;
    // The fields are read at fixed offsets and the size of m is not checked here, so m must be an
    // image the loader has accepted. Both counts are stored less one: a byte of 3 means 4.
    const unsigned channels = m[CHANNELS_MINUS_ONE_OFFSET] + 1u, patterns = m[PATTERNS_MINUS_ONE_OFFSET] + 1u;
    std::string out = line("format    %s", format.c_str());
    if (names) out += line("title     \"%s\"", classic_module::printable(names->title).c_str());
    out += line("type      %u", m[MODULE_TYPE_OFFSET]);
    // The lambda's string is a temporary that lasts until the whole statement ends, so its c_str()
    // is still valid while line() copies it.
    out += line("channels  %u (pans%s)", channels, [&] {
        std::string pans;
        for (unsigned ch = 0; ch < channels; ++ch) {
            pans += ' ';
            pans += std::to_string(m[PAN_TABLE_OFFSET + ch]);
        }
        return pans;
    }().c_str());
    out += line("patterns  %u", patterns);
    std::string orders;
    unsigned entries = 0;
    // The size bound comes first, so a full list with no ORDER_END stops at its last entry.
    for (; entries < ORDER_LIST_SIZE && m[ORDER_LIST_OFFSET + entries] != ORDER_END; ++entries) {
        if (entries) orders += ' ';
        orders += std::to_string(m[ORDER_LIST_OFFSET + entries]);
    }
    // Joined by hand because a long order list would not fit line()'s 255 characters; fitted()
    // breaks it later.
    out += "orders    " + std::to_string(entries) + " entries: " + orders + "\n";
    // A classic module's samples under the label, so that a name of 22 bytes fits too.
    out += names ? "samples\n  no.  length  loop         volume    fine  rate     name\n"
                 : "samples   number  length  loop          volume  rate\n";
    for (unsigned k = 0; k < SAMPLE_HEADER_COUNT; ++k) {
        const u8* h = &m[sample_header_offset(k)];
        const u32 start = read24(h + sample_header::DATA_START), end = read24(h + sample_header::DATA_END);
        // Equal start and end mark an empty slot. The others keep their slot number, so the
        // printed numbers may have gaps.
        if (start == end) continue;
        const u8 mode = h[sample_header::VOICE_MODE];
        std::string loop = "none";
        // The loop fields are read only for modes other than the two one-shot ones, which show
        // "none" whatever those fields hold.
        if (mode != VOICE_MODE_ONE_SHOT && mode != VOICE_MODE_ONE_SHOT_ALT)
            loop = std::to_string(read24(h + sample_header::LOOP_START)) + "-" + std::to_string(read24(h + sample_header::LOOP_END)) +
                   (mode & 0x10 ? " <>" : "");
        const u8 volume = h[sample_header::DEFAULT_VOLUME];
        const u16 rate = read16(h + sample_header::C4_RATE);
        if (names) {
            // The classic values beside the house ones they became.
            const std::string name = k < names->samples.size() && !names->samples[k].empty() ? "\"" + classic_module::printable(names->samples[k]) + "\"" : "";
            // With every value inside its column the name starts after 53 columns, so 22
            // characters and two quotes end at 77, within the 79 that fitted() allows.
            std::string row = line("  %3u  %6u  %-11s  %2u (%3u)  %4d  %4u Hz  %s", k + 1, end - start, loop.c_str(),
                                   classic_module::classic_volume(volume), volume,
                                   classic_module::finetune_of_c4_rate(rate), rate, name.c_str());
            while (row.size() > 1 && row[row.size() - 2] == ' ') row.erase(row.size() - 2, 1);  // no trailing spaces
            out += row;
        } else {
            out += line("          %6u  %6u  %-12s  %6u  %u Hz", k + 1, end - start, loop.c_str(), volume, rate);
        }
    }
    bool ends = false;
    const double seconds = song_seconds(m, longest_seconds, ends);
    // Rounded to tenths before it is split, so that 59.96 s becomes 600 tenths and prints as
    // 1:00.0, not 0:60.0.
    const long tenths = std::lround(seconds * 10);
    if (ends && names) {
        // The classic players count every timer tick; the player leaves one interrupt in 55 to the BIOS.
        const long classic = std::lround(seconds * 54 / 55 * 10);
        out += line(
            "length    %ld:%02ld.%ld in the player, %ld:%02ld.%ld at the classic players' pace, until the order list "
            "comes back to an entry: the player leaves one timer interrupt in 55 to the BIOS, so it plays 1.8 %% "
            "slower",
            tenths / 600, tenths / 10 % 60, tenths % 10, classic / 600, classic / 10 % 60, classic % 10);
    } else if (ends)
        out += line("length    %ld:%02ld.%ld (until the order list comes back to an entry)", tenths / 600, tenths / 10 % 60, tenths % 10);
    else
        out += line("length    more than %ld minutes: it never comes back to an entry it played", tenths / 600);
    return fitted(out);
}

}  // namespace modplay
