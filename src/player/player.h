// The module player: started once before the graphics, then driven only by the timer interrupt,
// faded through master_volume and stopped as the program's last step.
#pragma once

#include <array>
#include <cstdint>

#include "assets/assets.h"
#include "platform/platform.h"
#include "player/channel_state.h"

namespace player {

// The player's single variables. The default member initializers are the load values; fields
// set by player_start have no meaningful load value and start at 0.
struct PlayerState {
    // The ModuleImage the player reads in place: the built-in song, or another file a host hands in.
    const u8* module_image = assets::ModuleImage;

    // Card and start-up.
    u16 gus_base_port = 0;
    u8 saved_pic_mask = 0;
    platform::InterruptHandler saved_timer_vector = nullptr;
    u8 channel_count = 0;
    u8 pattern_count = 0;

    // Timing, tempo and song position.
    u32 tempo_constant = 0;
    u32 tick_length = 0;
    u16 irqs_per_tick = 0;
    u16 irqs_before_tick = 0;
    u16 irq_count = 0;
    u16 bios_chain_count = 1;
    u8 speed = 6;
    u8 tick_countdown = 6;
    u16 order_index = NONE16;
    u8 current_pattern = 0;
    u16 row_offset = 0;
    u16 row_jump = NONE16;  // bits 0-14 the new row_offset; bit 15 set = stay in this pattern
    u16 order_jump = NONE16;
    u8 pattern_delay = NONE8;

    // The cell being handled.
    u8 cell_note = 0;
    u8 cell_instrument = 0;
    u32 cell_pitch = 0;
    std::array<u8, 2> cell_fx1{};  // command, parameter
    std::array<u8, 2> cell_fx2{};

    // Pattern loop.
    u16 loop_row = 0;
    u8 loop_count = NONE8;

    u8 arpeggio_phase = 3;

    // The one byte the main routine writes, at any time.
    u8 master_volume = 255;
};

extern PlayerState state;

void player_start();
void player_stop();
// Puts PlayerState, ChannelState and the pitch tables back to their load values.
void restore_load_values();

// The INT 8 handler and what it runs.
void timer_interrupt();
void ramp_down_before_tick();
void output_voices();
// The card's frequency word for a pitch played from a sample of that C4 rate (types 3 and 4).
u16 c4_rate_frequency_word(u32 pitch, u16 c4_rate);
void row_pass();
void row_scan();
void next_order();
void set_tempo(u8 bpm);
void trigger_cell(u8 channel);
void upload_samples();

// Row-time commands and tick-time routines.
void dispatch_effect(u8 channel, u8 column, u8 command, u8 param);
void run_tick_routine(u8 channel, TickRoutine routine);

inline constexpr u8 MODULE_TYPE_2 = 2;
inline constexpr u8 MODULE_TYPE_3 = 3;
inline constexpr u8 MODULE_TYPE_4 = 4;
inline u8 module_type() { return state.module_image[0]; }

}  // namespace player
