// Taking over the timer and the card at start, and giving them back at the end.
#include "gf1/gf1.h"
#include "player/module.h"
#include "player/pitch.h"
#include "player/player.h"

namespace player {

namespace {

using namespace gf1;
using platform::port_in8;
using platform::port_out8;

constexpr u16 PIC_MASK = 0x21;
constexpr u16 PIT_CONTROL = 0x43;
constexpr u16 PIT_CHANNEL0 = 0x40;
constexpr u8 PIT_CHANNEL0_RATE_GENERATOR = 0x34;  // channel 0, low then high byte, mode 2, binary
constexpr u8 TIMER_VECTOR = 8;
// Divided by the BPM this gives the tick length: 2,983,000 / 125 = 23,864.
constexpr u32 TEMPO_CONSTANT = 2'983'000;
constexpr u32 START_TICK_LENGTH = 23'864;  // 125 BPM
constexpr u16 COUNTS_PER_IRQ = 1'193;      // about 1,000 interrupts a second
constexpr u16 FIRST_PROBED_PORT = 0x210;
constexpr u16 NO_CARD_PORT = 0x270;
constexpr u8 ALL_VOICES = 32;
constexpr u8 ACTIVE_14_VOICES = 0xCD;
constexpr u8 START_RAMP_RATE = 0x14;

// Low byte first, the order the channel was given through PIT_CONTROL.
void program_timer(u16 divisor) {
    port_out8(PIT_CHANNEL0, static_cast<u8>(divisor));
    port_out8(PIT_CHANNEL0, static_cast<u8>(divisor >> 8));
}

// Tries 0x210 to 0x260 in steps of 0x10; when no probe succeeds, gus_base_port is left at
// NO_CARD_PORT.
void gf1_detect() {
    state.gus_base_port = FIRST_PROBED_PORT;
    while (state.gus_base_port < NO_CARD_PORT && !gf1_probe(state.gus_base_port)) state.gus_base_port += 0x10;
}

void gf1_reset() {
    const u16 base = state.gus_base_port;
    gf1_write8(base, RESET, RESET_RUN);
    gf1_wait(7);
    gf1_write8(base, RESET, RESET_RUN_DAC_IRQ);
    gf1_write8(base, ACTIVE_VOICES, ACTIVE_14_VOICES);
    for (u8 voice = 0; voice < ALL_VOICES; ++voice) {
        gf1_select_voice(base, voice);
        gf1_write16(base, CURRENT_VOLUME, 0);
        gf1_write8(base, VOICE_CONTROL, VOICE_STOP);
        gf1_write8(base, RAMP_CONTROL, RAMP_STOP);
    }
}

}  // namespace

// Sample data lies packed behind the patterns in header order, so source moves on by each length.
// The card's port and both counts must be set before the call.
void upload_samples() {
    const u8* module = state.module_image;
    u32 source = sample_data_offset(state.channel_count, state.pattern_count);
    for (u32 k = 0; k < SAMPLE_HEADER_COUNT; ++k) {
        const u8* header = module + sample_header_offset(k);
        const u32 data_start = read24(header + sample_header::DATA_START);
        const u32 data_end = read24(header + sample_header::DATA_END);
        // Only the low 16 bits count, so one upload is at most 65,535 bytes; a header with equal
        // start and end uses no module data.
        const u32 length = (data_end - data_start) & 0xFFFF;
        if (length == 0) continue;
        gf1_upload(state.gus_base_port, module + source, length, data_start);
        source += length;
    }
}

void player_start() {
    const u8 mask_on_entry = port_in8(PIC_MASK);

    state.tempo_constant = TEMPO_CONSTANT;
    state.tick_length = START_TICK_LENGTH;
    state.saved_pic_mask = port_in8(PIC_MASK);
    // Masks every line while the timer and its vector change hands.
    port_out8(PIC_MASK, 0xFF);

    port_out8(PIT_CONTROL, PIT_CHANNEL0_RATE_GENERATOR);
    // At the start tempo 23,864 / 1,193 gives 20 interrupts per tick, the ramp-down at the 19th
    // and a timer divisor of 1,193.
    state.irqs_per_tick = static_cast<u16>(state.tick_length / COUNTS_PER_IRQ);
    state.irqs_before_tick = static_cast<u16>(state.irqs_per_tick - 1);
    program_timer(static_cast<u16>(state.tick_length / state.irqs_per_tick));

    build_pitch_table(PITCH_DIVISOR);

    // Saved before the new handler goes in, because bios_chain_count starts at 1 and the very
    // first interrupt is passed on to it.
    state.saved_timer_vector = platform::get_vector(TIMER_VECTOR);
    platform::set_vector(TIMER_VECTOR, timer_interrupt);

    gf1_detect();
    gf1_reset();

    platform::disable_interrupts();
    const u16 base = state.gus_base_port;
    port_out8(static_cast<u16>(base + MIX_CONTROL), MIX_ALL_OFF);
    for (u8 voice = ALL_VOICES - 1; voice >= 1; --voice) {  // voice 0 keeps its reset state
        gf1_select_voice(base, voice);
        gf1_write8(base, RAMP_RATE, START_RAMP_RATE);
    }

    // Both are stored less one, so a stored 3 means 4 channels; upload_samples needs them to find
    // the sample data.
    state.channel_count = static_cast<u8>(state.module_image[CHANNELS_MINUS_ONE_OFFSET] + 1);
    state.pattern_count = static_cast<u8>(state.module_image[PATTERNS_MINUS_ONE_OFFSET] + 1);
    upload_samples();

    port_out8(static_cast<u16>(base + MIX_CONTROL), MIX_LINE_OUT);
    platform::enable_interrupts();
    // Clears bit 0, the timer's line, and leaves the others as they were on entry.
    port_out8(PIC_MASK, static_cast<u8>(state.saved_pic_mask & ~1));

    for (u8 ch = 0; ch < state.channel_count; ++ch) {
        channels.ch_pan_pending[ch] = state.module_image[PAN_TABLE_OFFSET + ch];
    }
    // With order_index at its load value NONE16, next_order steps to the top of the order list.
    next_order();

    port_out8(PIC_MASK, mask_on_entry);
    platform::enable_interrupts();
}

void player_stop() {
    platform::disable_interrupts();
    platform::write_vector_table(TIMER_VECTOR, state.saved_timer_vector);
    const u16 base = state.gus_base_port;
    for (u8 voice = 0; voice < ALL_VOICES; ++voice) {
        gf1_select_voice(base, voice);
        // Silences the voices through their volume; the voice control is not touched.
        gf1_write16(base, CURRENT_VOLUME, 0);
    }
    program_timer(0);  // 65,536 counts: the BIOS rate again, in the mode start gave the channel
    platform::enable_interrupts();
}

}  // namespace player
