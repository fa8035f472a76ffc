// Builds the song module from its score and the synthesized instruments.
//
//   build_song SCORE OUT [--preview WAV] [--seconds S] [--channels LIST] [--trace CSV --ticks N]
//              [--instruments DIR]

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "hosts/common/wav_writer.h"
#include "hosts/module_check/module_check.h"
#include "instruments.h"
#include "player/module.h"
#include "score.h"
#include "through_player.h"
#include "tuning.h"

namespace {

using namespace player;

constexpr u8 MODULE_TYPE = 4;
constexpr u32 SAMPLE_GAP = 2;  // card bytes between samples: the upload's copy of the last byte, and one spare
// Goes into header slots with no instrument. Their data start and end both stay 0, a zero length
// that Preview's loader skips.
constexpr u16 NEUTRAL_C4_RATE = 8363;

const char* const USAGE =
    "usage: build_song SCORE OUT [--preview WAV] [--seconds S] [--channels LIST] [--trace CSV --ticks N]\n"
    "                  [--instruments DIR]\n"
    "  Reads the score SCORE, synthesizes the instruments, plays the module through the intro's\n"
    "  player (modplay's code) to check its timing and tuning, and writes it to OUT.\n"
    "  --preview WAV     also render the module through the player to a 44.1 kHz stereo WAV file\n"
    "  --seconds S       length of the preview (default: once through, then the loop)\n"
    "  --channels LIST   only these channels in the preview, e.g. 0,3\n"
    "  --trace CSV       write the player's channel state after every tick (modplay --channels-csv),\n"
    "                    for N ticks (default 2000)\n"
    "  --instruments DIR write each instrument as DIR/NN-name.wav, at the rate it was made for\n";

// The buffer holds everything up to the sample data plus the instruments' own bytes, and starts as
// zeros, so a field not written below reads as 0. SAMPLE_GAP is left out of the size because the
// gaps exist in card memory and not in the module.
std::vector<u8> assemble(const song::Score& score, const std::vector<song::Instrument>& instruments) {
    const u32 nc = song::CHANNELS, np = static_cast<u32>(score.patterns.size());
    u32 size = sample_data_offset(nc, np);
    for (const auto& in : instruments) size += in.length;
    std::vector<u8> m(size, 0);

    m[MODULE_TYPE_OFFSET] = MODULE_TYPE;
    u32 card = 0;
    for (u32 k = 0; k < SAMPLE_HEADER_COUNT; ++k) {
        u8* h = &m[sample_header_offset(k)];
        if (k >= instruments.size()) {
            write16(h + sample_header::C4_RATE, NEUTRAL_C4_RATE);
            continue;
        }
        const auto& in = instruments[k];
        // One-shots leave both loop fields at 0 from the fill. Loop points count from the sample's
        // start, not from the start of card memory.
        if (in.voice_mode != VOICE_MODE_ONE_SHOT) {
            write24(h + sample_header::LOOP_START, in.loop_start);
            write24(h + sample_header::LOOP_END, in.loop_end);
        }
        // These are card addresses with an exclusive end. The bass takes 0 to 14330, so with the
        // gap of 2 the pluck starts at 14332 and ends at 25840.
        write24(h + sample_header::DATA_START, card);
        write24(h + sample_header::DATA_END, card + in.length);
        h[sample_header::DEFAULT_VOLUME] = in.default_volume;
        h[sample_header::VOICE_MODE] = in.voice_mode;
        write16(h + sample_header::C4_RATE, static_cast<u16>(in.c4_rate));
        card += in.length + SAMPLE_GAP;
    }
    // Entries past the score's order are filled with the end mark, which is what sends the player
    // back to entry 0.
    for (u32 i = 0; i < ORDER_LIST_SIZE; ++i)
        m[ORDER_LIST_OFFSET + i] = i < score.order.size() ? score.order[i] : ORDER_END;
    // Both counts are stored less one; a reader adds the one back, as Preview's constructor does.
    m[CHANNELS_MINUS_ONE_OFFSET] = static_cast<u8>(nc - 1);
    m[PATTERNS_MINUS_ONE_OFFSET] = static_cast<u8>(np - 1);
    for (u32 c = 0; c < nc; ++c) m[PAN_TABLE_OFFSET + c] = score.pan[c];
    for (u32 p = 0; p < np; ++p)
        for (u32 r = 0; r < ROWS_PER_PATTERN; ++r)
            for (u32 c = 0; c < nc; ++c) {
                const song::Cell& cell = score.patterns[p][r][c];
                // Just these four bytes of a cell are set. A cell with note, instrument, command
                // and parameter all 0 leaves its channel's note sounding.
                u8* at = &m[cell_offset(nc, p, r, c)];
                at[pattern_cell::NOTE] = cell.note;
                at[pattern_cell::INSTRUMENT] = cell.instrument;
                at[pattern_cell::FX2_COMMAND] = cell.command;
                at[pattern_cell::FX2_PARAM] = cell.param;
            }
    // Sample bytes follow each other without gaps, in header order. The loader finds each sample
    // by adding up the lengths before it, so this loop and the header loop must keep the same
    // order.
    u32 at = sample_data_offset(nc, np);
    for (const auto& in : instruments) {
        std::memcpy(&m[at], in.data.data(), in.length);
        at += in.length;
    }
    return m;
}

// Writes the mono sample to both stereo sides. Multiplying by 256 widens 8 bits to 16, so a peak
// of 126 becomes 32256. Returns false if the file cannot be opened or closed properly.
bool write_instrument(const std::string& path, const song::Instrument& in) {
    std::vector<std::int16_t> stereo;
    for (auto s : in.data) stereo.insert(stereo.end(), 2, static_cast<std::int16_t>(s * 256));
    hosts::WavWriter wav;
    // The rate the sample runs at when its own note is played, rounded to the nearest whole hertz.
    const auto rate = static_cast<std::uint32_t>(song::byte_rate(in.played_at, in.c4_rate) + 0.5);
    if (!wav.open(path, rate)) return false;
    // The count is in stereo frames, which equals the number of source bytes and not the size of
    // the doubled buffer.
    wav.write(stereo.data(), in.data.size());
    return wav.close();
}

// Returns the exit status, so that a caller can report and leave main in one statement.
int fail(const std::string& message) {
    std::cerr << "build_song: " << message << "\n";
    return 1;
}

}  // namespace

// The output file is opened after the limit check and the played check have both passed, so a
// score that fails leaves an earlier output file as it was. The instrument, trace and preview
// files come later; an error there still returns 1, with the module already written.
int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string preview_path, instruments_dir, trace_path;
    unsigned trace_ticks = 2000;
    double seconds = 0;
    // Bit k lets channel k be heard; the default lets all 32 through.
    std::uint32_t heard = 0xFFFFFFFF;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the option and moves i onto it, so the loop does not read the
        // value as an option. When none is left it throws, and the handler below turns that into a
        // message.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        try {
            if (a == "--help" || a == "-h") {
                std::cout << USAGE;
                return 0;
            } else if (a == "--preview")
                preview_path = value();
            else if (a == "--instruments")
                instruments_dir = value();
            else if (a == "--trace")
                trace_path = value();
            else if (a == "--ticks")
                trace_ticks = static_cast<unsigned>(std::stoul(value()));
            else if (a == "--seconds")
                seconds = std::stod(value());
            else if (a == "--channels") {
                // Starts from silence so that the list replaces the default: "0,3" gives 1 | 8 =
                // 9.
                heard = 0;
                std::stringstream list(value());
                for (std::string c; std::getline(list, c, ',');) {
                    const int k = std::stoi(c);
                    // The range check must come before the shift, since shifting a 32-bit value by
                    // 32 or more is undefined.
                    if (k < 0 || k > 31) return fail("--channels: no channel " + c);
                    heard |= 1u << k;
                }
            } else if (a.rfind("--", 0) == 0)
                return fail("unknown option " + a + "\n" + USAGE);
            else
                positional.push_back(a);
        } catch (const std::exception& e) {
            return fail(a + ": bad or missing value (" + e.what() + ")");
        }
    }
    if (positional.size() != 2) return fail(std::string("need a score and an output file\n") + USAGE);
    const std::string score_path = positional[0], out_path = positional[1];

    std::ifstream in(score_path, std::ios::binary);
    if (!in) return fail(score_path + ": cannot open: " + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();

    const auto instruments = song::make_instruments();
    std::map<std::string, song::InstrumentInfo> names;
    // Numbers start at 1 because a 0 in a cell's instrument field means that no instrument is
    // given.
    for (unsigned k = 0; k < instruments.size(); ++k)
        names[instruments[k].name] = {k + 1, instruments[k].default_volume};

    song::Score score;
    try {
        score = song::parse_score(text.str(), score_path, names);
    } catch (const song::ScoreError& e) {
        return fail(e.what());
    }
    const std::vector<u8> module = assemble(score, instruments);
    if (auto v = module_check::check(module.data(), module.size())) {
        std::ostringstream where;
        where << "the module breaks a limit: " << v->limit << " at byte " << v->offset;
        // If the offending byte lies in pattern data, the message also names the cell, which is
        // easier to find in the score than a byte offset.
        if (auto cell = module_check::cell_at(module.data(), module.size(), v->offset))
            where << " (pattern " << cell->pattern << ", row " << cell->row << ", channel " << cell->channel << ")";
        return fail(where.str());
    }

    if (const std::string fault = song::check_timing_and_tuning(module, instruments); !fault.empty())
        return fail("played through the player: " + fault);

    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    if (!out) return fail(out_path + ": cannot create: " + std::strerror(errno));
    out.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
    // Flushing first pushes the buffered bytes out, so a full disk shows up here and not unnoticed
    // in the destructor.
    if (!out.flush()) return fail(out_path + ": cannot write: " + std::strerror(errno));
    std::cout << out_path << ": " << module.size() << " bytes, " << score.patterns.size() << " patterns, "
              << score.order.size() << " order entries\n";

    if (!instruments_dir.empty()) {
        for (unsigned k = 0; k < instruments.size(); ++k) {
            char name[256];
            std::snprintf(name, sizeof name, "%s/%02u-%s.wav", instruments_dir.c_str(), k + 1,
                          instruments[k].name.c_str());
            if (!write_instrument(name, instruments[k])) return fail(std::string(name) + ": cannot write");
        }
    }
    if (!trace_path.empty()) {
        if (const std::string error = song::trace(module, trace_ticks, trace_path); !error.empty()) return fail(error);
    }
    if (!preview_path.empty()) {
        // Zero is the unset value, so an explicit zero or negative length also selects the
        // default.
        if (seconds <= 0) {
            // Once through the order list and through the loop once more.
            const double pattern_seconds = 64 * 6 * (20 * 1193 / 1193182.0) * 55.0 / 54.0;
            // A pattern of 64 rows at 6 ticks lasts about 7.82 s, using the tick length that 125
            // BPM gives. With 10 entries and a loop entry of 2, 10 + 8 patterns and one spare
            // second make about 141.8 s. Speed or tempo changes in the score are not counted.
            seconds = pattern_seconds * (score.order.size() + score.order.size() - song::LOOP_ENTRY) + 1.0;
        }
        if (const std::string error = song::render(module, seconds, heard, preview_path); !error.empty())
            return fail(error);
        std::cout << preview_path << ": " << seconds << " s preview\n";
    }
    return 0;
}
