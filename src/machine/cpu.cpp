// The interrupt flag, the vector table and the delivery of IRQ 0 at instruction boundaries.
#include <array>

#include "machine/internal.h"

namespace machine {
namespace {

bool flag = true;
std::array<platform::InterruptHandler, 256> vectors{};
u32 bios_ticks = 0;

// The BIOS's own INT 8: counts the time of day and acknowledges the PIC.
void bios_timer_handler() {
    ++bios_ticks;
    platform::port_out8(0x20, 0x20);
}

void iret_only() {}

}  // namespace

bool interrupt_due = false;

void update_interrupt_due() { interrupt_due = flag && pic_irq0_deliverable(); }

void cpu_reset() {
    flag = true;
    update_interrupt_due();
    bios_ticks = 0;
    vectors.fill(iret_only);
    vectors[8] = bios_timer_handler;
}

bool interrupt_flag() { return flag; }

void set_interrupt_flag(bool enabled) {
    flag = enabled;
    update_interrupt_due();
    service_interrupts();
}

void deliver_interrupts() {
    // A handler that sets the flag again can be interrupted again; on return IRET restores it.
    while (flag && pic_irq0_deliverable()) {
        pic_acknowledge_irq0();
        flag = false;
        update_interrupt_due();
        const Hooks& h = hooks();
        if (h.interrupt_begin) h.interrupt_begin(h.context);
        vectors[8]();
        if (h.interrupt_end) h.interrupt_end(h.context);
        flag = true;
        update_interrupt_due();
    }
}

platform::InterruptHandler vector_entry(u8 number) { return vectors[number]; }
void set_vector_entry(u8 number, platform::InterruptHandler handler) { vectors[number] = handler; }
u32 bios_tick_count() { return bios_ticks; }

}  // namespace machine
