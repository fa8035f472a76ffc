#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "machine/internal.h"

namespace machine {
namespace {

// An empty entry is open bus: reads 0xFF, writes go nowhere. The tables start empty, and a reset
// empties only the ranges registered since the last one: filling both tables touched all their
// pages (1 MB natively) in every fresh process, about a millisecond of the run's start-up.
std::array<PortRead, 0x10000> readers{};
std::array<PortWrite, 0x10000> writers{};
std::vector<std::pair<u16, u16>> registered;
void (*recording_full)(void*) = nullptr;
void* recording_context = nullptr;
std::size_t recording_limit = 0;

}  // namespace

std::vector<BusAccess>* bus_recording = nullptr;

void bus_reset() {
    for (const auto& [first, last] : registered) {
        std::fill(readers.begin() + first, readers.begin() + last + 1, nullptr);
        std::fill(writers.begin() + first, writers.begin() + last + 1, nullptr);
    }
    registered.clear();
    bus_record(nullptr);
}

void bus_register(u16 first, u16 last, PortRead read, PortWrite write) {
    registered.emplace_back(first, last);
    for (u32 port = first; port <= last; ++port) {
        if (read) readers[port] = read;
        if (write) writers[port] = write;
    }
}

u8 bus_table_read(u16 port) {
    const PortRead read = readers[port];
    return read ? read(port) : 0xFF;
}

void bus_table_write(u16 port, u8 value) {
    if (const PortWrite write = writers[port]) write(port, value);
}

void bus_record_access(u16 port, u8 value, bool write) {
    bus_recording->push_back({now(), port, value, write});
    if (recording_full && bus_recording->size() >= recording_limit) recording_full(recording_context);
}

void bus_record(std::vector<BusAccess>* log, void (*full)(void*), void* context, std::size_t limit) {
    bus_recording = log;
    recording_full = log ? full : nullptr;
    recording_context = context;
    recording_limit = limit;
}

}  // namespace machine
