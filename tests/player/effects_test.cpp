// Row-time effect commands: what dispatch_effect sets, the memories, the module-type differences,
// the song-position requests and which slot each command fills.
#include "player/effects.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/internal.h"
#include "player/module_builder.h"
#include "player/pitch.h"
#include "player/player.h"

namespace {

using namespace player;
using test::Cell;
using TR = TickRoutine;

// The four channels match the channel_count that the fixture sets. The type is a parameter because
// the speed, tempo and sample offset commands depend on it.
std::vector<std::uint8_t> effects_module(std::uint8_t type) {
    return test::ModuleBuilder(type, 4, 1)
        .sample(0, {.data_start = 0, .bytes = std::vector<std::uint8_t>(4000, 1), .default_volume = 200})
        .build();
}

// Gives each test a player at its load values with a module attached. Effect memories, slots and
// song requests live in the globals channels and state, so a test calls dispatch_effect with
// channel, column, command and parameter and reads the outcome there.
class Commands : public ::testing::Test {
protected:
    std::vector<std::uint8_t> module;
    void SetUp() override { use(4); }
    void TearDown() override { restore_load_values(); }
    void use(std::uint8_t type) {
        // The module is replaced before module_image takes its address, since the assignment can
        // change the buffer. The fields set last follow restore_load_values() so that it can't
        // overwrite them. A test that calls use() again to change the type has to set up its cell
        // and channel afterwards.
        module = effects_module(type);
        machine::reset();
        restore_load_values();
        state.module_image = module.data();
        state.channel_count = 4;
        // The tick length is this constant divided by the tempo, rounded down: 2,983,000 / 125 is
        // 23,864.
        state.tempo_constant = 2'983'000;
        build_pitch_table(PITCH_DIVISOR);
    }
    // A channel playing `note` as a note start leaves it.
    void playing(std::uint8_t ch, std::uint8_t note) {
        // ch_prev_period is not set here; the tone portamento tests do that themselves.
        channels.ch_note[ch] = note;
        channels.ch_period[ch] = PeriodTable[note];
        channels.ch_pitch[ch] = pitch.PitchTable[note];
    }
    // Stands for the cell being read: dispatch_effect gets the note from state, not as an
    // argument, for sample offsets, sample rates and note delays. Note 0 is a cell without a note.
    void cell_note(std::uint8_t note, std::uint8_t instrument = 0) {
        state.cell_note = note;
        state.cell_instrument = instrument;
    }
};

// ---- Which slot a command fills -------------------------------------------------------------

struct SlotCase {
    std::uint8_t command, param;
    TR routine;  // TICK_NONE here: the command installs nothing and leaves the slot as it found it
};

// Runs each command in both columns and over both starting contents. A command with a routine has
// to replace what its own slot held, one without has to leave it there, and the other column's
// slot must stay as seeded in either case.
TEST_F(Commands, EachCommandFillsOnlyItsOwnColumnsSlot) {
    const SlotCase cases[] = {
        {0x00, 0x37, TR::TICK_ARPEGGIO},
        {0x01, 0x04, TR::TICK_PORTA_UP},
        {0x02, 0x04, TR::TICK_PORTA_DOWN},
        {0x03, 0x04, TR::TICK_TONE_PORTA},
        {0x04, 0x44, TR::TICK_VIBRATO},
        {0x05, 0x04, TR::TICK_TONE_PORTA_VOLUME_SLIDE},
        {0x06, 0x04, TR::TICK_VIBRATO_VOLUME_SLIDE},
        {0x07, 0x44, TR::TICK_TREMOLO},
        {0x0A, 0x04, TR::TICK_VOLUME_SLIDE},
        {0x11, 0x03, TR::TICK_RETRIGGER},
        {0x0E, 0x93, TR::TICK_RETRIGGER_RESET},
        {0x0E, 0xC3, TR::TICK_NOTE_CUT},
        {0x0E, 0xD3, TR::TICK_NOTE_DELAY},
        // Commands that install nothing, including the unused ones.
        {0x08, 0x12, TR::TICK_NONE},
        {0x09, 0x10, TR::TICK_NONE},
        {0x0B, 0x01, TR::TICK_NONE},
        {0x0C, 0x40, TR::TICK_NONE},
        {0x0D, 0x10, TR::TICK_NONE},
        {0x0F, 0x06, TR::TICK_NONE},
        {0x10, 0x05, TR::TICK_NONE},
        {0x12, 0x11, TR::TICK_NONE},
        {0xFF, 0xFF, TR::TICK_NONE},
        {0x0E, 0x05, TR::TICK_NONE},
        {0x0E, 0x11, TR::TICK_NONE},
        {0x0E, 0x21, TR::TICK_NONE},
        {0x0E, 0x35, TR::TICK_NONE},
        {0x0E, 0x43, TR::TICK_NONE},
        {0x0E, 0x52, TR::TICK_NONE},
        {0x0E, 0x60, TR::TICK_NONE},
        {0x0E, 0x71, TR::TICK_NONE},
        {0x0E, 0x85, TR::TICK_NONE},
        {0x0E, 0xA1, TR::TICK_NONE},
        {0x0E, 0xB1, TR::TICK_NONE},
        {0x0E, 0xE1, TR::TICK_NONE},
        {0x0E, 0xF5, TR::TICK_NONE},
    };
    // What the row scan can have left in the slots: nothing, or a tone portamento carried over.
    for (const TR before : {TR::TICK_NONE, TR::TICK_TONE_PORTA}) {
        for (const auto& c : cases) {
            for (std::uint8_t column : {1, 2}) {
                // Set up anew each time, since the portamento and vibrato commands work on period
                // and pitch. The cell has a note because some commands do nothing without one.
                playing(0, 30);
                cell_note(30);
                channels.tick_fx1[0] = channels.tick_fx2[0] = before;
                dispatch_effect(0, column, c.command, c.param);
                const TR own = column == 1 ? channels.tick_fx1[0] : channels.tick_fx2[0];
                const TR other = column == 1 ? channels.tick_fx2[0] : channels.tick_fx1[0];
                const TR expected = c.routine == TR::TICK_NONE ? before : c.routine;
                EXPECT_EQ(own, expected) << std::hex << int(c.command) << " " << int(c.param) << " column "
                                         << int(column) << " over " << tick_routine_name(before);
                EXPECT_EQ(other, before) << std::hex << int(c.command) << " column " << int(column);
                // The jump, break, loop and delay commands leave requests in state; clearing them
                // keeps the next case from starting with a pending jump or a half-counted loop.
                state.pattern_delay = NONE8;
                state.row_jump = state.order_jump = NONE16;
                state.loop_count = NONE8;
            }
        }
    }
}

// ---- Volume ---------------------------------------------------------------------------------

TEST_F(Commands, VolumeSlideNibbles) {
    // One nibble step is 4 volume units, so 0x30 gives 3 * 4 = 12. A low nibble other than 0 wins
    // over the high one: 0x35 is -5 * 4 = -20, and 0xFF is -60, not 0.
    const std::pair<std::uint8_t, int> cases[] = {
        {0x00, 0}, {0x30, 12}, {0x03, -12}, {0x35, -20}, {0xF0, 60}, {0x0F, -60}, {0xFF, -60},
    };
    for (const std::uint8_t command : {0x0A, 0x05, 0x06}) {
        for (const auto& [param, step] : cases) {
            // 99 is none of the expected steps, so parameter 0 is seen to write 0 and not to keep
            // the old slide.
            channels.ch_volslide[1] = 99;
            dispatch_effect(1, 1, command, param);
            EXPECT_EQ(channels.ch_volslide[1], step) << std::hex << int(command) << " " << int(param);
        }
    }
}

TEST_F(Commands, VolumeCommandsSetTheBaseVolumeAndFineStepsClamp) {
    struct Case {
        std::uint8_t volume, command, param, expected;
    };
    const Case cases[] = {
        {10, 0x0C, 0xFF, 255},                                                   // any byte is a volume
        {10, 0x0C, 0x00, 0},    {100, 0x0E, 0xA5, 120}, {250, 0x0E, 0xA2, 255},  // 258 clamps
        {100, 0x0E, 0xB5, 80},  {6, 0x0E, 0xB2, 0},                              // -2 clamps
        {100, 0x0E, 0xA0, 100},
    };
    for (const auto& c : cases) {
        channels.ch_volume[2] = c.volume;
        // A base volume of 1 is none of the expected values, so even 0xA0, which adds nothing,
        // must copy the volume into it.
        channels.ch_base_volume[2] = 1;
        dispatch_effect(2, 2, c.command, c.param);
        EXPECT_EQ(channels.ch_volume[2], c.expected) << std::hex << int(c.command) << " " << int(c.param);
        EXPECT_EQ(channels.ch_base_volume[2], c.expected);
    }
}

// The high nibble is the speed and the low one the depth, and a 0 nibble keeps the value before
// it: 0x36, 0x50 and 0x02 in turn give 3 and 6, 5 and 6, 5 and 2.
TEST_F(Commands, TremoloKeepsEachNibbleAndCentresOnTheBaseVolume) {
    channels.ch_base_volume[0] = 90;
    channels.ch_volume[0] = 30;  // a slide moved it; the tremolo swings around the set volume
    dispatch_effect(0, 1, 0x07, 0x36);
    EXPECT_EQ(channels.ch_tremolo_speed[0], 3);
    EXPECT_EQ(channels.ch_tremolo_depth[0], 6);
    EXPECT_EQ(channels.ch_tremolo_base[0], 90);
    dispatch_effect(0, 1, 0x07, 0x50);
    EXPECT_EQ(channels.ch_tremolo_speed[0], 5);
    EXPECT_EQ(channels.ch_tremolo_depth[0], 6);
    dispatch_effect(0, 1, 0x07, 0x02);
    EXPECT_EQ(channels.ch_tremolo_speed[0], 5);
    EXPECT_EQ(channels.ch_tremolo_depth[0], 2);
    EXPECT_EQ(channels.ch_volume[0], 30);
}

// ---- Periods --------------------------------------------------------------------------------

TEST_F(Commands, ToneportaSetupRestoresThePeriodAndAimsAtTheNote) {
    // The note step of a cell "note 37, 0x03 0x08" on a channel playing note 25.
    playing(0, 25);
    // When the command runs, the note step has already put the new period, 214, in ch_period and
    // the old one, 428, in ch_prev_period. The command has to take 214 as its target before it
    // puts 428 back, or the target would be lost and there would be nothing to slide to.
    channels.ch_prev_period[0] = PeriodTable[25];
    channels.ch_note[0] = 37;
    channels.ch_period[0] = PeriodTable[37];
    dispatch_effect(0, 1, 0x03, 0x08);
    EXPECT_EQ(channels.ch_period[0], 428);
    EXPECT_EQ(channels.ch_pitch[0], period_to_pitch(428));
    EXPECT_EQ(channels.ch_porta_target[0], 214);
    EXPECT_EQ(channels.ch_toneporta_speed[0], 8);
    EXPECT_EQ(channels.ch_toneporta_memory[0], 8);

    // Parameter 0 takes the step from memory, also after the slide arrived (speed 0).
    channels.ch_toneporta_speed[0] = 0;
    // 214 is where the earlier slide ended. Arriving sets the speed to 0, so the step has to come
    // from the separate memory field.
    channels.ch_prev_period[0] = 214;
    dispatch_effect(0, 2, 0x03, 0x00);
    EXPECT_EQ(channels.ch_toneporta_speed[0], 8);
    EXPECT_EQ(channels.ch_toneporta_memory[0], 8);

    // 0x05 uses the memory too; a fresh channel has none and slides by 0.
    playing(1, 30);
    channels.ch_prev_period[1] = 320;
    dispatch_effect(1, 1, 0x05, 0x20);
    // The 0x20 of command 0x05 is a volume slide, 2 * 4 = 8, and must not be taken for a
    // portamento step.
    EXPECT_EQ(channels.ch_toneporta_speed[1], 0);
    EXPECT_EQ(channels.ch_volslide[1], 8);
    EXPECT_EQ(channels.ch_porta_target[1], 320);
}

TEST_F(Commands, ToneportaOnAChannelWithoutANoteKeepsThePitch) {
    // ch_prev_period 0: the period goes to 0, which has no pitch, so the pitch stays.
    channels.ch_pitch[3] = 1234;
    channels.ch_note[3] = 30;  // the cell's note, just given
    channels.ch_period[3] = 320;
    channels.ch_prev_period[3] = 0;
    dispatch_effect(3, 1, 0x03, 0x10);
    EXPECT_EQ(channels.ch_period[3], 0);
    EXPECT_EQ(channels.ch_pitch[3], 1234u);
    EXPECT_EQ(channels.ch_porta_target[3], 320);
}

TEST_F(Commands, FineSlidesWrapAndNeverHandZeroToThePitch) {
    struct Case {
        std::uint16_t period;
        std::uint8_t param;
        std::uint16_t expected;
    };
    // 0x1y subtracts y from the period and 0x2y adds it, in 16 bits: 2 - 3 becomes 0xFFFF and
    // 0xFFFE + 3 becomes 1. Of these cases only 3 - 3 lands on 0, for which no pitch is computed.
    const Case cases[] = {
        {428, 0x14, 424}, {428, 0x24, 432}, {428, 0x10, 428}, {3, 0x13, 0}, {2, 0x13, 0xFFFF}, {0xFFFE, 0x23, 1},
    };
    for (const auto& c : cases) {
        channels.ch_period[0] = c.period;
        // 777 marks a pitch that was not recomputed. It must survive for period 0 and be replaced
        // otherwise, even where 0x10 leaves the period at 428.
        channels.ch_pitch[0] = 777;
        dispatch_effect(0, 1, 0x0E, c.param);
        EXPECT_EQ(channels.ch_period[0], c.expected) << c.period << " " << std::hex << int(c.param);
        EXPECT_EQ(channels.ch_pitch[0], c.expected == 0 ? 777u : period_to_pitch(c.expected));
    }
}

TEST_F(Commands, VibratoMemoriesAndTheFirstSwing) {
    playing(0, 25);  // period 428
    dispatch_effect(0, 1, 0x04, 0x48);
    EXPECT_EQ(channels.ch_vibrato_speed[0], 4);
    EXPECT_EQ(channels.ch_vibrato_depth[0], 8);
    EXPECT_EQ(channels.ch_vibrato_base[0], 428);
    EXPECT_EQ(channels.ch_vibrato_pos[0], 0);  // entry 0 of the sine is 0: no swing yet

    // 0x40 changes only the speed, 0x03 only the depth; the swing is applied without moving on.
    channels.ch_period[0] = 428;
    // The swing is the table entry times the depth, divided by 8: here 8 * 8 / 8 = 8, which gives
    // 436.
    channels.ch_vibrato_pos[0] = 16;  // sine entry 8
    dispatch_effect(0, 1, 0x04, 0x40);
    EXPECT_EQ(channels.ch_vibrato_speed[0], 4);
    EXPECT_EQ(channels.ch_vibrato_depth[0], 8);
    EXPECT_EQ(channels.ch_period[0], 436);
    EXPECT_EQ(channels.ch_pitch[0], period_to_pitch(436));
    EXPECT_EQ(channels.ch_vibrato_pos[0], 16);

    // Back to 428 before the next command, so that the expected period is 428 plus one swing and
    // not a sum of several.
    channels.ch_period[0] = 428;
    dispatch_effect(0, 1, 0x04, 0x03);
    EXPECT_EQ(channels.ch_vibrato_speed[0], 4);
    EXPECT_EQ(channels.ch_vibrato_depth[0], 3);
    EXPECT_EQ(channels.ch_period[0], 431);  // 8 * 3 / 8

    // 0x06 keeps both and applies the swing the same way; 48 is the sine's -8: -8 * 3 / 8.
    channels.ch_period[0] = 428;
    channels.ch_vibrato_pos[0] = 48;
    dispatch_effect(0, 2, 0x06, 0x00);
    EXPECT_EQ(channels.ch_vibrato_speed[0], 4);
    EXPECT_EQ(channels.ch_vibrato_depth[0], 3);
    EXPECT_EQ(channels.ch_period[0], 425);

    // -1 * 3 / 8 rounds towards minus infinity: -1.
    channels.ch_period[0] = 428;
    channels.ch_vibrato_pos[0] = 63;
    dispatch_effect(0, 1, 0x04, 0x00);
    // Rounding towards zero would leave 428 here.
    EXPECT_EQ(channels.ch_period[0], 427);
}

TEST_F(Commands, VibratoOnAChannelWithoutANoteAppliesNothing) {
    // Position 16 with depth 15 would swing by 8 * 15 / 8 = 15. It must not be applied to period
    // 0, or a channel without a note would get a pitch.
    channels.ch_vibrato_pos[1] = 16;
    channels.ch_pitch[1] = 55;
    dispatch_effect(1, 1, 0x04, 0x4F);
    EXPECT_EQ(channels.ch_vibrato_base[1], 0);
    EXPECT_EQ(channels.ch_period[1], 0);
    EXPECT_EQ(channels.ch_pitch[1], 55u);
}

TEST_F(Commands, WaveformSelection) {
    // The two low bits of y choose the waveform, and 3 gives the same as 2. Each takes 64 table
    // entries, so the start is 0, 64 or 128 and the end lies 64 further; 7 has low bits 3, hence
    // 128.
    const std::pair<std::uint8_t, std::uint16_t> cases[] = {{0, 0}, {1, 64}, {2, 128}, {3, 128}, {4, 0}, {7, 128}};
    for (const auto& [y, first] : cases) {
        // 77 is no waveform start, so a position that was written can be told from one left alone.
        channels.ch_vibrato_pos[0] = channels.ch_tremolo_pos[0] = 77;
        dispatch_effect(0, 1, 0x0E, static_cast<std::uint8_t>(0x40 | y));
        EXPECT_EQ(channels.ch_vibrato_pos[0], first) << int(y);
        EXPECT_EQ(channels.ch_vibrato_end[0], first + 64) << int(y);
        EXPECT_EQ(channels.ch_tremolo_pos[0], 77);
        dispatch_effect(0, 1, 0x0E, static_cast<std::uint8_t>(0x70 | y));
        EXPECT_EQ(channels.ch_tremolo_pos[0], first) << int(y);
        EXPECT_EQ(channels.ch_tremolo_end[0], first + 64) << int(y);
    }
}

TEST_F(Commands, ArpeggioBuildsThreePitchesAndClampsPastTheTable) {
    // The note itself comes last in the list: the row tick already plays it, so the ticks that
    // follow begin with 20 + 3, go on with 20 + 7 and then return to 20.
    playing(0, 20);
    dispatch_effect(0, 1, 0x00, 0x37);
    EXPECT_EQ(channels.ch_arpeggio[0][0], pitch.PitchTable[23]);
    EXPECT_EQ(channels.ch_arpeggio[0][1], pitch.PitchTable[27]);
    EXPECT_EQ(channels.ch_arpeggio[0][2], pitch.PitchTable[20]);
    EXPECT_EQ(channels.ch_arpeggio_ptr[0], 0);
    EXPECT_EQ(channels.ch_pitch[0], pitch.PitchTable[20]);  // the row tick plays the note

    // Note 88 + 15 is past the 91 pitches: bounded to the last one.
    playing(1, 88);
    // 88 + 2 is exactly the last index, 90, while 88 + 15 = 103 would read outside the table if it
    // were not bounded.
    dispatch_effect(1, 1, 0x00, 0x2F);
    EXPECT_EQ(channels.ch_arpeggio[1][0], pitch.PitchTable[90]);
    EXPECT_EQ(channels.ch_arpeggio[1][1], pitch.PitchTable[90]);
    EXPECT_EQ(channels.ch_arpeggio[1][2], pitch.PitchTable[88]);
}

TEST_F(Commands, PortamentoStepsHaveNoMemory) {
    dispatch_effect(0, 1, 0x01, 0x20);
    dispatch_effect(0, 2, 0x02, 0x07);
    EXPECT_EQ(channels.ch_porta_up[0], 0x20);
    EXPECT_EQ(channels.ch_porta_down[0], 7);
    // Unlike in the tone portamento, parameter 0 is stored as a step of 0.
    dispatch_effect(0, 1, 0x01, 0x00);
    EXPECT_EQ(channels.ch_porta_up[0], 0);
}

// ---- Sample start, rate, pan, timed routines ------------------------------------------------

TEST_F(Commands, SampleOffsetAndC4RateOnlyWithANote) {
    struct Case {
        std::uint8_t type, note, command, param;
        std::uint32_t offset;
        std::uint16_t rate;
    };
    // Type 4 counts the offset in steps of 256 bytes, 0x10 * 256 = 0x1000, and types 2 and 3 in
    // steps of 1024, 0x10 * 1024 = 0x4000. In a cell without a note both commands change nothing.
    const Case cases[] = {
        {4, 30, 0x09, 0x10, 0x1000, 8363},  {3, 30, 0x09, 0x10, 0x4000, 8363},  {2, 30, 0x09, 0x01, 1024, 8363},
        {4, 0, 0x09, 0x10, NO_START, 8363}, {4, 30, 0x0E, 0x52, NO_START, 512}, {4, 0, 0x0E, 0x52, NO_START, 8363},
    };
    for (const auto& c : cases) {
        use(c.type);
        cell_note(c.note);
        channels.ch_start_offset[0] = NO_START;
        channels.ch_c4_rate[0] = 8363;
        dispatch_effect(0, 1, c.command, c.param);
        EXPECT_EQ(channels.ch_start_offset[0], c.offset) << int(c.type) << " " << int(c.note) << " " << int(c.command);
        EXPECT_EQ(channels.ch_c4_rate[0], c.rate) << int(c.type) << " " << int(c.note) << " " << int(c.command);
    }
}

TEST_F(Commands, PanRetriggerCutAndDelayFields) {
    dispatch_effect(0, 1, 0x10, 0x0F);
    EXPECT_EQ(channels.ch_pan_pending[0], 15);
    dispatch_effect(0, 1, 0x10, 0xFF);  // stored as is: no change at the next voice update
    EXPECT_EQ(channels.ch_pan_pending[0], 0xFF);
    dispatch_effect(0, 1, 0x11, 0x23);  // the whole byte
    EXPECT_EQ(channels.ch_retrig_tick[0], 0x23);
    // This form writes the same field as 0x11 but has just a nibble for the tick, so 0x94 gives 4.
    dispatch_effect(0, 1, 0x0E, 0x94);
    EXPECT_EQ(channels.ch_retrig_tick[0], 4);
    dispatch_effect(0, 1, 0x0E, 0xC5);
    EXPECT_EQ(channels.ch_cut_tick[0], 5);
    // Note and instrument are copied to the channel because state holds one cell at a time, and
    // the delayed start needs them on a later tick.
    cell_note(33, 2);
    dispatch_effect(0, 2, 0x0E, 0xD2);
    EXPECT_EQ(channels.ch_delay_tick[0], 2);
    EXPECT_EQ(channels.ch_delay_note[0], 33);
    EXPECT_EQ(channels.ch_delay_instrument[0], 2);
}

// ---- Song position and timing ---------------------------------------------------------------

TEST_F(Commands, SpeedAndTempoByModuleType) {
    struct Case {
        std::uint8_t type, param, speed;
        std::uint32_t tick_length;  // 0: set_tempo not called
    };
    // 0x20 is still a speed for types 2 and 3 but already a tempo for 4 and 7: 2,983,000 / 32
    // rounds down to 93,218. A tempo leaves the speed at its load value of 6, and a speed leaves
    // tick_length at 0.
    const Case cases[] = {
        {2, 0x20, 32, 0}, {3, 0x20, 32, 0}, {4, 0x20, 6, 93'218}, {7, 0x20, 6, 93'218}, {2, 0x1F, 31, 0},
        {4, 0x1F, 31, 0}, {4, 0x00, 0, 0},  {3, 0x21, 6, 90'393}, {4, 0x7D, 6, 23'864}, {2, 0xFF, 6, 11'698},
    };
    for (const auto& c : cases) {
        use(c.type);
        dispatch_effect(0, 1, 0x0F, c.param);
        EXPECT_EQ(state.speed, c.speed) << int(c.type) << " " << std::hex << int(c.param);
        EXPECT_EQ(state.tick_length, c.tick_length) << int(c.type) << " " << std::hex << int(c.param);
    }
}

TEST_F(Commands, TempoReprogramsTheTimer) {
    dispatch_effect(0, 1, 0x0F, 0x20);
    // 78 interrupts of 1,195 timer counts make 93,210, just under the tick length of 93,218.
    EXPECT_EQ(state.irqs_per_tick, 78);
    EXPECT_EQ(state.irqs_before_tick, 77);
    EXPECT_EQ(machine::pit_divisor(), 1'195u);
}

TEST_F(Commands, PatternBreakRows) {
    struct Case {
        std::uint8_t param;
        std::uint16_t row_jump;  // 4 channels: 24 bytes a row
    };
    // The nibbles count as tens and ones even above 9, so 0xFF is 15 * 10 + 15 = 165. Rows up to
    // 64 become row * 24, and larger ones become 0.
    const Case cases[] = {
        {0x00, 0},       {0x12, 12 * 24}, {0x63, 63 * 24}, {0x1A, 20 * 24},  // 1 ten and 10 ones
        {0x64, 64 * 24},             // the end of the next pattern: one position further
        {0x65, 0},       {0xFF, 0},  // past the pattern: row 0 of the next position
    };
    for (const auto& c : cases) {
        // NONE16 first, so that a result of 0 is known to have been written.
        state.row_jump = NONE16;
        dispatch_effect(0, 1, 0x0D, c.param);
        EXPECT_EQ(state.row_jump, c.row_jump) << std::hex << int(c.param);
    }
}

// 0x0B sets the position and puts the row to 0, while 0x0D sets just the row. A break before the
// jump therefore loses its row, and a break after it keeps both.
TEST_F(Commands, PositionJumpAndBreakInOneRowLastOneDecidesTheRow) {
    dispatch_effect(0, 1, 0x0D, 0x12);
    dispatch_effect(1, 2, 0x0B, 0x03);
    EXPECT_EQ(state.order_jump, 3);
    EXPECT_EQ(state.row_jump, 0);  // the jump cancelled the break's row

    state.row_jump = state.order_jump = NONE16;
    dispatch_effect(0, 1, 0x0B, 0x03);
    dispatch_effect(0, 2, 0x0D, 0x12);
    EXPECT_EQ(state.order_jump, 3);
    EXPECT_EQ(state.row_jump, 12 * 24);
}

TEST_F(Commands, PatternDelayZeroChangesNothing) {
    dispatch_effect(0, 1, 0x0E, 0xE0);
    EXPECT_EQ(state.pattern_delay, NONE8);
    dispatch_effect(0, 1, 0x0E, 0xE2);
    EXPECT_EQ(state.pattern_delay, 2);
    dispatch_effect(1, 1, 0x0E, 0xE5);  // the last in the row decides
    EXPECT_EQ(state.pattern_delay, 5);
}

TEST_F(Commands, PatternLoopMarksTheRowAndCountsDown) {
    // Row 8, marked from channel 2: the mark is the row's first cell, 8 * 24.
    state.row_offset = 8 * 24 + 2 * 6;
    // The offset 8 * 24 + 2 * 6 = 204 lies inside the row. The mark has to go back to 192, or the
    // loop would resume at channel 2's cell.
    dispatch_effect(2, 1, 0x0E, 0x60);
    EXPECT_EQ(state.loop_row, 8 * 24);
    EXPECT_EQ(state.loop_count, NONE8);

    state.row_offset = 11 * 24;
    // The first 0x62 leaves one more repeat to go, the second leaves 0, and the third asks for no
    // jump and frees the counter, so that a fourth starts over; the marked rows are thus played
    // three times. Bit 0x8000 sets the loop's jump apart from the plain offset of a break, such as
    // 12 * 24.
    const std::pair<std::uint8_t, std::uint16_t> passes[] = {
        {1, 8 * 24 | 0x8000}, {0, 8 * 24 | 0x8000}, {NONE8, NONE16}, {1, 8 * 24 | 0x8000}};
    for (const auto& [count, jump] : passes) {
        // Cleared before each pass, so the third one shows that no jump is requested.
        state.row_jump = NONE16;
        dispatch_effect(0, 1, 0x0E, 0x62);
        EXPECT_EQ(state.loop_count, count);
        EXPECT_EQ(state.row_jump, jump);
    }
}

}  // namespace
