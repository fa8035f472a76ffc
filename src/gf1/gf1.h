// The GF1 chip of the Gravis UltraSound through its I/O ports: voice and register selection,
// register access, card memory, and the probe. Every routine takes the card's base port.
#pragma once

#include <cstdint>

namespace gf1 {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// Ports, as distances from the base.
inline constexpr u16 MIX_CONTROL = 0x000;
inline constexpr u16 VOICE_SELECT = 0x102;
inline constexpr u16 REGISTER_SELECT = 0x103;
inline constexpr u16 DATA_WORD = 0x104;
inline constexpr u16 DATA_BYTE = 0x105;
inline constexpr u16 DRAM_DATA = 0x107;
// Read as a delay during reset and probing.
inline constexpr u16 DELAY_PORT = 0x300;

// Registers.
inline constexpr u8 VOICE_CONTROL = 0x00;
inline constexpr u8 FREQUENCY = 0x01;
inline constexpr u8 LOOP_START_HIGH = 0x02;
inline constexpr u8 LOOP_START_LOW = 0x03;
inline constexpr u8 END_HIGH = 0x04;
inline constexpr u8 END_LOW = 0x05;
inline constexpr u8 RAMP_RATE = 0x06;
inline constexpr u8 RAMP_START = 0x07;
inline constexpr u8 RAMP_END = 0x08;
inline constexpr u8 CURRENT_VOLUME = 0x09;
inline constexpr u8 POSITION_HIGH = 0x0A;
inline constexpr u8 POSITION_LOW = 0x0B;
inline constexpr u8 PAN = 0x0C;
inline constexpr u8 RAMP_CONTROL = 0x0D;
inline constexpr u8 ACTIVE_VOICES = 0x0E;
inline constexpr u8 DRAM_ADDRESS_LOW = 0x43;
inline constexpr u8 DRAM_ADDRESS_HIGH = 0x44;
inline constexpr u8 RESET = 0x4C;
inline constexpr u8 READ = 0x80;  // a register number with bit 7 set reads it back
inline constexpr u8 PAN_READ = READ | PAN;

// Voice control and ramp control values.
inline constexpr u8 VOICE_STOP = 0x03;
inline constexpr u8 VOICE_PLAY_ONCE = 0x00;
inline constexpr u8 RAMP_STOP = 0x03;
inline constexpr u8 RAMP_UP = 0x00;
inline constexpr u8 RAMP_DOWN = 0x40;
// Reset register values.
inline constexpr u8 RESET_HOLD = 0x00;
inline constexpr u8 RESET_RUN = 0x01;
inline constexpr u8 RESET_RUN_DAC_IRQ = 0x07;
// Mix control values.
inline constexpr u8 MIX_ALL_OFF = 0x03;
inline constexpr u8 MIX_LINE_OUT = 0x01;

// A card-memory address as a high/low register pair; the fraction bits stay 0.
inline constexpr u16 address_high(u32 address) { return static_cast<u16>(address >> 7); }
inline constexpr u16 address_low(u32 address) { return static_cast<u16>(address << 9); }

// Six reads of the mix control port.
void gf1_delay(u16 base);
// `count` reads of port 0x300, the wait of reset and probe.
void gf1_wait(u8 count);

void gf1_select_voice(u16 base, u8 voice);
void gf1_write16(u16 base, u8 reg, u16 value);  // a word at base+0x104
void gf1_write8(u16 base, u8 reg, u8 value);    // a byte at base+0x105
u8 gf1_read8(u16 base, u8 reg);                 // a byte read at base+0x105
// A card-memory address pair written to a voice register pair, with a delay after each word.
void gf1_write_address(u16 base, u8 high_reg, u32 address);

void gf1_poke(u16 base, u32 address, u8 value);
u8 gf1_peek(u16 base, u32 address);
// Per byte: the address, then the byte; then the last byte once more at address + length.
void gf1_upload(u16 base, const u8* source, u32 length, u32 address);
// Resets the chip and checks that card memory holds what was written: true when a card answers.
bool gf1_probe(u16 base);

}  // namespace gf1
