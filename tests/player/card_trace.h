// The card register accesses a routine made, decoded from the bus record in the form
// "w V RR XXXX" (a word at base+0x104), "w V RR XX" (a byte at base+0x105) and "r V RR XX".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "machine/internal.h"

namespace test {

class CardTrace {
public:
    explicit CardTrace(std::uint16_t base = machine::GF1_BASE_PORT) : base_(base) { machine::bus_record(&records_); }
    ~CardTrace() { machine::bus_record(nullptr); }

    // The register accesses since the last call; voice and register selection are remembered.
    std::vector<std::string> take() {
        std::vector<std::string> lines;
        char text[32];
        for (std::size_t i = 0; i < records_.size(); ++i) {
            const machine::BusAccess& a = records_[i];
            const int port = a.port - base_;
            if (port == 0x102 && a.write)
                voice_ = a.value;
            else if (port == 0x103 && a.write)
                register_ = a.value;
            else if (port == 0x104 && a.write && i + 1 < records_.size() && records_[i + 1].port == a.port + 1) {
                std::snprintf(text, sizeof text, "w %u %02x %04x", voice_, register_,
                              a.value | (records_[i + 1].value << 8));
                lines.push_back(text);
                ++i;
            } else if (port == 0x105) {
                std::snprintf(text, sizeof text, "%c %u %02x %02x", a.write ? 'w' : 'r', voice_, register_, a.value);
                lines.push_back(text);
            }
        }
        records_.clear();
        return lines;
    }

    // Every access, for tests of ports and delays.
    std::vector<machine::BusAccess>& records() { return records_; }

private:
    std::uint16_t base_;
    std::vector<machine::BusAccess> records_;
    unsigned voice_ = 0, register_ = 0;
};

// Every access of a bus record as a short event, for tests of the order of whole routines:
// "mix V" (base+0x000 written), "wait N" (N reads of port 0x300 in a row), "reset V" (the reset
// register written), "dram N" (N bytes written at base+0x107), "dram read" and "pic V"
// (port 0x21 written). Other accesses are left out.
inline std::vector<std::string> port_events(const std::vector<machine::BusAccess>& records, std::uint16_t base) {
    std::vector<std::string> events;
    unsigned selected = 0, waits = 0, dram = 0;
    auto flush = [&] {
        if (waits) events.push_back("wait " + std::to_string(waits));
        if (dram) events.push_back("dram " + std::to_string(dram));
        waits = dram = 0;
    };
    char text[32];
    for (const machine::BusAccess& a : records) {
        if (!a.write && a.port == 0x300) {
            if (dram) flush();
            ++waits;
            continue;
        }
        if (a.write && a.port == base + 0x107) {
            if (waits) flush();
            ++dram;
            continue;
        }
        if (a.port == base + 0x103 && a.write) {
            selected = a.value;
            continue;
        }
        if (a.port == base + 0x105 && a.write && selected == 0x4C) {
            std::snprintf(text, sizeof text, "reset %u", a.value);
        } else if (a.port == base && a.write) {
            std::snprintf(text, sizeof text, "mix %u", a.value);
        } else if (a.port == base + 0x107) {
            std::snprintf(text, sizeof text, "dram read");
        } else if (a.port == 0x21 && a.write) {
            std::snprintf(text, sizeof text, "pic %02x", a.value);
        } else {
            continue;
        }
        flush();
        events.push_back(text);
    }
    flush();
    return events;
}

}  // namespace test
