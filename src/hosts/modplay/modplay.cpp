#include "hosts/modplay/modplay.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "hosts/common/wav_writer.h"
#include "hosts/module_check/module_check.h"
#include "machine/internal.h"
#include "machine/machine.h"
#include "player/channel_state.h"
#include "player/player.h"

namespace modplay {

const char* const USAGE =
    "usage: modplay FILE [--seconds S | --ticks N] [--wav OUT] [--channels-csv OUT] [--gf1-log OUT]\n"
    "\n"
    "Plays a module file through the intro's player on the emulated PC and its sound card.\n"
    "The file is checked against every limit of the module format first.\n"
    "\n"
    "  --seconds S        play S seconds of machine time after the player has started (default 60)\n"
    "  --ticks N          play until the player's tick N has done its work\n"
    "  --wav OUT          write the card's output: 44,100 Hz, 16-bit stereo\n"
    "  --channels-csv OUT one row per channel and tick, taken when the tick's work ends\n"
    "  --gf1-log OUT      every timer interrupt and the card registers it wrote or read\n"
    "  --help             this text\n"
    "\n"
    "Exit codes: 0 played, 1 bad command line or a file that cannot be read or written,\n"
    "2 the module breaks a limit of the format (the message names it and its byte offset).\n";

namespace {

bool parse_number(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

bool parse_count(const std::string& text, std::uint64_t& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

}  // namespace

bool parse_options(const std::vector<std::string>& args, Options& options, bool& help, std::string& error) {
    help = false;
    bool seconds_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        }
        const bool takes_value =
            arg == "--seconds" || arg == "--ticks" || arg == "--wav" || arg == "--channels-csv" || arg == "--gf1-log";
        if (takes_value) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            const std::string& value = args[++i];
            if (arg == "--seconds") {
                if (!parse_number(value, options.seconds) || options.seconds < 0) {
                    error = "--seconds wants a number of seconds, 0 or more, not \"" + value + "\"";
                    return false;
                }
                seconds_given = true;
            } else if (arg == "--ticks") {
                if (!parse_count(value, options.ticks) || options.ticks == 0) {
                    error = "--ticks wants a whole number of ticks, 1 or more, not \"" + value + "\"";
                    return false;
                }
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
        if (!options.module_path.empty()) {
            error = "one module file only (got \"" + options.module_path + "\" and \"" + arg + "\")";
            return false;
        }
        options.module_path = arg;
    }
    if (seconds_given && options.ticks != 0) {
        error = "--seconds and --ticks exclude each other";
        return false;
    }
    if (options.module_path.empty()) {
        error = "no module file given";
        return false;
    }
    return true;
}

namespace {

using machine::u16;
using machine::u64;
using machine::u8;

// The card accesses of the timer interrupts, from the bus's record of every port access.
class Gf1Log {
public:
    explicit Gf1Log(std::FILE* file) : file_(file) {}

    // Everything recorded so far: selections always tracked, lines only while an interrupt runs.
    void drain(std::vector<machine::BusAccess>& records, bool inside_interrupt) {
        const u16 base = player::state.gus_base_port;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const machine::BusAccess& a = records[i];
            if (a.port < base + 0x102 || a.port > base + 0x105) continue;
            const u16 port = static_cast<u16>(a.port - base);
            if (port == 0x102 && a.write) {
                voice_ = a.value;
            } else if (port == 0x103 && a.write) {
                register_ = a.value;
            } else if (port == 0x104 && a.write) {
                // A word: the low byte here, its high byte at base+0x105 in the same access.
                const bool word = i + 1 < records.size() && records[i + 1].write && records[i + 1].port == a.port + 1 &&
                                  records[i + 1].time == a.time;
                if (word) {
                    if (inside_interrupt)
                        std::fprintf(file_, "w %u %02x %04x\n", voice_, register_,
                                     a.value | (records[i + 1].value << 8));
                    ++i;
                }
            } else if (port == 0x105 && inside_interrupt) {
                std::fprintf(file_, "%c %u %02x %02x\n", a.write ? 'w' : 'r', voice_, register_, a.value);
            }
        }
        records.clear();
    }

    void interrupt(u64 number) { std::fprintf(file_, "irq %llu\n", static_cast<unsigned long long>(number)); }

private:
    std::FILE* file_;
    unsigned voice_ = 0;
    unsigned register_ = 0;
};

struct Run {
    const Options& options;
    Result result;
    hosts::WavWriter wav;
    bool song_started = false;
    std::FILE* csv = nullptr;
    std::FILE* log_file = nullptr;
    std::vector<machine::BusAccess> records;
    Gf1Log* log = nullptr;
    u64 interrupts = 0;
    // Per nesting level: was that interrupt a tick of the player?
    bool tick_at_level[16] = {};
    int depth = 0;

    explicit Run(const Options& o) : options(o) {}

    bool done() const { return options.ticks != 0 && result.ticks >= options.ticks; }

    void on_audio(const std::int16_t* samples, std::size_t frames) {
        if (!song_started) return;  // the start-up's upload is not part of the song
        result.audio_frames += frames;
        if (wav.is_open()) wav.write(samples, frames);
    }

    bool hooked() const { return machine::vector_entry(8) == player::timer_interrupt; }

    // What timer_interrupt is about to do with this interrupt, from the counts it will compare.
    static bool will_tick() {
        const player::PlayerState& s = player::state;
        if (static_cast<u16>(s.bios_chain_count - 1) == 0) return false;
        const u16 count = static_cast<u16>(s.irq_count + 1);
        return count != s.irqs_before_tick && count == s.irqs_per_tick;
    }

    void on_interrupt_begin() {
        const bool ours = hooked() && !done();
        if (log) log->drain(records, depth > 0 && ours);
        if (ours) {
            ++interrupts;
            if (log) log->interrupt(interrupts);
        }
        if (depth < 16) tick_at_level[depth] = ours && will_tick();
        ++depth;
    }

    void on_interrupt_end() {
        --depth;
        const bool was_tick = depth < 16 && tick_at_level[depth];
        if (log) log->drain(records, !done() && (was_tick || hooked()));
        if (was_tick && !done()) {
            ++result.ticks;
            if (csv) write_rows();
        }
    }

    void write_rows() {
        const player::PlayerState& s = player::state;
        const player::ChannelState& c = player::channels;
        for (unsigned ch = 0; ch < s.channel_count; ++ch) {
            std::fprintf(csv, "%llu,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%s,%s\n",
                         static_cast<unsigned long long>(result.ticks), s.order_index, s.current_pattern, s.row_offset,
                         s.speed, s.tick_countdown, s.tick_length, ch, c.ch_note[ch], c.ch_instrument[ch],
                         c.ch_period[ch], c.ch_pitch[ch], c.ch_volume[ch], c.ch_base_volume[ch], c.ch_start_offset[ch],
                         c.ch_pan_pending[ch], player::tick_routine_name(c.tick_fx1[ch]),
                         player::tick_routine_name(c.tick_fx2[ch]));
        }
    }

    std::FILE* open_text(const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (!f) fail(path + ": cannot create: " + std::strerror(errno));
        return f;
    }

    void fail(const std::string& message) {
        if (result.exit_code == EXIT_OK) {
            result.exit_code = EXIT_FAILED;
            result.error = message;
        }
    }

    void progress(u64 start, u64 end) {
        if (!options.progress) return;
        const double at = static_cast<double>(machine::now() - start) / machine::PIT_HZ;
        if (options.ticks != 0) {
            std::fprintf(stderr, "\rmodplay: tick %llu of %llu, %.1f s", static_cast<unsigned long long>(result.ticks),
                         static_cast<unsigned long long>(options.ticks), at);
        } else {
            std::fprintf(stderr, "\rmodplay: %.1f of %.1f s", at, static_cast<double>(end - start) / machine::PIT_HZ);
        }
    }
};

}  // namespace

Result play(const std::vector<std::uint8_t>& module, const Options& options) {
    Run run(options);
    if (!options.wav_path.empty() && !run.wav.open(options.wav_path, machine::AUDIO_HZ)) {
        run.fail(run.wav.error());
        return run.result;
    }
    if (!options.channels_csv_path.empty()) {
        run.csv = run.open_text(options.channels_csv_path);
        if (!run.csv) return run.result;
        std::fputs(
            "tick,order_index,current_pattern,row_offset,speed,tick_countdown,tick_length,channel,ch_note,"
            "ch_instrument,ch_period,ch_pitch,ch_volume,ch_base_volume,ch_start_offset,ch_pan_pending,tick_fx1,"
            "tick_fx2\n",
            run.csv);
    }
    Gf1Log log(nullptr);
    if (!options.gf1_log_path.empty()) {
        run.log_file = run.open_text(options.gf1_log_path);
        if (!run.log_file) {
            if (run.csv) std::fclose(run.csv);
            return run.result;
        }
        log = Gf1Log(run.log_file);
        run.log = &log;
    }

    machine::reset();
    machine::Hooks hooks;
    hooks.context = &run;
    hooks.audio = [](void* c, const std::int16_t* s, std::size_t n) { static_cast<Run*>(c)->on_audio(s, n); };
    hooks.interrupt_begin = [](void* c) { static_cast<Run*>(c)->on_interrupt_begin(); };
    hooks.interrupt_end = [](void* c) { static_cast<Run*>(c)->on_interrupt_end(); };
    machine::set_hooks(hooks);
    if (run.log) machine::bus_record(&run.records);

    player::restore_load_values();
    player::state.module_image = module.data();
    player::player_start();
    machine::audio_flush();  // hands over (and drops) the start-up's samples
    run.song_started = true;

    const machine::u64 start = machine::now();
    const machine::u64 end = start + static_cast<machine::u64>(std::llround(options.seconds * machine::PIT_HZ));
    constexpr machine::u64 STEP = 1'000;  // under one timer interrupt: stops right after the last tick
    machine::u64 next_report = start;
    for (;;) {
        if (options.ticks != 0 ? run.done() : machine::now() >= end) break;
        const machine::u64 target = options.ticks != 0 ? machine::now() + STEP : std::min(end, machine::now() + STEP);
        machine::idle_until(target);
        if (machine::now() >= next_report) {
            run.progress(start, end);
            next_report += machine::PIT_HZ;
        }
    }
    player::player_stop();
    machine::audio_flush();
    if (run.log) {
        log.drain(run.records, false);
        machine::bus_record(nullptr);
    }
    machine::set_hooks({});
    run.progress(start, end);
    if (options.progress) std::fputc('\n', stderr);

    run.result.machine_ticks = machine::now() - start;
    if (run.wav.is_open() && !run.wav.close()) run.fail(options.wav_path + ": " + run.wav.error());
    if (run.csv && (std::ferror(run.csv) | std::fclose(run.csv)))
        run.fail(options.channels_csv_path + ": write failed");
    if (run.log_file && (std::ferror(run.log_file) | std::fclose(run.log_file)))
        run.fail(options.gf1_log_path + ": write failed");
    return run.result;
}

Result run(const Options& options) {
    Result result;
    const auto fail = [&](const std::string& reason) {
        result.exit_code = EXIT_FAILED;
        result.error = options.module_path + ": " + reason;
        return result;
    };
    std::error_code ec;
    if (std::filesystem::is_directory(options.module_path, ec)) return fail("is a directory, not a module file");
    std::FILE* file = std::fopen(options.module_path.c_str(), "rb");
    if (!file) return fail(std::string("cannot open: ") + std::strerror(errno));
    std::vector<std::uint8_t> module;
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        module.insert(module.end(), buffer, buffer + n);
    const bool read_failed = std::ferror(file);
    std::fclose(file);
    if (read_failed) return fail("read failed");
    if (const auto violation = module_check::check(module.data(), module.size())) {
        char where[64];
        std::snprintf(where, sizeof where, "byte offset %zu (0x%zx)", violation->offset, violation->offset);
        result.exit_code = EXIT_REFUSED;
        result.error = options.module_path + ": refused: " + violation->limit + " at " + where;
        return result;
    }
    return play(module, options);
}

}  // namespace modplay
