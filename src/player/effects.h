// What the row-time commands and the tick routines share: the waveforms of the vibrato and the
// tremolo, the period change that keeps the pitch in step, and the vibrato step itself.
#pragma once

#include <array>

#include "player/channel_state.h"

namespace player {

inline constexpr unsigned WAVEFORM_LENGTH = 64;

// WaveSine, WaveRamp and WaveSquare laid end to end; the vibrato and tremolo positions index it.
extern const std::array<signed char, 3 * WAVEFORM_LENGTH> Waveforms;

// ch_period := period, then ch_pitch from it. A period of 0 has no pitch and keeps the last one.
void set_period(u8 ch, u16 period);

// Swings ch_period around ch_vibrato_base by the entry at ch_vibrato_pos; a base of 0 applies
// nothing. Does not move the position.
void apply_vibrato(u8 ch);

// The tick's number within its row: 1 .. speed - 1 on the effect ticks.
u8 effect_tick();

}  // namespace player
