// Tick-time effects: the routines that the row's commands leave in each channel's two slots, run
// on every tick of the row but its first, column 1 of all channels before column 2.
#include "player/effects.h"
#include "player/module.h"
#include "player/pitch.h"
#include "player/player.h"

namespace player {

namespace {

// round(8 sin(2 pi i / 64)) for the first half; the player itself uses no floating point.
constexpr std::array<signed char, 32> SINE_HALF = {0, 1, 2, 2, 3, 4, 4, 5, 6, 6, 7, 7, 7, 8, 8, 8,
                                                   8, 8, 8, 8, 7, 7, 7, 6, 6, 5, 4, 4, 3, 2, 2, 1};

constexpr std::array<signed char, 3 * WAVEFORM_LENGTH> build_waveforms() {
    std::array<signed char, 3 * WAVEFORM_LENGTH> w{};
    for (unsigned i = 0; i < WAVEFORM_LENGTH; ++i) {
        w[i] = static_cast<signed char>(i < 32 ? SINE_HALF[i] : -SINE_HALF[i - 32]);
        const int k = static_cast<int>((i + 2) >> 2);  // 0..16
        w[WAVEFORM_LENGTH + i] = static_cast<signed char>(k < 8 ? k : k - 16);
        w[2 * WAVEFORM_LENGTH + i] = static_cast<signed char>(i < 32 ? 8 : -8);
    }
    return w;
}

constexpr u8 clamp_volume(int v) { return static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The position steps through the selected waveform and wraps back into it at its end.
void advance(u16& pos, u16 end, u8 speed) {
    pos = static_cast<u16>(pos + speed);
    if (pos >= end) pos = static_cast<u16>(pos - WAVEFORM_LENGTH);
}

using TickFn = void (*)(u8 ch);

void tick_none(u8) {}

void tick_arpeggio(u8 ch) {
    u8& ptr = channels.ch_arpeggio_ptr[ch];
    channels.ch_pitch[ch] = channels.ch_arpeggio[ch][ptr];
    int next = ptr + 1;
    if (state.arpeggio_phase == 1) next -= 3;
    // An arpeggio in both columns steps twice a tick and loses step with the phase: keep it on
    // the three entries.
    ptr = static_cast<u8>((next % 3 + 3) % 3);
}

void tick_volume_slide(u8 ch) {
    const int v = channels.ch_volume[ch] + channels.ch_volslide[ch];
    if (v < 0 || v > 255) channels.ch_volslide[ch] = 0;  // the slide stops at the limit for this row
    channels.ch_volume[ch] = clamp_volume(v);
}

void restart_note(u8 ch) {
    channels.ch_start_offset[ch] = 0;
    channels.ch_pitch[ch] = pitch.PitchTable[channels.ch_note[ch]];
}

void tick_retrigger_reset(u8 ch) {
    if (effect_tick() != channels.ch_retrig_tick[ch]) return;
    const u8 header = static_cast<u8>(channels.ch_instrument[ch] - 1);
    channels.ch_volume[ch] = state.module_image[sample_header_offset(header) + sample_header::DEFAULT_VOLUME];
    restart_note(ch);
}

void tick_retrigger(u8 ch) {
    if (effect_tick() == channels.ch_retrig_tick[ch]) restart_note(ch);
}

void tick_note_cut(u8 ch) {
    // ch_base_volume stays, so a later note without an instrument sounds again.
    if (effect_tick() == channels.ch_cut_tick[ch]) channels.ch_volume[ch] = 0;
}

void tick_note_delay(u8 ch) {
    if (effect_tick() != channels.ch_delay_tick[ch]) return;
    state.cell_note = channels.ch_delay_note[ch];
    state.cell_pitch = pitch.PitchTable[state.cell_note];
    state.cell_instrument = channels.ch_delay_instrument[ch];
    state.cell_fx1 = {0, 0};
    state.cell_fx2 = {0, 0};
    trigger_cell(ch);
}

void tick_porta_up(u8 ch) { set_period(ch, static_cast<u16>(channels.ch_period[ch] - channels.ch_porta_up[ch])); }

void tick_porta_down(u8 ch) { set_period(ch, static_cast<u16>(channels.ch_period[ch] + channels.ch_porta_down[ch])); }

void tick_tone_porta(u8 ch) {
    const int period = channels.ch_period[ch];
    const int target = channels.ch_porta_target[ch];
    const int step = channels.ch_toneporta_speed[ch];
    int next;
    bool arrived;
    if (period < target) {
        next = period + step;
        arrived = next >= target;
    } else {
        next = period - step;  // below 0 counts as below the target
        arrived = next < target;
    }
    if (arrived) {
        next = target;
        channels.ch_toneporta_speed[ch] = 0;  // the memory keeps the step
    }
    // Also at the target with step 0: the pitch is taken from the period again on every tick.
    set_period(ch, static_cast<u16>(next));
}

void tick_vibrato(u8 ch) {
    apply_vibrato(ch);
    advance(channels.ch_vibrato_pos[ch], channels.ch_vibrato_end[ch], channels.ch_vibrato_speed[ch]);
}

void tick_tremolo(u8 ch) {
    const int d = (Waveforms[channels.ch_tremolo_pos[ch]] * channels.ch_tremolo_depth[ch]) >> 1;
    channels.ch_volume[ch] = clamp_volume(channels.ch_tremolo_base[ch] + d);
    advance(channels.ch_tremolo_pos[ch], channels.ch_tremolo_end[ch], channels.ch_tremolo_speed[ch]);
}

void tick_vibrato_volume_slide(u8 ch) {
    tick_vibrato(ch);
    tick_volume_slide(ch);
}

void tick_tone_porta_volume_slide(u8 ch) {
    tick_tone_porta(ch);
    tick_volume_slide(ch);
}

// One entry per TickRoutine, in enumeration order.
constexpr TickFn TickRoutines[TICK_ROUTINE_COUNT] = {
    tick_none,                     // TICK_NONE
    tick_arpeggio,                 // TICK_ARPEGGIO
    tick_volume_slide,             // TICK_VOLUME_SLIDE
    tick_retrigger_reset,          // TICK_RETRIGGER_RESET
    tick_retrigger,                // TICK_RETRIGGER
    tick_note_cut,                 // TICK_NOTE_CUT
    tick_note_delay,               // TICK_NOTE_DELAY
    tick_porta_up,                 // TICK_PORTA_UP
    tick_porta_down,               // TICK_PORTA_DOWN
    tick_tone_porta,               // TICK_TONE_PORTA
    tick_vibrato,                  // TICK_VIBRATO
    tick_tremolo,                  // TICK_TREMOLO
    tick_vibrato_volume_slide,     // TICK_VIBRATO_VOLUME_SLIDE
    tick_tone_porta_volume_slide,  // TICK_TONE_PORTA_VOLUME_SLIDE
};

constexpr const char* TickRoutineNames[TICK_ROUTINE_COUNT] = {
    "TICK_NONE",
    "TICK_ARPEGGIO",
    "TICK_VOLUME_SLIDE",
    "TICK_RETRIGGER_RESET",
    "TICK_RETRIGGER",
    "TICK_NOTE_CUT",
    "TICK_NOTE_DELAY",
    "TICK_PORTA_UP",
    "TICK_PORTA_DOWN",
    "TICK_TONE_PORTA",
    "TICK_VIBRATO",
    "TICK_TREMOLO",
    "TICK_VIBRATO_VOLUME_SLIDE",
    "TICK_TONE_PORTA_VOLUME_SLIDE",
};

}  // namespace

constexpr std::array<signed char, 3 * WAVEFORM_LENGTH> Waveforms = build_waveforms();

static_assert(Waveforms[16] == 8 && Waveforms[48] == -8);
static_assert(Waveforms[64 + 29] == 7 && Waveforms[64 + 30] == -8 && Waveforms[64 + 63] == 0);

void apply_vibrato(u8 ch) {
    const u16 base = channels.ch_vibrato_base[ch];
    if (base == 0) return;  // no note yet
    // Arithmetic shift: rounds towards minus infinity, so the swing is -15..+15.
    const int d = (Waveforms[channels.ch_vibrato_pos[ch]] * channels.ch_vibrato_depth[ch]) >> 3;
    set_period(ch, static_cast<u16>(base + d));
}

u8 effect_tick() { return static_cast<u8>(state.speed - state.tick_countdown); }

void run_tick_routine(u8 channel, TickRoutine routine) {
    const auto index = static_cast<unsigned>(routine);
    if (index < TICK_ROUTINE_COUNT) TickRoutines[index](channel);
}

const char* tick_routine_name(TickRoutine routine) {
    const auto index = static_cast<unsigned>(routine);
    return index < TICK_ROUTINE_COUNT ? TickRoutineNames[index] : "?";
}

}  // namespace player
