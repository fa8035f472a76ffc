// The program's only way to the hardware and to BIOS/DOS: what a real-mode DOS program does with
// IN/OUT, CLI/STI, the interrupt vector table, display memory at A000h and INT 10h/16h/21h.
#pragma once

#include <cstdint>

namespace platform {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s8 = std::int8_t;
using s16 = std::int16_t;
using s32 = std::int32_t;

// IN AL,DX / OUT DX,AL / OUT DX,AX. A word output reaches `port` with the low byte and
// `port + 1` with the high byte, as an 8-bit ISA card sees it.
u8 port_in8(u16 port);
void port_out8(u16 port, u8 value);
void port_out16(u16 port, u16 value);

// A busy loop `while ((port_in8(port) & mask) != want) {}`; returns the last value read.
u8 port_poll8(u16 port, u8 mask, u8 want);

// CLI / STI, and PUSHF's view of the interrupt flag.
void disable_interrupts();
void enable_interrupts();
bool interrupts_enabled();

// An interrupt service routine (it ends with IRET).
using InterruptHandler = void (*)();

// INT 21h AH=35h and AH=25h.
InterruptHandler get_vector(u8 number);
void set_vector(u8 number, InterruptHandler handler);
// A direct store into the vector table at 0000:(number * 4).
void write_vector_table(u8 number, InterruptHandler handler);

// A byte store into VGA display memory at A000:offset, through the planes the sequencer selects.
void video_write8(u16 offset, u8 value);

// INT 10h AH=00h (set video mode) and AH=01h (cursor shape, CH = start line, CL = end line).
void bios_set_mode(u8 mode);
void bios_set_cursor_shape(u16 cx);
// INT 16h AH=00h: waits for a key; AH = scan code, AL = character.
u16 bios_read_key();

// INT 21h results: the carry flag and AX (a handle, a count or an error code).
struct DosResult {
    bool carry;
    u16 ax;
};

void dos_print(const char* dollar_terminated);                    // AH=09h
DosResult dos_create(const char* asciiz_name, u16 attributes);    // AH=3Ch
DosResult dos_write(u16 handle, const void* data, u16 count);     // AH=40h
DosResult dos_close(u16 handle);                                  // AH=3Eh
// AH=4Ch. The process ends here on DOS; the caller returns straight to the entry point.
void dos_exit(u8 return_code);

}  // namespace platform
