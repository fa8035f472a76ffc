// The per-channel record of the player: one 32-slot array per field, channel k on GF1 voice k + 1.
// The default member initializers are the values the program image holds at load.
#pragma once

#include <array>
#include <cstdint>

namespace player {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using s8 = std::int8_t;

inline constexpr unsigned CHANNEL_SLOTS = 32;

// The routines an effect column can leave running for the ticks of its row.
enum class TickRoutine : u8 {
    TICK_NONE,
    TICK_ARPEGGIO,
    TICK_VOLUME_SLIDE,
    TICK_RETRIGGER_RESET,
    TICK_RETRIGGER,
    TICK_NOTE_CUT,
    TICK_NOTE_DELAY,
    TICK_PORTA_UP,
    TICK_PORTA_DOWN,
    TICK_TONE_PORTA,
    TICK_VIBRATO,
    TICK_TREMOLO,
    TICK_VIBRATO_VOLUME_SLIDE,
    TICK_TONE_PORTA_VOLUME_SLIDE,
};
inline constexpr unsigned TICK_ROUTINE_COUNT = 14;

// The enumerator's own name, for traces.
const char* tick_routine_name(TickRoutine routine);

inline constexpr u8 NONE8 = 0xFF;
inline constexpr u16 NONE16 = 0xFFFF;
inline constexpr u32 NO_START = 0xFFFFFFFF;

template <typename T>
using PerChannel = std::array<T, CHANNEL_SLOTS>;

template <typename T>
constexpr PerChannel<T> filled(T value) {
    PerChannel<T> a{};
    a.fill(value);
    return a;
}

struct ChannelState {
    PerChannel<u32> ch_loop_start{};
    PerChannel<u32> ch_loop_end{};
    PerChannel<u32> ch_data_start{};
    PerChannel<u32> ch_data_end{};
    PerChannel<u8> ch_volume{};
    PerChannel<u8> ch_voice_mode{};
    PerChannel<u16> ch_c4_rate{};
    // 0 at load, not "none": the first tick restarts every channel's voice on the empty sample.
    PerChannel<u32> ch_start_offset{};
    PerChannel<u32> ch_pitch{};
    PerChannel<u8> ch_pan_pending{};
    PerChannel<u8> ch_pan_last{};
    PerChannel<TickRoutine> tick_fx1 = filled(TickRoutine::TICK_NONE);
    PerChannel<TickRoutine> tick_fx2 = filled(TickRoutine::TICK_NONE);
    PerChannel<u8> ch_retrig_tick{};
    PerChannel<u8> ch_cut_tick{};
    PerChannel<u8> ch_delay_tick{};
    PerChannel<u8> ch_delay_note{};
    PerChannel<u8> ch_delay_instrument{};
    PerChannel<u8> ch_base_volume{};
    PerChannel<u16> ch_prev_period{};
    PerChannel<u16> ch_period{};
    PerChannel<u16> ch_porta_target{};
    PerChannel<u8> ch_porta_up{};
    PerChannel<u8> ch_porta_down{};
    PerChannel<u8> ch_toneporta_speed{};
    PerChannel<u8> ch_vibrato_speed{};
    PerChannel<u8> ch_vibrato_depth{};
    PerChannel<u16> ch_vibrato_base{};
    PerChannel<u16> ch_vibrato_pos{};
    PerChannel<u16> ch_vibrato_end = filled<u16>(64);
    PerChannel<u8> ch_tremolo_speed{};
    PerChannel<u8> ch_tremolo_depth{};
    PerChannel<u8> ch_tremolo_base{};
    PerChannel<u16> ch_tremolo_pos{};
    PerChannel<u16> ch_tremolo_end = filled<u16>(64);
    PerChannel<u16> ch_gf1_volume = filled<u16>(0x1400);
    PerChannel<u8> ch_instrument{};
    PerChannel<s8> ch_volslide{};
    PerChannel<std::array<u32, 3>> ch_arpeggio{};
    PerChannel<u8> ch_arpeggio_ptr = filled(NONE8);  // 0..2, or none
    PerChannel<u8> ch_note{};
    PerChannel<u8> ch_toneporta_memory{};
};

extern ChannelState channels;

}  // namespace player
