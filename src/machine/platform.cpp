// The program's platform services, answered by the emulated PC. A port access costs one PIT tick;
// everything else the CPU does costs nothing; waits let the clock run to the next event.
#include <string>

#include "machine/cp437.h"
#include "machine/internal.h"

namespace platform {

using namespace machine;

namespace {

void let_the_host_catch_up() {
    if (hooks().waiting) hooks().waiting(hooks().context);
}

// Out of line, so that the usual word output, unrecorded, is its two writes alone: a browser's
// engine, given both ways joined, works out the index register's address again at each.
[[gnu::noinline]] void recorded_out16(u16 port, u16 value) {
    bus_write(port, static_cast<u8>(value));
    bus_write(static_cast<u16>(port + 1), static_cast<u8>(value >> 8));
}

}  // namespace

u8 port_in8(u16 port) {
    const u8 value = bus_read(port);
    spend_port_access();
    return value;
}

void port_out8(u16 port, u8 value) {
    bus_write(port, value);
    spend_port_access();
}

void port_out16(u16 port, u16 value) {
    if (bus_recording) {
        recorded_out16(port, value);
    } else {
        bus_deliver(port, static_cast<u8>(value));
        bus_deliver(static_cast<u16>(port + 1), static_cast<u8>(value >> 8));
    }
    spend_port_access();
}

u8 port_poll8(u16 port, u8 mask, u8 want) {
    for (;;) {
        // What this read sees holds until the next event: the reads before it can be skipped.
        const u64 stable_until = next_change();
        const u8 value = port_in8(port);
        if ((value & mask) == want) return value;
        if (stable_until > now()) {
            advance_to(stable_until);
            service_interrupts();
            let_the_host_catch_up();
        }
    }
}

void disable_interrupts() { set_interrupt_flag(false); }
void enable_interrupts() { set_interrupt_flag(true); }
bool interrupts_enabled() { return interrupt_flag(); }

InterruptHandler get_vector(u8 number) { return vector_entry(number); }
void set_vector(u8 number, InterruptHandler handler) { set_vector_entry(number, handler); }
void write_vector_table(u8 number, InterruptHandler handler) { set_vector_entry(number, handler); }

void video_write8(u16 offset, u8 value) { vga_write_memory(offset, value); }

void bios_set_mode(u8 mode) { vga_set_mode(mode); }
void bios_set_cursor_shape(u16 cx) { text_set_cursor_shape(cx); }

u16 bios_read_key() {
    u16 key = 0;
    if (keyboard_empty() && hooks().key_wait) hooks().key_wait(hooks().context);
    while (!keyboard_pop(&key)) {
        advance_to(next_change());
        service_interrupts();
        let_the_host_catch_up();
    }
    return key;
}

void dos_print(const char* text) {
    std::string utf8;
    for (const char* p = text; *p != '$'; ++p) {
        const u8 c = static_cast<u8>(*p);
        text_teletype(c);
        if (c == '\n') utf8 += '\n';
        else if (c >= 0x20 || c == '\t') append_utf8(utf8, cp437_glyph(c));
    }
    if (hooks().console) hooks().console(hooks().context, utf8.data(), utf8.size());
}

}  // namespace platform

namespace machine {

std::string text_screen_utf8() {
    std::string out;
    for (int row = 0; row < 25; ++row) {
        std::string line;
        for (int column = 0; column < 80; ++column) {
            const u8 c = static_cast<u8>(text_cell(column, row));
            append_utf8(line, c == 0 ? U' ' : cp437_glyph(c));
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace machine
