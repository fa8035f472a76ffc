// The 8259 interrupt controller as far as IRQ 0 needs it: request latch, mask, in-service bit
// and the non-specific end of interrupt.
#include "machine/internal.h"

namespace machine {
namespace {

constexpr u8 DOS_MASK = 0xB8;  // timer, keyboard, cascade and floppy enabled, as DOS leaves it
u8 mask = DOS_MASK;
bool requested = false;
bool in_service = false;

u8 read_port(u16 port) { return port == 0x21 ? mask : 0; }

void write_port(u16 port, u8 value) {
    if (port == 0x21) {
        mask = value;
    } else if (value == 0x20) {
        in_service = false;  // non-specific EOI: the highest in-service level, ours
    }
    update_interrupt_due();
}

}  // namespace

void pic_reset() {
    mask = DOS_MASK;
    requested = false;
    in_service = false;
    bus_register(0x20, 0x21, read_port, write_port);
    update_interrupt_due();
}

void pic_raise_irq0() {
    requested = true;
    update_interrupt_due();
}
bool pic_irq0_deliverable() { return requested && !(mask & 1) && !in_service; }
void pic_acknowledge_irq0() {
    requested = false;
    in_service = true;
    update_interrupt_due();
}
bool pic_irq0_in_service() { return in_service; }
u8 pic_mask() { return mask; }

}  // namespace machine
