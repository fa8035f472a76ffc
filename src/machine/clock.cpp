// The machine's one clock, counted in PIT input ticks, and the order in which device events fire.
#include <algorithm>
#include <limits>

#include "machine/internal.h"

namespace machine {
namespace {

Hooks host_hooks;
u64& current = clock_state.now;

}  // namespace

ClockState clock_state;

u64 now() { return current; }

void clock_reset() {
    current = 0;
    reschedule();
}

void reschedule() {
    clock_state.next_event = std::min({pit_next_expiry(), vga_next_retrace_start(), keyboard_next_arrival()});
}

void advance_to(u64 target) {
    while (clock_state.next_event <= target) {
        const u64 next = clock_state.next_event;
        const u64 pit = pit_next_expiry();
        const u64 vga = vga_next_retrace_start();
        const u64 key = keyboard_next_arrival();
        current = std::max(current, next);
        // At equal times the timer comes first, then the frame, then the key. Each moves its own
        // next event on, which reschedules.
        if (pit == next) pit_fire(next);
        if (vga == next) vga_fire(next);
        if (key == next) keyboard_fire(next);
    }
    current = std::max(current, target);
}

u64 next_change() {
    const u64 next = std::min({pit_next_expiry(), vga_next_edge(), keyboard_next_arrival()});
    return std::max(next, current + 1);
}

void idle_until(u64 time) {
    const bool saved = interrupt_flag();
    set_interrupt_flag(true);
    while (current < time) {
        advance_to(std::min(next_change(), time));
        service_interrupts();
    }
    set_interrupt_flag(saved);
}

void set_hooks(const Hooks& hooks) { host_hooks = hooks; }
const Hooks& hooks() { return host_hooks; }

void reset() {
    clock_reset();
    bus_reset();
    cpu_reset();
    pic_reset();
    pit_reset();
    vga_reset();
    keyboard_reset();
    dos_reset();
    audio_reset();
    gf1_card_reset();
}

}  // namespace machine
