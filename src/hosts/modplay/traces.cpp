/*
 * Writes two text files while a module plays: a CSV of the player's channel state, read straight
 * from the player's globals at each tick, and a log of card register accesses decoded from the
 * records that the bus leaves in records_. A data access does not say which voice and register it
 * is for, so the last selections are kept from one drain to the next. Each print passes through
 * check, which keeps the first failure for close to hand out.
 */
#include "hosts/modplay/traces.h"

#include <cerrno>
#include <cstring>

#include "hosts/common/output_file.h"
#include "player/channel_state.h"
#include "player/player.h"

namespace modplay {

namespace {

std::FILE* create(const std::string& path, std::string& error) {
    std::FILE* f = hosts::open_output(path);
    if (!f) error = path + ": cannot create: " + (errno == EINTR ? "interrupted" : std::strerror(errno));
    return f;
}

// A file that was never opened counts as a success, so close works with either trace off and again
// from the destructor. The pointer is cleared even when finishing fails.
bool finish(std::FILE*& f, const std::string& path, std::string& error) {
    if (!f) return true;
    const int failure = hosts::finish_file(f);
    f = nullptr;
    if (failure != 0 && error.empty()) error = path + ": " + hosts::write_failure(failure);
    return failure == 0;
}

}  // namespace

Traces::~Traces() {
    std::string ignored;
    close(ignored);
}

bool Traces::open(const std::string& channels_csv_path, const std::string& gf1_log_path, std::string& error) {
    csv_path_ = channels_csv_path;
    log_path_ = gf1_log_path;
    if (!csv_path_.empty()) {
        if (!(csv_ = create(csv_path_, error))) return false;
        check(csv_, std::fputs(
                        "tick,order_index,current_pattern,row_offset,speed,tick_countdown,tick_length,channel,ch_note,"
                        "ch_instrument,ch_period,ch_pitch,ch_volume,ch_base_volume,ch_start_offset,ch_pan_pending,"
                        "tick_fx1,tick_fx2\n",
                        csv_));
    }
    // If the log cannot be created, the table opened above stays open until close or the
    // destructor.
    if (!log_path_.empty() && !(log_ = create(log_path_, error))) return false;
    return true;
}

// Call it right after the print, as errno is read here.
void Traces::check(std::FILE* f, int written) {
    if (written >= 0 || !write_error_.empty() || hosts::reader_went_away(errno, f)) return;
    write_error_ = (f == csv_ ? csv_path_ : log_path_) + ": " + hosts::write_failure(errno);
}

bool Traces::close(std::string& error) {
    if (!write_error_.empty() && error.empty()) error = write_error_;
    const bool csv_ok = finish(csv_, csv_path_, error);
    // Finished before the two results are combined, so a failure of the table cannot leave the log
    // open.
    const bool log_ok = finish(log_, log_path_, error);
    return csv_ok && log_ok;
}

void Traces::drain(bool inside_interrupt, bool more_to_come) {
    if (!log_) {
        records_.clear();
        return;
    }
    const machine::u16 base = player::state.gus_base_port;
    std::size_t i = 0;
    for (; i < records_.size(); ++i) {
        const machine::BusAccess& a = records_[i];
        // Leaving the loop here keeps i on the low byte, and the erase below then drops just the
        // records before it.
        if (more_to_come && i + 1 == records_.size() && a.write && a.port == base + 0x104) break;
        if (a.port < base + 0x102 || a.port > base + 0x105) continue;
        const machine::u16 port = static_cast<machine::u16>(a.port - base);
        if (port == 0x102 && a.write) {
            voice_ = a.value;
        } else if (port == 0x103 && a.write) {
            register_ = a.value;
        } else if (port == 0x104 && a.write) {
            // A word: the low byte here, its high byte at base+0x105 in the same access.
            const bool word = i + 1 < records_.size() && records_[i + 1].write && records_[i + 1].port == a.port + 1 &&
                              records_[i + 1].time == a.time;
            // Low byte 0x34 and high byte 0x12 for voice 3, register 0x0a give "w 3 0a 1234". The
            // high byte is skipped even outside an interrupt, or the branch below would see it as
            // an access of its own.
            if (word) {
                if (inside_interrupt)
                    check(log_, std::fprintf(log_, "w %u %02x %04x\n", voice_, register_,
                                             a.value | (records_[i + 1].value << 8)));
                ++i;
            }
        } else if (port == 0x105 && inside_interrupt) {
            check(log_, std::fprintf(log_, "%c %u %02x %02x\n", a.write ? 'w' : 'r', voice_, register_, a.value));
        }
    }
    records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(i));
}

void Traces::interrupt(std::uint64_t number) {
    if (log_) check(log_, std::fprintf(log_, "irq %llu\n", static_cast<unsigned long long>(number)));
}

void Traces::tick(std::uint64_t tick) {
    if (!csv_) return;
    const player::PlayerState& s = player::state;
    const player::ChannelState& c = player::channels;
    for (unsigned ch = 0; ch < s.channel_count; ++ch) {
        // The values must stay in the order of the header line written in open.
        check(csv_, std::fprintf(csv_, "%llu,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%s,%s\n",
                     static_cast<unsigned long long>(tick), s.order_index, s.current_pattern, s.row_offset, s.speed,
                     s.tick_countdown, s.tick_length, ch, c.ch_note[ch], c.ch_instrument[ch], c.ch_period[ch],
                     c.ch_pitch[ch], c.ch_volume[ch], c.ch_base_volume[ch], c.ch_start_offset[ch],
                     c.ch_pan_pending[ch], player::tick_routine_name(c.tick_fx1[ch]),
                     player::tick_routine_name(c.tick_fx2[ch])));
    }
    // Counts ticks, not lines: with 8 channels one call writes 8 lines and adds 1.
    ++ticks_written_;
}

}  // namespace modplay
