// The timer interrupt: one interrupt in 55 for the previous handler, the others counted into
// ticks; the interrupt before each tick ramps down the voices about to restart. Also the song
// position: row pass head and end, the next order entry, and the tempo.
#include "gf1/gf1.h"
#include "player/module.h"
#include "player/player.h"
#include "player/volume_table.h"

namespace player {

namespace {

using namespace gf1;

constexpr u16 PIC_COMMAND = 0x20;
constexpr u8 END_OF_INTERRUPT = 0x20;
constexpr u16 PIT_CONTROL = 0x43;
constexpr u16 PIT_CHANNEL0 = 0x40;
constexpr u8 PIT_CHANNEL0_RATE_GENERATOR = 0x34;
constexpr u16 BIOS_SHARE = 55;
constexpr u16 COUNTS_PER_IRQ = 1'193;
constexpr u16 STAY_IN_PATTERN = 0x8000;

u16 row_bytes() { return static_cast<u16>(CELL_SIZE * state.channel_count); }
u16 pattern_end() { return static_cast<u16>(PATTERN_BYTES_PER_CHANNEL * state.channel_count); }

void tick() {
    state.irq_count = 0;
    platform::enable_interrupts();
    output_voices();
    if (--state.tick_countdown == 0) {
        row_pass();
        state.tick_countdown = state.speed;
        return;
    }
    for (u8 ch = 0; ch < state.channel_count; ++ch) run_tick_routine(ch, channels.tick_fx1[ch]);
    for (u8 ch = 0; ch < state.channel_count; ++ch) run_tick_routine(ch, channels.tick_fx2[ch]);
    if (--state.arpeggio_phase == 0) state.arpeggio_phase = 3;
}

void row_end() {
    if (state.pattern_delay != NONE8 || state.speed == 0) state.row_offset -= row_bytes();
    if (state.order_jump != NONE16) {
        state.order_index = state.order_jump;
        next_order();
        state.row_offset = 0;
        state.order_jump = NONE16;
        state.row_jump |= STAY_IN_PATTERN;  // a pending break now lands in the new pattern
    }
    if (state.row_jump != NONE16) {
        if (!(state.row_jump & STAY_IN_PATTERN)) next_order();
        state.row_offset = static_cast<u16>(state.row_jump & ~STAY_IN_PATTERN);
        state.row_jump = NONE16;
    }
}

}  // namespace

void timer_interrupt() {
    if (--state.bios_chain_count == 0) {
        state.bios_chain_count = BIOS_SHARE;
        state.saved_timer_vector();  // it acknowledges the interrupt controller itself
        return;
    }
    platform::port_out8(PIC_COMMAND, END_OF_INTERRUPT);
    ++state.irq_count;
    if (state.irq_count == state.irqs_before_tick) {
        ramp_down_before_tick();
    } else if (state.irq_count == state.irqs_per_tick) {
        tick();
    }
}

void ramp_down_before_tick() {
    const u16 base = state.gus_base_port;
    for (u8 ch = 0; ch < state.channel_count; ++ch) {
        if (channels.ch_pan_pending[ch] != NONE8) {
            const s8 change = static_cast<s8>(channels.ch_pan_last[ch] - channels.ch_pan_pending[ch]);
            if (change > -5 && change < 5) continue;
        }
        if (channels.ch_start_offset[ch] == NO_START) continue;
        gf1_select_voice(base, static_cast<u8>(ch + 1));
        gf1_write8(base, RAMP_CONTROL, RAMP_STOP);
        gf1_write16(base, RAMP_START, SILENT_VOLUME);
        if (channels.ch_gf1_volume[ch] == SILENT_VOLUME) continue;
        gf1_write16(base, RAMP_END, channels.ch_gf1_volume[ch]);
        channels.ch_gf1_volume[ch] = SILENT_VOLUME;
        gf1_write8(base, RAMP_CONTROL, RAMP_DOWN);
    }
}

void row_pass() {
    if (state.pattern_delay == NONE8) {
        row_scan();
        row_end();
    } else if (--state.pattern_delay == 0) {
        state.row_offset += row_bytes();  // leave the delayed row
        state.pattern_delay = NONE8;
    }
    if (state.row_offset == pattern_end()) next_order();
}

void next_order() {
    for (;;) {
        state.loop_row = 0;
        state.row_offset = 0;
        ++state.order_index;
        // A position jump can lead past the end mark. An entry there is played when it names a
        // pattern; one that does not, or the end of the list itself, ends the song like the mark.
        const u8 entry =
            state.order_index < ORDER_LIST_SIZE ? state.module_image[ORDER_LIST_OFFSET + state.order_index] : ORDER_END;
        if (entry != ORDER_END && entry < state.pattern_count) {
            state.current_pattern = entry;
            return;
        }
        state.order_index = NONE16;
    }
}

void set_tempo(u8 bpm) {
    state.tick_length = state.tempo_constant / bpm;
    platform::port_out8(PIT_CONTROL, PIT_CHANNEL0_RATE_GENERATOR);
    state.irqs_per_tick = static_cast<u16>(state.tick_length / COUNTS_PER_IRQ);
    state.irqs_before_tick = static_cast<u16>(state.irqs_per_tick - 1);
    const u16 divisor = static_cast<u16>(state.tick_length / state.irqs_per_tick);
    platform::port_out8(PIT_CHANNEL0, static_cast<u8>(divisor));
    platform::port_out8(PIT_CHANNEL0, static_cast<u8>(divisor >> 8));
}

}  // namespace player
