#include "through_player.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gf1/gf1.h"
#include "hosts/modplay/modplay.h"
#include "player/module.h"
#include "tuning.h"

namespace song {
namespace {

using namespace player;

constexpr unsigned TICKS_PER_ROW = 6;
// The card's frequency word counts 512ths of a byte per output sample, and the player's
// arithmetic rounds it down: a note's rate and the rate its sample was made at can each sit up to
// one such step low, which at the bass's lowest rates is over 20 cents. Beyond that, and a cent
// for the pitch table's own rounding, the note is off.
double tolerance_cents(double byte_rate, double made_for_rate) {
    const double step = 44'100.0 / 512.0;
    return 1200.0 * std::log2((1.0 + step / byte_rate) * (1.0 + step / made_for_rate)) + 1.0;
}

std::string play_through(const std::vector<std::uint8_t>& module, const modplay::Options& options) {
    const modplay::Result result = modplay::play(module, options);
    return result.exit_code == modplay::EXIT_OK ? std::string() : result.error;
}

// One row of modplay's channel trace.
struct TraceRow {
    std::uint64_t tick;
    unsigned order_index, current_pattern, row_offset, speed, tick_countdown, tick_length, channel;
    unsigned note, instrument;
    std::uint64_t start_offset;
};

bool parse_row(const std::string& line, TraceRow& r) {
    std::istringstream in(line);
    std::string field[15];
    for (auto& f : field)
        if (!std::getline(in, f, ',')) return false;
    auto n = [&](int i) { return std::stoull(field[i]); };
    r = {n(0),
         static_cast<unsigned>(n(1)),
         static_cast<unsigned>(n(2)),
         static_cast<unsigned>(n(3)),
         static_cast<unsigned>(n(4)),
         static_cast<unsigned>(n(5)),
         static_cast<unsigned>(n(6)),
         static_cast<unsigned>(n(7)),
         static_cast<unsigned>(n(8)),
         static_cast<unsigned>(n(9)),
         n(14)};
    return true;
}

// The trace is taken when a tick's work ends, so a row pass has already moved on to the next row.
std::string where(const TraceRow& r, unsigned nc) {
    return "tick " + std::to_string(r.tick) + " (order position " + std::to_string(r.order_index) + ", next row " +
           std::to_string(r.row_offset / (CELL_SIZE * nc)) + ")";
}

}  // namespace

std::string render(const std::vector<std::uint8_t>& module, double seconds, std::uint32_t heard,
                   const std::string& wav_path) {
    std::vector<std::uint8_t> m = module;
    const u32 nc = m[CHANNELS_MINUS_ONE_OFFSET] + 1u, np = m[PATTERNS_MINUS_ONE_OFFSET] + 1u;
    // A channel left out keeps its effects (the song's jump among them) but starts no note.
    for (u32 p = 0; p < np; ++p)
        for (u32 r = 0; r < ROWS_PER_PATTERN; ++r)
            for (u32 c = 0; c < nc && c < 32; ++c)
                if (!((heard >> c) & 1)) m[cell_offset(nc, p, r, c) + pattern_cell::NOTE] = 0;
    modplay::Options options;
    options.seconds = seconds;
    options.wav_path = wav_path;
    return play_through(m, options);
}

std::string trace(const std::vector<std::uint8_t>& module, std::uint64_t ticks, const std::string& csv_path) {
    modplay::Options options;
    options.ticks = ticks;
    options.channels_csv_path = csv_path;
    return play_through(module, options);
}

namespace {

// Where a note of the trace plays, for the messages.
struct NoteStart {
    std::string where;
    unsigned note;
};

// The timing, row by row from the channel trace; also lists each channel's note starts.
std::string check_timing(std::ifstream& in, const std::vector<unsigned>& order, unsigned nc, std::uint64_t rows,
                         std::vector<std::vector<NoteStart>>& starts) {
    std::string line;
    std::getline(in, line);  // the header
    unsigned position = 0, row = 0, tick_length = 0;
    std::uint64_t row_passes = 0;
    for (TraceRow r; std::getline(in, line);) {
        if (!parse_row(line, r)) return "modplay's trace has a line that is not a row: " + line;
        if (r.start_offset == 0 && r.instrument != 0 && r.channel < starts.size())
            starts[r.channel].push_back({where(r, nc), r.note});
        if (r.channel != 0) continue;
        if (tick_length == 0) tick_length = r.tick_length;
        if (r.speed != TICKS_PER_ROW || r.tick_length != tick_length)
            return where(r, nc) + ": speed " + std::to_string(r.speed) + ", tick length " + std::to_string(r.tick_length) +
                   "; the song keeps speed 6 and its first tempo";
        // A row pass leaves the countdown full and the position on the row after the one played.
        const bool row_pass = r.tick_countdown == r.speed;
        if (row_pass != (r.tick % TICKS_PER_ROW == 0)) return where(r, nc) + ": a row that does not last six ticks";
        if (!row_pass) continue;
        ++row_passes;
        if (++row == ROWS_PER_PATTERN) {
            row = 0;
            position = position + 1 < order.size() ? position + 1 : LOOP_ENTRY;
        }
        if (r.order_index != position || r.current_pattern != order[position] || r.row_offset != row * nc * CELL_SIZE)
            return where(r, nc) + ": the order list has position " + std::to_string(position) + " row " +
                   std::to_string(row) + " next (a jump, a break or a delay out of place?)";
    }
    if (row_passes != rows)
        return "the player played " + std::to_string(row_passes) + " rows where the song has " + std::to_string(rows);
    return "";
}

// The tuning, from the card registers the player wrote: at every voice start, the sample (by its
// start address) and the frequency word that follows it.
std::string check_tuning(std::ifstream& log, const std::vector<std::uint8_t>& module,
                         const std::vector<Instrument>& instruments,
                         const std::vector<std::vector<NoteStart>>& starts) {
    struct Voice {
        u32 high = 0, low = 0;
        bool started = false;
        std::size_t notes = 0;
    };
    std::vector<Voice> voices(33);
    for (std::string kind; log >> kind;) {
        if (kind == "irq") {
            std::string number;
            log >> number;
            continue;
        }
        unsigned voice = 0;
        std::string reg_text, value_text;
        log >> voice >> reg_text >> value_text;
        if (kind != "w" || voice == 0 || voice >= voices.size()) continue;
        Voice& v = voices[voice];
        const unsigned reg = std::stoul(reg_text, nullptr, 16), value = std::stoul(value_text, nullptr, 16);
        if (reg == gf1::POSITION_HIGH) v.high = value;
        if (reg == gf1::POSITION_HIGH + 1) v.low = value;
        if (reg == gf1::VOICE_CONTROL) v.started = value != gf1::VOICE_STOP;
        if (reg != gf1::FREQUENCY || !v.started) continue;
        v.started = false;
        const u32 address = (v.high << 7) | (v.low >> 9);
        for (u32 k = 0; k < instruments.size(); ++k) {
            const u8* h = &module[sample_header_offset(k)];
            if (address < read24(h + sample_header::DATA_START) || address >= read24(h + sample_header::DATA_END))
                continue;
            const unsigned channel = voice - 1;
            const std::size_t n = v.notes++;
            const Instrument& in = instruments[k];
            if (!in.pitched) break;
            const double rate = 44'100.0 * static_cast<double>(value >> 1) / 512.0;
            const double made_for = byte_rate(in.played_at, in.c4_rate);
            const double cents = 1200.0 * std::log2(rate / made_for);
            const double off = cents - 100.0 * std::round(cents / 100.0);
            if (std::abs(off) > tolerance_cents(rate, made_for)) {
                char text[200];
                std::snprintf(text, sizeof text, ": channel %u plays the %s at %.0f bytes a second, %+.1f cents off the song's semitones",
                              channel, in.name.c_str(), rate, off);
                const std::string at = channel < starts.size() && n < starts[channel].size()
                                           ? starts[channel][n].where + ", note " + std::to_string(starts[channel][n].note)
                                           : "note " + std::to_string(n + 1) + " of the channel";
                return at + text;
            }
            break;
        }
    }
    return "";
}

}  // namespace

std::string check_timing_and_tuning(const std::vector<std::uint8_t>& module,
                                    const std::vector<Instrument>& instruments) {
    std::vector<unsigned> order;
    for (u32 i = 0; i < ORDER_LIST_SIZE && module[ORDER_LIST_OFFSET + i] != ORDER_END; ++i)
        order.push_back(module[ORDER_LIST_OFFSET + i]);
    const unsigned nc = module[CHANNELS_MINUS_ONE_OFFSET] + 1u;

    // Once through the order list and the first row after the jump back.
    const std::uint64_t rows = order.size() * ROWS_PER_PATTERN + 1;
    const auto stem = std::filesystem::temp_directory_path() / ("build_song-" + std::to_string(getpid()));
    const std::string csv_path = stem.string() + ".csv", log_path = stem.string() + ".gf1";
    modplay::Options options;
    options.ticks = rows * TICKS_PER_ROW;
    options.channels_csv_path = csv_path;
    options.gf1_log_path = log_path;
    std::string fault = play_through(module, options);
    if (fault.empty()) {
        std::vector<std::vector<NoteStart>> starts(nc);
        std::ifstream csv(csv_path), log(log_path);
        fault = check_timing(csv, order, nc, rows, starts);
        if (fault.empty()) fault = check_tuning(log, module, instruments, starts);
    }
    std::error_code ignored;
    std::filesystem::remove(csv_path, ignored);
    std::filesystem::remove(log_path, ignored);
    return fault;
}

}  // namespace song
