// The row scan: one PatternCell per channel, note starts, and the effect columns handed on.
#include "player/module.h"
#include "player/pitch.h"
#include "player/player.h"

namespace player {

namespace {

constexpr u8 CMD_TONE_PORTA = 0x03;
constexpr u8 CMD_TONE_PORTA_VOLUME_SLIDE = 0x05;
constexpr u8 CMD_EXTENDED = 0x0E;
constexpr u8 EXT_NOTE_DELAY = 0xD;

// Instrument n reads header n - 1, computed in 8 bits: instrument 0 reads header 255.
const u8* instrument_header(u8 instrument) {
    return state.module_image + sample_header_offset(static_cast<u8>(instrument - 1));
}

// The parameter's high nibble picks the extended command, so 0xD3 matches and its 3 plays no part
// in the test.
bool is_note_delay(const std::array<u8, 2>& column) {
    return column[0] == CMD_EXTENDED && (column[1] >> 4) == EXT_NOTE_DELAY;
}

bool is_empty(const std::array<u8, 2>& column) { return column[0] == 0 && column[1] == 0; }

// Sets the base volume along with the current one: trigger_cell goes back to the base for a later
// note without an instrument.
void take_default_volume(u8 ch, const u8* header) {
    channels.ch_volume[ch] = channels.ch_base_volume[ch] = header[sample_header::DEFAULT_VOLUME];
}

// Takes note and pitch from the cell fields in state, so both must be set first, as row_scan and
// tick_note_delay do. PeriodTable ends at 88, so the note must be 1..88.
void start_note(u8 ch, const u8* header) {
    channels.ch_loop_start[ch] = read24(header + sample_header::LOOP_START);
    channels.ch_loop_end[ch] = read24(header + sample_header::LOOP_END);
    channels.ch_data_start[ch] = read24(header + sample_header::DATA_START);
    channels.ch_data_end[ch] = read24(header + sample_header::DATA_END);
    channels.ch_voice_mode[ch] = header[sample_header::VOICE_MODE];
    channels.ch_c4_rate[ch] = read16(header + sample_header::C4_RATE);
    channels.ch_pitch[ch] = state.cell_pitch;
    // An offset other than NO_START lets ramp_down_before_tick silence the old sound before the
    // restart.
    channels.ch_start_offset[ch] = 0;
    channels.ch_note[ch] = state.cell_note;
    channels.ch_period[ch] = PeriodTable[state.cell_note];
}

// A tone portamento starts no sample: the cell's note only sets the slide's target.
void tone_porta_note_step(u8 ch) {
    channels.ch_prev_period[ch] = channels.ch_period[ch];
    if (state.cell_instrument != 0) {
        channels.ch_instrument[ch] = state.cell_instrument;
        take_default_volume(ch, instrument_header(state.cell_instrument));
    }
    if (state.cell_note != 0) {
        channels.ch_note[ch] = state.cell_note;
        // ch_pitch is left alone, so the voice does not jump to the target here.
        channels.ch_period[ch] = PeriodTable[state.cell_note];
    }
}

bool is_tone_porta(u8 command) { return command == CMD_TONE_PORTA || command == CMD_TONE_PORTA_VOLUME_SLIDE; }

}  // namespace

void trigger_cell(u8 ch) {
    // The whole cell waits, instrument and volume included. tick_note_delay later calls this again
    // with both effect columns cleared, so the test then lets it through.
    if (is_note_delay(state.cell_fx1) || is_note_delay(state.cell_fx2)) return;
    if (state.cell_instrument != 0) {
        channels.ch_instrument[ch] = state.cell_instrument;
        const u8* header = instrument_header(state.cell_instrument);
        take_default_volume(ch, header);
        if (state.cell_note != 0) start_note(ch, header);  // otherwise the playing sample goes on
        return;
    }
    if (state.cell_note == 0) return;
    // The tick-time slides, cuts and tremolo change only ch_volume, so the new note starts from
    // the base again.
    channels.ch_volume[ch] = channels.ch_base_volume[ch];
    start_note(ch, instrument_header(channels.ch_instrument[ch]));
}

void row_scan() {
    for (unsigned ch = 0; ch < CHANNEL_SLOTS; ++ch) {
        // Except in type 4 modules, a tone portamento stays in its slot over the following rows
        // until it is replaced; the combined portamento and volume slide is cleared like the rest.
        const bool keep1 = module_type() != MODULE_TYPE_4 && channels.tick_fx1[ch] == TickRoutine::TICK_TONE_PORTA;
        const bool keep2 = module_type() != MODULE_TYPE_4 && channels.tick_fx2[ch] == TickRoutine::TICK_TONE_PORTA;
        if (!keep1) channels.tick_fx1[ch] = TickRoutine::TICK_NONE;
        if (!keep2) channels.tick_fx2[ch] = TickRoutine::TICK_NONE;
    }
    state.arpeggio_phase = 3;
    for (u8 ch = 0; ch < state.channel_count; ++ch) {
        if (channels.ch_arpeggio_ptr[ch] == NONE8) continue;
        channels.ch_arpeggio_ptr[ch] = NONE8;
        channels.ch_pitch[ch] = channels.ch_arpeggio[ch][2];
    }
    const u8* pattern = state.module_image + pattern_offset(state.channel_count, state.current_pattern);
    for (u8 ch = 0; ch < state.channel_count; ++ch) {
        // Undoes the last swing before the cell is handled, so a tone portamento saves the plain
        // period in ch_prev_period.
        if (channels.ch_vibrato_base[ch] != 0) {
            channels.ch_period[ch] = channels.ch_vibrato_base[ch];
            channels.ch_vibrato_base[ch] = 0;
            channels.ch_pitch[ch] = period_to_pitch(channels.ch_period[ch]);
        }
        const u8* cell = pattern + state.row_offset;
        state.cell_note = cell[pattern_cell::NOTE];
        state.cell_instrument = cell[pattern_cell::INSTRUMENT];
        state.cell_pitch = pitch.PitchTable[state.cell_note];
        state.cell_fx1 = {cell[pattern_cell::FX1_COMMAND], cell[pattern_cell::FX1_PARAM]};
        state.cell_fx2 = {cell[pattern_cell::FX2_COMMAND], cell[pattern_cell::FX2_PARAM]};

        if (is_tone_porta(state.cell_fx1[0]) || is_tone_porta(state.cell_fx2[0])) {
            tone_porta_note_step(ch);
        } else {
            trigger_cell(ch);
        }
        // Effects come after the note step, so they act on the volume and period it has just set.
        if (!is_empty(state.cell_fx1)) dispatch_effect(ch, 1, state.cell_fx1[0], state.cell_fx1[1]);
        if (!is_empty(state.cell_fx2)) dispatch_effect(ch, 2, state.cell_fx2[0], state.cell_fx2[1]);
        // After the last channel this stands at the next row: 4 channels move it 24 bytes. row_end
        // steps back by as much to repeat a row.
        state.row_offset += CELL_SIZE;
    }
}

}  // namespace player
