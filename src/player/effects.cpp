// Row-time commands and the tick routines they install. The command set lands with the effects;
// until then a column's command starts nothing and every routine does nothing.
#include "player/player.h"

namespace player {

namespace {

using TickFn = void (*)(u8 channel);

void tick_none(u8) {}

// One entry per TickRoutine, in enumeration order.
constexpr TickFn TickRoutines[TICK_ROUTINE_COUNT] = {
    tick_none,  // TICK_NONE
    tick_none,  // TICK_ARPEGGIO
    tick_none,  // TICK_VOLUME_SLIDE
    tick_none,  // TICK_RETRIGGER_RESET
    tick_none,  // TICK_RETRIGGER
    tick_none,  // TICK_NOTE_CUT
    tick_none,  // TICK_NOTE_DELAY
    tick_none,  // TICK_PORTA_UP
    tick_none,  // TICK_PORTA_DOWN
    tick_none,  // TICK_TONE_PORTA
    tick_none,  // TICK_VIBRATO
    tick_none,  // TICK_TREMOLO
    tick_none,  // TICK_VIBRATO_VOLUME_SLIDE
    tick_none,  // TICK_TONE_PORTA_VOLUME_SLIDE
};

constexpr const char* TickRoutineNames[TICK_ROUTINE_COUNT] = {
    "TICK_NONE",       "TICK_ARPEGGIO", "TICK_VOLUME_SLIDE", "TICK_RETRIGGER_RESET",      "TICK_RETRIGGER",
    "TICK_NOTE_CUT",   "TICK_NOTE_DELAY", "TICK_PORTA_UP",   "TICK_PORTA_DOWN",           "TICK_TONE_PORTA",
    "TICK_VIBRATO",    "TICK_TREMOLO",  "TICK_VIBRATO_VOLUME_SLIDE", "TICK_TONE_PORTA_VOLUME_SLIDE",
};

}  // namespace

void dispatch_effect(u8, u8, u8, u8) {}

void run_tick_routine(u8 channel, TickRoutine routine) {
    const auto index = static_cast<unsigned>(routine);
    if (index < TICK_ROUTINE_COUNT) TickRoutines[index](channel);
}

const char* tick_routine_name(TickRoutine routine) {
    const auto index = static_cast<unsigned>(routine);
    return index < TICK_ROUTINE_COUNT ? TickRoutineNames[index] : "?";
}

}  // namespace player
