// 8253 channel 0 in the rate-generator use the BIOS and the player make of it: a control word
// (0x34 here), then the divisor low byte and high byte; 0 counts 65,536.
#include <limits>

#include "machine/internal.h"

namespace machine {
namespace {

constexpr u64 NEVER = std::numeric_limits<u64>::max();

u32 divisor = 65536;
u32 pending_divisor = 0;  // a count written without a new control word, loaded at the next reload
u64 next_expiry = 65536;
bool low_byte_next = true;
bool restart_on_count = false;
u8 latch_low = 0;

u8 read_port(u16) { return 0; }

void write_port(u16 port, u8 value) {
    if (port == 0x43) {
        if ((value >> 6) == 0) {  // channel 0
            low_byte_next = true;
            restart_on_count = true;
            next_expiry = NEVER;   // counting stops until the new count is written
            reschedule();
        }
        return;
    }
    if (port != 0x40) return;
    if (low_byte_next) {
        latch_low = value;
        low_byte_next = false;
        return;
    }
    low_byte_next = true;
    const u32 count = (latch_low | (value << 8)) == 0 ? 65536 : static_cast<u32>(latch_low | (value << 8));
    if (restart_on_count || next_expiry == NEVER) {
        divisor = count;
        pending_divisor = 0;
        next_expiry = now() + divisor;
        restart_on_count = false;
        reschedule();
    } else {
        pending_divisor = count;
    }
}

}  // namespace

void pit_reset() {
    divisor = 65536;
    pending_divisor = 0;
    next_expiry = divisor;
    low_byte_next = true;
    restart_on_count = false;
    bus_register(0x40, 0x43, read_port, write_port);
    reschedule();
}

u64 pit_next_expiry() { return next_expiry; }

void pit_fire(u64 time) {
    pic_raise_irq0();
    if (pending_divisor) {
        divisor = pending_divisor;
        pending_divisor = 0;
    }
    next_expiry = time + divisor;
    reschedule();
}

u32 pit_divisor() { return divisor; }

}  // namespace machine
