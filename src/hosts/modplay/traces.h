// The two traces of a run: the channel table, one row per channel and tick, and the card log,
// every timer interrupt with the card registers written or read while handling it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/internal.h"

namespace modplay {

class Traces {
public:
    Traces() = default;
    Traces(const Traces&) = delete;
    Traces& operator=(const Traces&) = delete;
    ~Traces();

    // Creates the files whose paths are not empty; false with "FILE: reason" in `error`.
    bool open(const std::string& channels_csv_path, const std::string& gf1_log_path, std::string& error);
    // Closes them; false with the first write error in `error`.
    bool close(std::string& error);
    // "FILE: reason" of the first write that failed, or empty: the run stops at once then.
    const std::string& write_error() const { return write_error_; }
    // Rows of the channel table written, for the report after a stop.
    std::uint64_t ticks_written() const { return ticks_written_; }

    bool logging_card() const { return log_ != nullptr; }
    // Where the bus records its accesses while the card log is written.
    std::vector<machine::BusAccess>* bus_records() { return &records_; }

    // The card accesses recorded since the last call: lines only while an interrupt of the player
    // runs, the register selections always. With `more_to_come`, the low byte of a word whose
    // high byte may not be recorded yet stays for the next call.
    void drain(bool inside_interrupt, bool more_to_come = false);
    // A timer interrupt of the player begins: its number, counted from 1.
    void interrupt(std::uint64_t number);
    // Tick `tick` (counted from 1) has done its work: one row per channel.
    void tick(std::uint64_t tick);

private:
    std::FILE* csv_ = nullptr;
    std::FILE* log_ = nullptr;
    std::string csv_path_, log_path_;
    std::string write_error_;
    std::uint64_t ticks_written_ = 0;

    void check(std::FILE* f, int written);
    std::vector<machine::BusAccess> records_;
    unsigned voice_ = 0;
    unsigned register_ = 0;
};

}  // namespace modplay
