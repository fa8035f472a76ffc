#include <array>

#include "machine/internal.h"

namespace machine {
namespace {

u8 open_bus_read(u16) { return 0xFF; }
void open_bus_write(u16, u8) {}

std::array<PortRead, 0x10000> readers;
std::array<PortWrite, 0x10000> writers;
std::vector<BusAccess>* recording = nullptr;

// Out of the way of the accesses that are not recorded, which are nearly all.
[[gnu::noinline, gnu::cold]] void record(u16 port, u8 value, bool write) { recording->push_back({now(), port, value, write}); }

}  // namespace

void bus_reset() {
    readers.fill(open_bus_read);
    writers.fill(open_bus_write);
    recording = nullptr;
}

void bus_register(u16 first, u16 last, PortRead read, PortWrite write) {
    for (u32 port = first; port <= last; ++port) {
        if (read) readers[port] = read;
        if (write) writers[port] = write;
    }
}

u8 bus_read(u16 port) {
    const u8 value = readers[port](port);
    if (recording) record(port, value, false);
    return value;
}

void bus_write(u16 port, u8 value) {
    if (recording) record(port, value, true);
    writers[port](port, value);
}

void bus_record(std::vector<BusAccess>* log) { recording = log; }

}  // namespace machine
