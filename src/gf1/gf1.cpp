/*
 * Turns register and card-memory operations into port accesses: the register number goes to the
 * select port, then the data passes through the word or byte port. Card memory takes two such
 * register writes for the address before the data port is used. The selected register and the
 * address stay in the card between calls, so the accesses of one operation must not be interleaved
 * with another's.
 */
#include "gf1/gf1.h"

#include "platform/platform.h"

namespace gf1 {

using platform::port_in8;
using platform::port_out16;
using platform::port_out8;

void gf1_delay(u16 base) {
    for (int i = 0; i < 6; ++i) port_in8(static_cast<u16>(base + MIX_CONTROL));
}

void gf1_wait(u8 count) {
    for (int i = 0; i < count; ++i) port_in8(DELAY_PORT);
}

void gf1_select_voice(u16 base, u8 voice) { port_out8(static_cast<u16>(base + VOICE_SELECT), voice); }

void gf1_write16(u16 base, u8 reg, u16 value) {
    port_out8(static_cast<u16>(base + REGISTER_SELECT), reg);
    port_out16(static_cast<u16>(base + DATA_WORD), value);
}

void gf1_write8(u16 base, u8 reg, u8 value) {
    port_out8(static_cast<u16>(base + REGISTER_SELECT), reg);
    port_out8(static_cast<u16>(base + DATA_BYTE), value);
}

u8 gf1_read8(u16 base, u8 reg) {
    port_out8(static_cast<u16>(base + REGISTER_SELECT), reg);
    return port_in8(static_cast<u16>(base + DATA_BYTE));
}

void gf1_write_address(u16 base, u8 high_reg, u32 address) {
    // The low register must be the one numbered just after high_reg. Address 0x12345 goes out as
    // 0x0246 and 0x8A00.
    gf1_write16(base, high_reg, address_high(address));
    gf1_delay(base);
    gf1_write16(base, static_cast<u8>(high_reg + 1), address_low(address));
    gf1_delay(base);
}

namespace {

void set_dram_address(u16 base, u32 address) {
    gf1_write16(base, DRAM_ADDRESS_LOW, static_cast<u16>(address));
    gf1_write8(base, DRAM_ADDRESS_HIGH, static_cast<u8>(address >> 16));
}

}  // namespace

void gf1_poke(u16 base, u32 address, u8 value) {
    set_dram_address(base, address);
    port_out8(static_cast<u16>(base + DRAM_DATA), value);
    port_in8(static_cast<u16>(base + DRAM_DATA));  // read back once, value unused
}

u8 gf1_peek(u16 base, u32 address) {
    set_dram_address(base, address);
    return port_in8(static_cast<u16>(base + DRAM_DATA));
}

void gf1_upload(u16 base, const u8* source, u32 length, u32 address) {
    for (u32 i = 0; i < length; ++i) {
        set_dram_address(base, address + i);
        port_out8(static_cast<u16>(base + DRAM_DATA), source[i]);
    }
    // An empty upload has no last byte to repeat, and length - 1 would wrap around. Otherwise the
    // destination needs room for length + 1 bytes.
    if (length == 0) return;
    set_dram_address(base, address + length);
    port_out8(static_cast<u16>(base + DRAM_DATA), source[length - 1]);
}

bool gf1_probe(u16 base) {
    gf1_write8(base, RESET, RESET_HOLD);
    gf1_wait(14);
    gf1_write8(base, RESET, RESET_RUN);
    gf1_wait(14);
    gf1_poke(base, 0x00000, 0xAA);
    // If the high address bits had no effect, this write would land on address 0 and replace the
    // 0xAA, and the probe would report no card.
    gf1_poke(base, 0x10000, 0x55);
    const u8 found = gf1_peek(base, 0);
    gf1_poke(base, 0, 0);
    // The chip is left held in reset whatever the answer, so it has to be started again before
    // use.
    gf1_write8(base, RESET, RESET_HOLD);
    return found == 0xAA;
}

}  // namespace gf1
