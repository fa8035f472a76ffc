#include <array>

#include "machine/internal.h"

namespace machine {
namespace {

u8 open_bus_read(u16) { return 0xFF; }
void open_bus_write(u16, u8) {}

std::array<PortRead, 0x10000> readers;
std::array<PortWrite, 0x10000> writers;
void (*recording_full)(void*) = nullptr;
void* recording_context = nullptr;
std::size_t recording_limit = 0;

}  // namespace

std::vector<BusAccess>* bus_recording = nullptr;

void bus_reset() {
    readers.fill(open_bus_read);
    writers.fill(open_bus_write);
    bus_record(nullptr);
}

void bus_register(u16 first, u16 last, PortRead read, PortWrite write) {
    for (u32 port = first; port <= last; ++port) {
        if (read) readers[port] = read;
        if (write) writers[port] = write;
    }
}

u8 bus_table_read(u16 port) { return readers[port](port); }
void bus_table_write(u16 port, u8 value) { writers[port](port, value); }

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
