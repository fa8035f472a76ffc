// What the devices of the emulated PC share among themselves: the port bus, the clock and its
// events, the interrupt line of the timer, the audio stream. Hosts use machine.h instead.
#pragma once

#include <vector>

#include "machine/machine.h"
#include "platform/platform.h"

namespace machine {

// ---- Port bus: a fixed table of handlers; a port nobody answers reads 0xFF (an empty ISA bus).
// The VGA's ports (3C0h-3DFh), which the program uses most, go straight to vga_port_read and
// vga_port_write instead, so that a write to a known port becomes a store: registering them
// changes nothing.
using PortRead = u8 (*)(u16 port);
using PortWrite = void (*)(u16 port, u8 value);
void bus_reset();
void bus_register(u16 first, u16 last, PortRead read, PortWrite write);

// Every access that reaches the bus, for tests that check what a routine wrote and in what order.
struct BusAccess {
    u64 time;
    u16 port;
    u8 value;
    bool write;
    bool operator==(const BusAccess&) const = default;
};
// nullptr stops recording. `full`, when given, is called with `context` whenever the log holds
// `limit` records or more, to take them away: a long recording need not stay whole in memory.
void bus_record(std::vector<BusAccess>* log, void (*full)(void*) = nullptr, void* context = nullptr,
                std::size_t limit = 4096);

inline constexpr u16 VGA_FIRST_PORT = 0x3C0;
inline constexpr u16 VGA_LAST_PORT = 0x3DF;
u8 vga_port_read(u16 port);
void vga_port_write(u16 port, u8 value);
u8 bus_table_read(u16 port);
void bus_table_write(u16 port, u8 value);
extern std::vector<BusAccess>* bus_recording;
// Out of the way of the accesses that are not recorded, which are nearly all.
[[gnu::noinline, gnu::cold]] void bus_record_access(u16 port, u8 value, bool write);

inline bool vga_port(u16 port) { return static_cast<u16>(port - VGA_FIRST_PORT) <= VGA_LAST_PORT - VGA_FIRST_PORT; }

inline u8 bus_read(u16 port) {
    const u8 value = vga_port(port) ? vga_port_read(port) : bus_table_read(port);
    if (bus_recording) bus_record_access(port, value, false);
    return value;
}

// A write reaching its device, past the recording.
inline void bus_deliver(u16 port, u8 value) {
    if (vga_port(port)) vga_port_write(port, value);
    else bus_table_write(port, value);
}

inline void bus_write(u16 port, u8 value) {
    if (bus_recording) bus_record_access(port, value, true);
    bus_deliver(port, value);
}

// ---- Clock. Devices say when their next event is; advance_to fires them in time order.
struct ClockState {
    u64 now = 0;
    u64 next_event = 0;  // the earliest of the devices' next events
};
extern ClockState clock_state;
void clock_reset();
void advance_to(u64 target);
// A device's next event moved: the clock takes the earliest again. The devices call this
// whenever their schedule changes, so that moving the clock is a comparison.
void reschedule();
// The earliest time after now() at which anything a program could observe may change.
u64 next_change();
// IRQ 0 is requested, unmasked and not in service, and the interrupt flag is set: kept by the PIC
// and the CPU whenever one of these changes, so that looking after each port access is one load.
extern bool interrupt_due;
void update_interrupt_due();
// Out of line: inlined into every port access of a drawing loop it takes the registers the loop
// needs in a browser's engine.
[[gnu::noinline]] void deliver_interrupts();
inline void service_interrupts() {
    if (interrupt_due) deliver_interrupts();
}
// One port access worth of time, then any interrupt that became due.
inline void spend_port_access() {
    if (++clock_state.now >= clock_state.next_event) advance_to(clock_state.now);
    service_interrupts();
}

// ---- CPU interrupt flag, vector table, and IRQ 0 delivery.
void cpu_reset();
bool interrupt_flag();
void set_interrupt_flag(bool enabled);
platform::InterruptHandler vector_entry(u8 number);
void set_vector_entry(u8 number, platform::InterruptHandler handler);
u32 bios_tick_count();

// ---- PIC (8259): IRQ 0 only.
void pic_reset();
void pic_raise_irq0();
bool pic_irq0_deliverable();
void pic_acknowledge_irq0();
bool pic_irq0_in_service();
u8 pic_mask();

// ---- PIT (8253) channel 0.
void pit_reset();
u64 pit_next_expiry();       // UINT64_MAX when not counting
void pit_fire(u64 time);     // the count ran out at `time`
u32 pit_divisor();           // 1..65,536

// ---- VGA.
void vga_reset();
u64 vga_next_retrace_start();
u64 vga_next_edge();         // the next start or end of a retrace after now()
void vga_fire(u64 time);     // a retrace begins: scan out a frame
bool vga_in_retrace(u64 time);
void vga_write_memory(u16 offset, u8 value);
void vga_set_mode(u8 mode);
u8 vga_plane_byte(int plane, u16 offset);
const u8* vga_dac();
// Text mode (B800h) as the BIOS teletype uses it.
void text_teletype(u8 character);
void text_set_cursor_shape(u16 cx);
u16 text_cell(int column, int row);   // attribute << 8 | character
int text_cursor_column();
int text_cursor_row();

// ---- Keyboard.
void keyboard_reset();
u64 keyboard_next_arrival();
void keyboard_fire(u64 time);
bool keyboard_pop(u16* key);
bool keyboard_empty();

// ---- DOS.
void dos_reset();
void dos_set_return_code(u8 code);

// ---- Host hooks.
const Hooks& hooks();

// ---- Audio stream: samples are due at AUDIO_HZ on the machine clock.
u64 audio_samples_due();                       // samples whose time has come by now()
u64 audio_next_sample_time();                  // when the sample after the emitted ones falls due
u64 audio_samples_emitted();
void audio_emit(const s16* stereo, std::size_t frame_count);
void audio_reset();
void audio_flush();                            // hands everything due to the host, silence if no card made it

// ---- GF1 sound card (gf1_card.cpp).
void gf1_card_reset();
void gf1_card_sync();                          // render up to now()
// The card's converter: count levels (full scale 1.0) as 16-bit samples, rounded half away from
// zero and clipped.
void gf1_output_samples(const double* levels, std::size_t count, s16* out);

}  // namespace machine
