// The row scan and trigger_cell: which fields a cell sets, and what it leaves alone.
#include <gtest/gtest.h>

#include <vector>

#include "player/module.h"
#include "player/module_builder.h"
#include "player/pitch.h"
#include "player/player.h"

namespace {

using namespace player;
using test::Cell;

// Tests how one pattern cell changes the channel state. Some tests fill the decoded cell by hand
// and call trigger_cell for a single channel; others put bytes into a module image and let
// row_scan read a whole row, run the note step and dispatch both effect columns. Both routes work
// on the global state, channels and pitch tables, so the fixture resets these before each test. A
// start offset of NO_START means that no note is waiting to start, and 0 means that one was
// triggered from the beginning of its sample.
constexpr std::uint8_t TONE_PORTA = 0x03;
constexpr std::uint8_t TONE_PORTA_VOLUME_SLIDE = 0x05;

// Instrument 1 is header 0 and instrument 2 is header 1. Their volumes, start addresses and rates
// differ, so a check can tell which header a value came from. The second sample leaves c4_rate at
// the builder's 8363.
std::vector<std::uint8_t> instruments_module(std::uint8_t type = 4) {
    return test::ModuleBuilder(type, 4, 4)
        .sample(0, {.data_start = 0, .bytes = std::vector<std::uint8_t>(10, 1), .default_volume = 200, .c4_rate = 8280})
        .sample(1, {.data_start = 100,
                    .bytes = std::vector<std::uint8_t>(20, 2),
                    .default_volume = 100,
                    .voice_mode = 0x08,
                    .loop_start = 2,
                    .loop_end = 18})
        .build();
}

class Rows : public ::testing::Test {
protected:
    // The player state holds a raw pointer into this vector, so it has to live as long as the test
    // does.
    std::vector<std::uint8_t> module = instruments_module();
    void SetUp() override { use(module); }
    void TearDown() override { restore_load_values(); }
    // Resets everything and makes m the current module. The caller must keep m alive and unmoved
    // while the player reads it, which is why the tests pass named vectors. The restore comes
    // first, since it would otherwise undo the fields set below it.
    void use(const std::vector<std::uint8_t>& m) {
        restore_load_values();
        state.module_image = m.data();
        // Both counts are stored less one: a 4 in state comes from a 3 in the image.
        state.channel_count = m[CHANNELS_MINUS_ONE_OFFSET] + 1;
        state.pattern_count = m[PATTERNS_MINUS_ONE_OFFSET] + 1;
        build_pitch_table(PITCH_DIVISOR);
        // With each slot at NO_START, a later 0 can only come from a trigger.
        for (auto& s : channels.ch_start_offset) s = NO_START;
    }
    // Stands in for the decoding half of row_scan, so that trigger_cell can be tested alone. It
    // looks up the pitch, so use() must have built the table first, and c.note must be a valid
    // index into it.
    void cell(Cell c) {
        state.cell_note = c.note;
        state.cell_instrument = c.instrument;
        state.cell_pitch = pitch.PitchTable[c.note];
        state.cell_fx1 = {c.fx1_command, c.fx1_param};
        state.cell_fx2 = {c.fx2_command, c.fx2_param};
    }
};

TEST_F(Rows, NoteWithInstrumentCopiesTheHeader) {
    cell({.note = 30, .instrument = 2});
    trigger_cell(1);
    EXPECT_EQ(channels.ch_instrument[1], 2);
    EXPECT_EQ(channels.ch_data_start[1], 100u);
    // The end is exclusive: start 100 plus 20 bytes.
    EXPECT_EQ(channels.ch_data_end[1], 120u);
    EXPECT_EQ(channels.ch_loop_start[1], 2u);
    EXPECT_EQ(channels.ch_loop_end[1], 18u);
    EXPECT_EQ(channels.ch_voice_mode[1], 0x08);
    EXPECT_EQ(channels.ch_c4_rate[1], 8363);
    EXPECT_EQ(channels.ch_volume[1], 100);
    EXPECT_EQ(channels.ch_base_volume[1], 100);
    EXPECT_EQ(channels.ch_note[1], 30);
    EXPECT_EQ(channels.ch_period[1], PeriodTable[30]);
    EXPECT_EQ(channels.ch_pitch[1], pitch.PitchTable[30]);  // from the PitchTable, not the period
    EXPECT_EQ(channels.ch_start_offset[1], 0u);
    EXPECT_EQ(channels.ch_data_start[0], 0u);  // other channels untouched
    EXPECT_EQ(channels.ch_note[0], 0);
}

// An instrument number alone takes effect in two steps. The volume and the instrument number
// change at once, while the sample addresses and rate wait for the next note, which then copies
// them from the new header.
TEST_F(Rows, InstrumentWithoutNoteOnlyResetsTheVolume) {
    cell({.note = 30, .instrument = 2});
    trigger_cell(0);
    channels.ch_start_offset[0] = NO_START;  // the voice has started
    channels.ch_volume[0] = 7;
    cell({.instrument = 1});
    trigger_cell(0);
    EXPECT_EQ(channels.ch_volume[0], 200);
    EXPECT_EQ(channels.ch_base_volume[0], 200);
    EXPECT_EQ(channels.ch_instrument[0], 1);
    EXPECT_EQ(channels.ch_start_offset[0], NO_START);  // the playing sample goes on
    EXPECT_EQ(channels.ch_data_start[0], 100u);
    EXPECT_EQ(channels.ch_note[0], 30);
    // The next note without an instrument plays the new one.
    cell({.note = 20});
    trigger_cell(0);
    EXPECT_EQ(channels.ch_data_start[0], 0u);
    EXPECT_EQ(channels.ch_c4_rate[0], 8280);
    EXPECT_EQ(channels.ch_start_offset[0], 0u);
}

// The base volume is what a slide leaves alone: the current volume moved to 50, yet the next note
// begins at 200 again.
TEST_F(Rows, NoteWithoutInstrumentStartsAtTheBaseVolume) {
    cell({.note = 30, .instrument = 1});
    trigger_cell(2);
    channels.ch_volume[2] = 50;  // a slide moved it
    cell({.note = 32});
    trigger_cell(2);
    EXPECT_EQ(channels.ch_volume[2], 200);
    EXPECT_EQ(channels.ch_note[2], 32);
    EXPECT_EQ(channels.ch_pitch[2], pitch.PitchTable[32]);
}

TEST_F(Rows, FirstNoteWithoutAnyInstrumentReadsHeader255) {
    // A value other than 0, so the check below shows that the trigger really overwrote it.
    channels.ch_volume[3] = 9;
    cell({.note = 25});
    trigger_cell(3);
    EXPECT_EQ(channels.ch_instrument[3], 0);
    EXPECT_EQ(channels.ch_data_start[3], 0u);
    // Start and end are both 0, so the note is triggered with an empty data range.
    EXPECT_EQ(channels.ch_data_end[3], 0u);
    EXPECT_EQ(channels.ch_c4_rate[3], 8363);
    EXPECT_EQ(channels.ch_volume[3], 0);  // the base volume, never set
    EXPECT_EQ(channels.ch_start_offset[3], 0u);
}

TEST_F(Rows, InstrumentNineReadsHeaderEight) {
    std::vector<std::uint8_t> m = instruments_module();
    // Pins the address that the next lines patch by hand.
    ASSERT_EQ(sample_header_offset(8), 0x81u);
    // Multi-byte header fields have their low byte first, so 0x34 then 0x12 reads back as 0x1234.
    m[0x81 + sample_header::DATA_START] = 0x34;
    m[0x81 + sample_header::DATA_START + 1] = 0x12;
    m[0x81 + sample_header::DEFAULT_VOLUME] = 77;
    use(m);
    cell({.note = 30, .instrument = 9});
    trigger_cell(0);
    EXPECT_EQ(channels.ch_data_start[0], 0x1234u);
    EXPECT_EQ(channels.ch_volume[0], 77);
}

// Command 0x0E takes its sub-command from the high digit of the parameter: 0xD3 and 0xD1 are both
// note delays, with 3 and 1 as the delay. Such a cell must leave even the instrument and volume
// unset at the row itself.
TEST_F(Rows, NoteDelayInEitherColumnStartsNothing) {
    for (const Cell c : {Cell{.note = 30, .instrument = 1, .fx1_command = 0x0E, .fx1_param = 0xD3},
                         Cell{.note = 30, .instrument = 1, .fx2_command = 0x0E, .fx2_param = 0xD1}}) {
        // Without a fresh reset, the second case could pass or fail on what the first one left
        // behind.
        use(module);
        cell(c);
        trigger_cell(0);
        EXPECT_EQ(channels.ch_instrument[0], 0);
        EXPECT_EQ(channels.ch_volume[0], 0);
        EXPECT_EQ(channels.ch_start_offset[0], NO_START);
    }
    // Another extended command does not hold the note.
    cell({.note = 30, .instrument = 1, .fx1_command = 0x0E, .fx1_param = 0xC3});
    trigger_cell(0);
    EXPECT_EQ(channels.ch_start_offset[0], 0u);
}

// With four channels a cell takes 6 bytes, a row 24 and a pattern 1536. The pattern data begins at
// 0x1107, so the cell lies at 0x1107 + 3 * 1536 + 10 * 24 + 2 * 6 = 0x2403.
TEST_F(Rows, ScanReadsTheCellAtItsOffsetAndAdvancesTheRow) {
    std::vector<std::uint8_t> m = instruments_module();
    // Channel 2, row 10, pattern 3 of a four-channel module.
    ASSERT_EQ(cell_offset(4, 3, 10, 2), 0x2403u);
    m[0x2403] = 40;
    m[0x2404] = 1;
    use(m);
    state.current_pattern = 3;
    // row_offset counts bytes within the pattern, not rows.
    state.row_offset = 10 * 24;
    row_scan();
    EXPECT_EQ(state.row_offset, 11 * 24);
    EXPECT_EQ(channels.ch_note[2], 40);
    EXPECT_EQ(channels.ch_instrument[2], 1);
    EXPECT_EQ(channels.ch_start_offset[2], 0u);
    // The other cells of the row are empty and must not trigger anything.
    for (unsigned ch : {0u, 1u, 3u}) EXPECT_EQ(channels.ch_start_offset[ch], NO_START) << ch;
}

// Column 1 is dispatched before column 2, so when both set the volume, 0x10 is replaced by 0x20.
// Command 0 counts as arpeggio only with a parameter other than 0; with 0 the column is empty.
TEST_F(Rows, ColumnsAreReadFromTheirBytesAndDispatchedInOrder) {
    struct Case {
        const char* what;
        Cell cell;
        TickRoutine fx1, fx2;
        std::uint8_t volume;
    };
    const Case cases[] = {
        {"empty columns", {.note = 30, .instrument = 1}, TickRoutine::TICK_NONE, TickRoutine::TICK_NONE, 200},
        {"arpeggio in column 1",
         {.note = 30, .instrument = 1, .fx1_command = 0, .fx1_param = 0x37},
         TickRoutine::TICK_ARPEGGIO,
         TickRoutine::TICK_NONE,
         200},
        {"arpeggio in column 2",
         {.note = 30, .instrument = 1, .fx2_command = 0, .fx2_param = 0x47},
         TickRoutine::TICK_NONE,
         TickRoutine::TICK_ARPEGGIO,
         200},
        {"column 2's volume stands",
         {.note = 30, .instrument = 1, .fx1_command = 0x0C, .fx1_param = 0x10, .fx2_command = 0x0C, .fx2_param = 0x20},
         TickRoutine::TICK_NONE,
         TickRoutine::TICK_NONE,
         0x20},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> m = instruments_module();
        std::uint8_t* b = &m[cell_offset(4, 0, 0, 1)];
        b[pattern_cell::NOTE] = c.cell.note;
        b[pattern_cell::INSTRUMENT] = c.cell.instrument;
        b[pattern_cell::FX1_COMMAND] = c.cell.fx1_command;
        b[pattern_cell::FX1_PARAM] = c.cell.fx1_param;
        b[pattern_cell::FX2_COMMAND] = c.cell.fx2_command;
        b[pattern_cell::FX2_PARAM] = c.cell.fx2_param;
        use(m);
        row_scan();
        EXPECT_EQ(channels.tick_fx1[1], c.fx1) << c.what;
        EXPECT_EQ(channels.tick_fx2[1], c.fx2) << c.what;
        // The two routines are equal only in the cases without an arpeggio, where both are
        // TICK_NONE. An arpeggio in either column sets the pointer to its first entry.
        EXPECT_EQ(channels.ch_arpeggio_ptr[1], c.fx1 == c.fx2 ? NONE8 : 0) << c.what;
        EXPECT_EQ(channels.ch_volume[1], c.volume) << c.what;
        EXPECT_EQ(channels.ch_start_offset[1], 0u) << c.what;  // the note started before the effects
    }
}

// Runs the same checks with a plain tone portamento in column 1 and with the combined volume slide
// in column 2, since either one must stop the note from restarting.
TEST_F(Rows, TonePortamentoSetsOnlyTheTarget) {
    for (const Cell c : {Cell{.note = 40, .instrument = 1, .fx1_command = TONE_PORTA, .fx1_param = 4},
                         Cell{.note = 40, .instrument = 1, .fx2_command = TONE_PORTA_VOLUME_SLIDE, .fx2_param = 1}}) {
        std::vector<std::uint8_t> m = instruments_module();
        std::uint8_t* b = &m[cell_offset(4, 0, 1, 0)];
        b[0] = c.note;
        b[1] = c.instrument;
        // In the image, column 2's command comes before column 1's, while the parameters follow in
        // column order.
        b[2] = c.fx2_command;
        b[3] = c.fx1_command;
        b[4] = c.fx1_param;
        b[5] = c.fx2_param;
        use(m);
        // Note 30 with instrument 2 is the voice already sounding. Clearing its start offset and
        // setting volume 3 makes a restart or a volume reset by the next row visible.
        cell({.note = 30, .instrument = 2});
        trigger_cell(0);
        channels.ch_start_offset[0] = NO_START;
        channels.ch_volume[0] = 3;
        state.row_offset = 24;
        row_scan();
        EXPECT_EQ(channels.ch_start_offset[0], NO_START);  // no restart
        EXPECT_EQ(channels.ch_prev_period[0], PeriodTable[30]);
        EXPECT_EQ(channels.ch_note[0], 40);
        // The command dispatched after the note step puts the period back and aims at the note.
        EXPECT_EQ(channels.ch_porta_target[0], PeriodTable[40]);
        EXPECT_EQ(channels.ch_period[0], PeriodTable[30]);
        // The pitch is recomputed from the restored period, so it is compared with period_to_pitch
        // and not with PitchTable.
        EXPECT_EQ(channels.ch_pitch[0], period_to_pitch(PeriodTable[30]));
        EXPECT_EQ(channels.ch_volume[0], 200);       // instrument 1's volume
        EXPECT_EQ(channels.ch_data_start[0], 100u);  // but not its sample
    }
}

// The note byte stays 0, so there is no new target to aim at. The instrument still resets the
// volume, here from 100 to 200.
TEST_F(Rows, TonePortamentoWithInstrumentAndNoNoteKeepsTheNote) {
    std::vector<std::uint8_t> m = instruments_module();
    std::uint8_t* b = &m[cell_offset(4, 0, 1, 0)];
    b[1] = 1;
    b[3] = TONE_PORTA;
    use(m);
    cell({.note = 30, .instrument = 2});
    trigger_cell(0);
    state.row_offset = 24;
    row_scan();
    EXPECT_EQ(channels.ch_note[0], 30);
    EXPECT_EQ(channels.ch_period[0], PeriodTable[30]);
    EXPECT_EQ(channels.ch_volume[0], 200);
}

// At the start of a row, type 4 drops a running tone portamento, while types 2 and 3 keep it. The
// exception covers that routine alone: for type 3, vibrato and the combined volume slide are
// cleared.
TEST_F(Rows, RowStartClearsTickRoutinesByModuleType) {
    struct Case {
        std::uint8_t type;
        TickRoutine before;
        TickRoutine after;
    };
    const Case cases[] = {
        {4, TickRoutine::TICK_TONE_PORTA, TickRoutine::TICK_NONE},
        {3, TickRoutine::TICK_TONE_PORTA, TickRoutine::TICK_TONE_PORTA},  // slides on over the rows
        {2, TickRoutine::TICK_TONE_PORTA, TickRoutine::TICK_TONE_PORTA},
        {3, TickRoutine::TICK_TONE_PORTA_VOLUME_SLIDE, TickRoutine::TICK_NONE},
        {3, TickRoutine::TICK_VIBRATO, TickRoutine::TICK_NONE},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> m = instruments_module(c.type);
        use(m);
        // Both columns of every slot get the old routine. The row's cells are empty, so what
        // remains after the scan is due to the clearing step and not to a command.
        for (unsigned ch = 0; ch < CHANNEL_SLOTS; ++ch) channels.tick_fx1[ch] = channels.tick_fx2[ch] = c.before;
        row_scan();
        for (unsigned ch = 0; ch < CHANNEL_SLOTS; ++ch) {  // every slot, used or not
            EXPECT_EQ(channels.tick_fx1[ch], c.after) << "type " << int(c.type) << " channel " << ch;
            EXPECT_EQ(channels.tick_fx2[ch], c.after) << "type " << int(c.type) << " channel " << ch;
        }
    }
}

// Effects that swing the pitch must not leave it displaced when a row begins. Arpeggio settles on
// the third entry of its table, 333, whichever entry was current. Vibrato puts the period back to
// its base and clears the base to 0.
TEST_F(Rows, RowStartEndsArpeggioAndVibrato) {
    channels.ch_arpeggio[1] = {111, 222, 333};
    channels.ch_arpeggio_ptr[1] = 1;
    channels.ch_pitch[1] = 222;
    channels.ch_vibrato_base[2] = 428;
    channels.ch_period[2] = 431;
    // A wrong pitch on purpose: it has to be recomputed from period 428, as 5433888 / 428 = 12696.
    channels.ch_pitch[2] = 1;
    state.arpeggio_phase = 1;
    row_scan();
    EXPECT_EQ(state.arpeggio_phase, 3);
    EXPECT_EQ(channels.ch_arpeggio_ptr[1], NONE8);
    EXPECT_EQ(channels.ch_pitch[1], 333u);
    EXPECT_EQ(channels.ch_vibrato_base[2], 0);
    EXPECT_EQ(channels.ch_period[2], 428);  // the base, not the last swung value
    EXPECT_EQ(channels.ch_pitch[2], 12'696u);
}

}  // namespace
