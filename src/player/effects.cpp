// Row-time effect commands: what a column's command does once, on the row tick, and which tick
// routine it leaves in its column's slot for the rest of the row.
#include "player/effects.h"

#include "player/module.h"
#include "player/pitch.h"
#include "player/player.h"

namespace player {

namespace {

constexpr u8 CMD_ARPEGGIO = 0x00;
constexpr u8 CMD_PORTA_UP = 0x01;
constexpr u8 CMD_PORTA_DOWN = 0x02;
constexpr u8 CMD_TONE_PORTA = 0x03;
constexpr u8 CMD_VIBRATO = 0x04;
constexpr u8 CMD_TONE_PORTA_VOLUME_SLIDE = 0x05;
constexpr u8 CMD_VIBRATO_VOLUME_SLIDE = 0x06;
constexpr u8 CMD_TREMOLO = 0x07;
constexpr u8 CMD_SAMPLE_OFFSET = 0x09;
constexpr u8 CMD_VOLUME_SLIDE = 0x0A;
constexpr u8 CMD_POSITION_JUMP = 0x0B;
constexpr u8 CMD_SET_VOLUME = 0x0C;
constexpr u8 CMD_PATTERN_BREAK = 0x0D;
constexpr u8 CMD_EXTENDED = 0x0E;
constexpr u8 CMD_SPEED_TEMPO = 0x0F;
constexpr u8 CMD_SET_PAN = 0x10;
constexpr u8 CMD_RETRIGGER = 0x11;

constexpr u8 EXT_FINE_PORTA_UP = 0x1;
constexpr u8 EXT_FINE_PORTA_DOWN = 0x2;
constexpr u8 EXT_VIBRATO_WAVEFORM = 0x4;
constexpr u8 EXT_SET_C4_RATE = 0x5;
constexpr u8 EXT_PATTERN_LOOP = 0x6;
constexpr u8 EXT_TREMOLO_WAVEFORM = 0x7;
constexpr u8 EXT_RETRIGGER = 0x9;
constexpr u8 EXT_FINE_VOLUME_UP = 0xA;
constexpr u8 EXT_FINE_VOLUME_DOWN = 0xB;
constexpr u8 EXT_NOTE_CUT = 0xC;
constexpr u8 EXT_NOTE_DELAY = 0xD;
constexpr u8 EXT_PATTERN_DELAY = 0xE;

constexpr u8 SPEED_OR_TEMPO = 0x20;  // a speed in types 2 and 3, a tempo in the others
constexpr u16 STAY_IN_PATTERN = 0x8000;
constexpr unsigned HIGHEST_PITCH_INDEX = 90;

struct Param {
    u8 p, x, y;
};

void install(u8 ch, u8 column, TickRoutine routine) {
    (column == 1 ? channels.tick_fx1 : channels.tick_fx2)[ch] = routine;
}

// The arpeggio's offsets can point past the last pitch in a module that breaks the note limit.
u32 arpeggio_pitch(u8 note, u8 offset) {
    const unsigned index = static_cast<u8>(note + offset);
    return pitch.PitchTable[index > HIGHEST_PITCH_INDEX ? HIGHEST_PITCH_INDEX : index];
}

void volume_slide_setup(u8 ch, Param a) {
    // The low nibble wins when both are set.
    channels.ch_volslide[ch] = static_cast<s8>(a.y != 0 ? -4 * a.y : 4 * a.x);
}

void tone_porta_setup(u8 ch, u8 step) {
    if (step == 0) step = channels.ch_toneporta_memory[ch];
    channels.ch_toneporta_speed[ch] = step;
    channels.ch_toneporta_memory[ch] = step;
    // The note step moved the period to the cell's note; the slide starts from where it was.
    set_period(ch, channels.ch_prev_period[ch]);
    channels.ch_porta_target[ch] = PeriodTable[channels.ch_note[ch]];
}

void vibrato_setup(u8 ch, Param a) {
    if (a.y != 0) channels.ch_vibrato_depth[ch] = a.y;
    if (a.x != 0) channels.ch_vibrato_speed[ch] = a.x;
    channels.ch_vibrato_base[ch] = channels.ch_period[ch];
    apply_vibrato(ch);
}

// Returns the first entry and one past the last of the waveform that y selects.
void select_waveform(u8 y, u16& pos, u16& end) {
    const u8 table = (y & 3) == 3 ? 2 : (y & 3);  // 3 is the square, like 2
    pos = static_cast<u16>(table * WAVEFORM_LENGTH);
    end = static_cast<u16>(pos + WAVEFORM_LENGTH);
}

void pattern_loop(u8 ch, u8 y) {
    if (y == 0) {
        // The loop starts at the first cell of this row, whichever channel holds the mark.
        state.loop_row = static_cast<u16>(state.row_offset - CELL_SIZE * ch);
        return;
    }
    if (state.loop_count == NONE8) state.loop_count = y;
    if (state.loop_count == 0) {
        state.loop_count = NONE8;
        return;
    }
    --state.loop_count;
    state.row_jump = static_cast<u16>(state.loop_row | STAY_IN_PATTERN);
}

void pattern_break(Param a) {
    unsigned row = 10u * a.x + a.y;
    // Digits can name rows 65..165, past the pattern's end, which the end-of-pattern test would
    // never meet: such a break goes to row 0 of the next position instead.
    if (row > ROWS_PER_PATTERN) row = 0;
    state.row_jump = static_cast<u16>(row * state.channel_count * CELL_SIZE);
}

void extended(u8 ch, u8 column, Param a) {
    const u8 y = a.y;
    switch (a.x) {
        case EXT_FINE_PORTA_UP:
            set_period(ch, static_cast<u16>(channels.ch_period[ch] - y));
            break;
        case EXT_FINE_PORTA_DOWN:
            set_period(ch, static_cast<u16>(channels.ch_period[ch] + y));
            break;
        case EXT_VIBRATO_WAVEFORM:
            select_waveform(y, channels.ch_vibrato_pos[ch], channels.ch_vibrato_end[ch]);
            break;
        case EXT_SET_C4_RATE:
            if (state.cell_note != 0) channels.ch_c4_rate[ch] = static_cast<u16>(y * 256);
            break;
        case EXT_PATTERN_LOOP:
            pattern_loop(ch, y);
            break;
        case EXT_TREMOLO_WAVEFORM:
            select_waveform(y, channels.ch_tremolo_pos[ch], channels.ch_tremolo_end[ch]);
            break;
        case EXT_RETRIGGER:
            channels.ch_retrig_tick[ch] = y;
            install(ch, column, TickRoutine::TICK_RETRIGGER_RESET);
            break;
        case EXT_FINE_VOLUME_UP: {
            const unsigned v = channels.ch_volume[ch] + 4u * y;
            channels.ch_volume[ch] = channels.ch_base_volume[ch] = static_cast<u8>(v > 255 ? 255 : v);
            break;
        }
        case EXT_FINE_VOLUME_DOWN: {
            const int v = channels.ch_volume[ch] - 4 * y;
            channels.ch_volume[ch] = channels.ch_base_volume[ch] = static_cast<u8>(v < 0 ? 0 : v);
            break;
        }
        case EXT_NOTE_CUT:
            channels.ch_cut_tick[ch] = y;
            install(ch, column, TickRoutine::TICK_NOTE_CUT);
            break;
        case EXT_NOTE_DELAY:
            // The note step started nothing for this cell; the routine starts it later.
            channels.ch_delay_tick[ch] = y;
            channels.ch_delay_note[ch] = state.cell_note;
            channels.ch_delay_instrument[ch] = state.cell_instrument;
            install(ch, column, TickRoutine::TICK_NOTE_DELAY);
            break;
        case EXT_PATTERN_DELAY:
            if (y != 0) state.pattern_delay = y;
            break;
        default:  // 0x0, 0x3, 0x8 and 0xF do nothing
            break;
    }
}

}  // namespace

void set_period(u8 ch, u16 period) {
    channels.ch_period[ch] = period;
    // A slide can bring the period to 0, which has no pitch: the last pitch stays.
    if (period != 0) channels.ch_pitch[ch] = period_to_pitch(period);
}

void dispatch_effect(u8 ch, u8 column, u8 command, u8 param) {
    const Param a{param, static_cast<u8>(param >> 4), static_cast<u8>(param & 0x0F)};
    switch (command) {
        case CMD_ARPEGGIO: {
            const u8 note = channels.ch_note[ch];
            channels.ch_arpeggio[ch] = {arpeggio_pitch(note, a.x), arpeggio_pitch(note, a.y), arpeggio_pitch(note, 0)};
            channels.ch_arpeggio_ptr[ch] = 0;
            install(ch, column, TickRoutine::TICK_ARPEGGIO);
            break;
        }
        case CMD_PORTA_UP:
            channels.ch_porta_up[ch] = a.p;
            install(ch, column, TickRoutine::TICK_PORTA_UP);
            break;
        case CMD_PORTA_DOWN:
            channels.ch_porta_down[ch] = a.p;
            install(ch, column, TickRoutine::TICK_PORTA_DOWN);
            break;
        case CMD_TONE_PORTA:
            tone_porta_setup(ch, a.p);
            install(ch, column, TickRoutine::TICK_TONE_PORTA);
            break;
        case CMD_VIBRATO:
            vibrato_setup(ch, a);
            install(ch, column, TickRoutine::TICK_VIBRATO);
            break;
        case CMD_TONE_PORTA_VOLUME_SLIDE:
            volume_slide_setup(ch, a);
            tone_porta_setup(ch, 0);
            install(ch, column, TickRoutine::TICK_TONE_PORTA_VOLUME_SLIDE);
            break;
        case CMD_VIBRATO_VOLUME_SLIDE:
            volume_slide_setup(ch, a);
            vibrato_setup(ch, {0, 0, 0});
            install(ch, column, TickRoutine::TICK_VIBRATO_VOLUME_SLIDE);
            break;
        case CMD_TREMOLO:
            if (a.y != 0) channels.ch_tremolo_depth[ch] = a.y;
            if (a.x != 0) channels.ch_tremolo_speed[ch] = a.x;
            channels.ch_tremolo_base[ch] = channels.ch_base_volume[ch];
            install(ch, column, TickRoutine::TICK_TREMOLO);
            break;
        case CMD_SAMPLE_OFFSET:
            if (state.cell_note != 0) {
                channels.ch_start_offset[ch] = a.p * (module_type() == MODULE_TYPE_4 ? 256u : 1024u);
            }
            break;
        case CMD_VOLUME_SLIDE:
            volume_slide_setup(ch, a);
            install(ch, column, TickRoutine::TICK_VOLUME_SLIDE);
            break;
        case CMD_POSITION_JUMP:
            state.order_jump = a.p;
            state.row_jump = 0;
            break;
        case CMD_SET_VOLUME:
            channels.ch_volume[ch] = channels.ch_base_volume[ch] = a.p;
            break;
        case CMD_PATTERN_BREAK:
            pattern_break(a);
            break;
        case CMD_EXTENDED:
            extended(ch, column, a);
            break;
        case CMD_SPEED_TEMPO:
            if (a.p < SPEED_OR_TEMPO) {
                state.speed = a.p;
            } else if (a.p == SPEED_OR_TEMPO && (module_type() == MODULE_TYPE_2 || module_type() == MODULE_TYPE_3)) {
                state.speed = a.p;
            } else {
                set_tempo(a.p);
            }
            break;
        case CMD_SET_PAN:
            channels.ch_pan_pending[ch] = a.p;
            break;
        case CMD_RETRIGGER:
            channels.ch_retrig_tick[ch] = a.p;
            install(ch, column, TickRoutine::TICK_RETRIGGER);
            break;
        default:  // 0x08 and 0x12..0xFF do nothing
            break;
    }
}

}  // namespace player
