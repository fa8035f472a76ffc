// Tick-time effects: the routines one at a time, then whole rows played tick by tick through the
// timer interrupt, with the row end carrying out breaks, jumps, loops and delays.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "machine/internal.h"
#include "player/effects.h"
#include "player/module_builder.h"
#include "player/pitch.h"
#include "player/player.h"

namespace {

using namespace player;
using test::Cell;
using TR = TickRoutine;

constexpr std::uint8_t VOLUME_A = 200;  // instrument 1
constexpr std::uint8_t VOLUME_B = 100;  // instrument 2

test::ModuleBuilder song(std::uint8_t type = 4, unsigned patterns = 1) {
    std::vector<std::uint8_t> orders;
    for (unsigned p = 0; p < patterns; ++p) orders.push_back(static_cast<std::uint8_t>(p));
    return std::move(
        test::ModuleBuilder(type, 4, patterns)
            .orders(orders)
            .sample(0, {.data_start = 0, .bytes = std::vector<std::uint8_t>(3000, 1), .default_volume = VOLUME_A})
            .sample(1, {.data_start = 4000, .bytes = std::vector<std::uint8_t>(3000, 2), .default_volume = VOLUME_B}));
}

// ---- The waveforms --------------------------------------------------------------------------

TEST(Waveforms, SineRampAndSquare) {
    const int sine_half[32] = {0, 1, 2, 2, 3, 4, 4, 5, 6, 6, 7, 7, 7, 8, 8, 8,
                               8, 8, 8, 8, 7, 7, 7, 6, 6, 5, 4, 4, 3, 2, 2, 1};
    std::vector<int> ramp = {0, 0};
    for (int v = 1; v <= 7; ++v) ramp.insert(ramp.end(), 4, v);
    for (int v = -8; v <= -1; ++v) ramp.insert(ramp.end(), 4, v);
    ramp.insert(ramp.end(), 2, 0);
    ASSERT_EQ(ramp.size(), 64u);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(Waveforms[i], i < 32 ? sine_half[i] : -sine_half[i - 32]) << i;
        EXPECT_EQ(Waveforms[i], std::lround(8 * std::sin(2 * M_PI * i / 64))) << i;
        EXPECT_EQ(Waveforms[64 + i], ramp[i]) << i;
        EXPECT_EQ(Waveforms[128 + i], i < 32 ? 8 : -8) << i;
    }
}

// ---- One routine at a time ------------------------------------------------------------------

class Routines : public ::testing::Test {
protected:
    std::vector<std::uint8_t> module = song().build();
    void SetUp() override {
        restore_load_values();
        state.module_image = module.data();
        state.channel_count = 4;
        build_pitch_table(PITCH_DIVISOR);
    }
    void TearDown() override { restore_load_values(); }
};

TEST_F(Routines, PeriodSlides) {
    struct Case {
        const char* what;
        TR routine;
        std::uint16_t period, target;
        std::uint8_t step;
        std::uint16_t expected;
        std::uint8_t step_after;  // ch_toneporta_speed
    };
    const Case cases[] = {
        {"up", TR::TICK_PORTA_UP, 428, 0, 4, 424, 0},
        {"down", TR::TICK_PORTA_DOWN, 428, 0, 4, 432, 0},
        {"up to 0 keeps the pitch", TR::TICK_PORTA_UP, 5, 0, 5, 0, 0},
        {"up wraps", TR::TICK_PORTA_UP, 5, 0, 6, 0xFFFF, 0},
        {"down wraps to 0", TR::TICK_PORTA_DOWN, 0xFFFF, 0, 1, 0, 0},
        {"step 0 takes the pitch from the period", TR::TICK_PORTA_UP, 1010, 0, 0, 1010, 0},
        {"tone up", TR::TICK_TONE_PORTA, 300, 428, 64, 364, 64},
        {"tone up arrives", TR::TICK_TONE_PORTA, 400, 428, 64, 428, 0},
        {"tone up lands exactly", TR::TICK_TONE_PORTA, 364, 428, 64, 428, 0},
        {"tone down", TR::TICK_TONE_PORTA, 428, 214, 64, 364, 64},
        {"tone down lands exactly: arrival comes a tick later", TR::TICK_TONE_PORTA, 278, 214, 64, 214, 64},
        {"tone at the target with a step", TR::TICK_TONE_PORTA, 214, 214, 64, 214, 0},
        {"tone at the target, step 0", TR::TICK_TONE_PORTA, 214, 214, 0, 214, 0},
        {"tone down below 0", TR::TICK_TONE_PORTA, 10, 5, 20, 5, 0},
        {"tone to target 0 keeps the pitch", TR::TICK_TONE_PORTA, 5, 0, 10, 0, 0},
    };
    for (const auto& c : cases) {
        channels.ch_period[0] = c.period;
        channels.ch_porta_target[0] = c.target;
        channels.ch_porta_up[0] = channels.ch_porta_down[0] = channels.ch_toneporta_speed[0] = c.step;
        channels.ch_toneporta_memory[0] = 77;
        channels.ch_pitch[0] = 999;
        run_tick_routine(0, c.routine);
        EXPECT_EQ(channels.ch_period[0], c.expected) << c.what;
        EXPECT_EQ(channels.ch_pitch[0], c.expected == 0 ? 999u : period_to_pitch(c.expected)) << c.what;
        if (c.routine == TR::TICK_TONE_PORTA) {
            EXPECT_EQ(channels.ch_toneporta_speed[0], c.step_after) << c.what;
            EXPECT_EQ(channels.ch_toneporta_memory[0], 77) << c.what;
        }
    }
    // The note-10 case: a step of 0 moves the pitch off the PitchTable value at once.
    EXPECT_EQ(period_to_pitch(1010), 5380u);
}

TEST_F(Routines, VolumeSlideStopsAtTheLimits) {
    struct Case {
        std::uint8_t volume;
        std::int8_t slide;
        std::uint8_t expected;
        std::int8_t slide_after;
    };
    const Case cases[] = {
        {100, 12, 112, 12}, {100, -20, 80, -20}, {243, 12, 255, 12}, {250, 12, 255, 0},
        {20, -20, 0, -20},  {10, -20, 0, 0},     {100, 0, 100, 0},
    };
    for (const auto& c : cases) {
        channels.ch_volume[1] = c.volume;
        channels.ch_base_volume[1] = 42;
        channels.ch_volslide[1] = c.slide;
        run_tick_routine(1, TR::TICK_VOLUME_SLIDE);
        EXPECT_EQ(channels.ch_volume[1], c.expected) << int(c.volume) << " " << int(c.slide);
        EXPECT_EQ(channels.ch_volslide[1], c.slide_after) << int(c.volume) << " " << int(c.slide);
        EXPECT_EQ(channels.ch_base_volume[1], 42);
    }
}

TEST_F(Routines, TremoloSwingsWithinTheVolumeRange) {
    struct Case {
        std::uint8_t base;
        std::uint16_t pos, end;
        std::uint8_t speed, depth, expected;
        std::uint16_t pos_after;
    };
    const Case cases[] = {
        {250, 128, 192, 0, 5, 255, 128},  // square +8 * 5 / 2 = +20, clamped
        {10, 160, 192, 0, 5, 0, 160},     // -20, clamped
        {100, 48, 64, 4, 15, 40, 52},     // sine -8 * 15 / 2 = -60
        {100, 16, 64, 4, 15, 160, 20},    // +60
        {100, 63, 64, 1, 3, 98, 0},       // -1 * 3 / 2 rounds down to -2; the position wraps
        {100, 190, 192, 3, 1, 96, 129},
    };
    for (const auto& c : cases) {
        channels.ch_tremolo_base[2] = c.base;
        channels.ch_base_volume[2] = 7;
        channels.ch_tremolo_pos[2] = c.pos;
        channels.ch_tremolo_end[2] = c.end;
        channels.ch_tremolo_speed[2] = c.speed;
        channels.ch_tremolo_depth[2] = c.depth;
        run_tick_routine(2, TR::TICK_TREMOLO);
        EXPECT_EQ(channels.ch_volume[2], c.expected) << int(c.base) << " at " << c.pos;
        EXPECT_EQ(channels.ch_tremolo_pos[2], c.pos_after) << int(c.base) << " at " << c.pos;
        EXPECT_EQ(channels.ch_base_volume[2], 7);
    }
}

TEST_F(Routines, VibratoAroundItsBase) {
    struct Case {
        const char* what;
        std::uint16_t base, pos;
        std::uint8_t speed, depth;
        std::uint16_t period, pos_after;  // period: what is left in ch_period
    };
    const Case cases[] = {
        {"sine peak", 428, 16, 2, 15, 443, 18},
        {"sine trough", 428, 48, 2, 15, 413, 50},
        {"rounds down", 428, 63, 1, 1, 427, 0},
        {"speed 0 stays on its entry", 428, 130, 0, 8, 436, 130},
        {"wraps back by 64, not to the start", 428, 125, 4, 8, 427, 65},
        {"base 0 applies nothing but moves on", 0, 16, 3, 15, 333, 19},
        {"swing below a tiny base wraps", 3, 48, 1, 8, 0xFFFB, 49},
        {"swing to 0 keeps the pitch", 8, 48, 1, 8, 0, 49},
    };
    for (const auto& c : cases) {
        channels.ch_vibrato_base[0] = c.base;
        channels.ch_period[0] = 333;
        channels.ch_pitch[0] = 999;
        channels.ch_vibrato_pos[0] = c.pos;
        channels.ch_vibrato_end[0] = static_cast<std::uint16_t>(c.pos < 64 ? 64 : c.pos < 128 ? 128 : 192);
        channels.ch_vibrato_speed[0] = c.speed;
        channels.ch_vibrato_depth[0] = c.depth;
        run_tick_routine(0, TR::TICK_VIBRATO);
        EXPECT_EQ(channels.ch_period[0], c.period) << c.what;
        EXPECT_EQ(channels.ch_pitch[0], c.period == 0 || c.base == 0 ? 999u : period_to_pitch(c.period)) << c.what;
        EXPECT_EQ(channels.ch_vibrato_pos[0], c.pos_after) << c.what;
    }
}

TEST_F(Routines, RetriggerResetTakesTheVolumeOfTheChannelsInstrument) {
    // Instrument n is header n - 1 in 8 bits: a channel that never had one reads header 255.
    const std::vector<std::uint8_t> m =
        song().sample(255, {.data_start = 8000, .bytes = std::vector<std::uint8_t>(100, 3), .default_volume = 77}).build();
    state.module_image = m.data();
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0, 77}, {1, VOLUME_A}, {2, VOLUME_B}};
    for (const auto& [instrument, volume] : cases) {
        state.speed = 6;
        state.tick_countdown = 4;  // t = 2
        channels.ch_retrig_tick[0] = 2;
        channels.ch_instrument[0] = instrument;
        channels.ch_note[0] = 30;
        channels.ch_volume[0] = 5;
        channels.ch_base_volume[0] = 6;
        channels.ch_period[0] = 1234;
        channels.ch_start_offset[0] = NO_START;
        run_tick_routine(0, TR::TICK_RETRIGGER_RESET);
        EXPECT_EQ(channels.ch_volume[0], volume) << int(instrument);
        EXPECT_EQ(channels.ch_base_volume[0], 6);
        EXPECT_EQ(channels.ch_period[0], 1234);
        EXPECT_EQ(channels.ch_start_offset[0], 0u);
        EXPECT_EQ(channels.ch_pitch[0], pitch.PitchTable[30]);
    }
    state.module_image = module.data();
}

TEST_F(Routines, AnOutOfRangeSlotDoesNothing) {
    channels.ch_volume[0] = 9;
    run_tick_routine(0, static_cast<TR>(TICK_ROUTINE_COUNT));
    EXPECT_EQ(channels.ch_volume[0], 9);
    EXPECT_STREQ(tick_routine_name(TR::TICK_TONE_PORTA_VOLUME_SLIDE), "TICK_TONE_PORTA_VOLUME_SLIDE");
    EXPECT_STREQ(tick_routine_name(TR::TICK_NOTE_DELAY), "TICK_NOTE_DELAY");
}

// ---- Whole rows, tick by tick ---------------------------------------------------------------

class Playing : public ::testing::Test {
protected:
    std::vector<std::uint8_t> module;
    void TearDown() override { restore_load_values(); }

    void play(std::vector<std::uint8_t> m) {
        module = std::move(m);
        machine::reset();
        restore_load_values();
        state.module_image = module.data();
        player_start();
        // The test ticks by hand; the machine's own timer interrupts stay out.
        platform::port_out8(0x21, static_cast<std::uint8_t>(machine::pic_mask() | 1));
    }
    void tick() {
        state.irq_count = static_cast<std::uint16_t>(state.irqs_per_tick - 1);
        state.bios_chain_count = 100;
        timer_interrupt();
    }
    // Ticks up to and including the next row tick.
    void row() {
        while (state.tick_countdown != 1) tick();
        tick();
    }
    // The row the scan reads next.
    unsigned next_row() const { return state.row_offset / (6u * state.channel_count); }
};

TEST_F(Playing, ArpeggioStepsWithThePhase) {
    play(song().cell(0, 0, 0, {.note = 20, .instrument = 1, .fx2_command = 0x00, .fx2_param = 0x37}).build());
    row();
    EXPECT_EQ(channels.ch_pitch[0], pitch.PitchTable[20]);
    for (const int note : {23, 27, 20, 23, 27}) {
        tick();
        EXPECT_EQ(channels.ch_pitch[0], pitch.PitchTable[note]);
    }
    row();
    EXPECT_EQ(channels.ch_pitch[0], pitch.PitchTable[20]);
    EXPECT_EQ(channels.ch_arpeggio_ptr[0], NONE8);
}

TEST_F(Playing, ArpeggioInBothColumnsStaysOnItsThreeEntries) {
    play(song()
             .cell(0, 0, 0,
                   {.note = 20,
                    .instrument = 1,
                    .fx1_command = 0x00,
                    .fx1_param = 0x37,
                    .fx2_command = 0x00,
                    .fx2_param = 0x37})
             .build());
    row();
    // Two steps a tick, the cursor kept modulo 3; column 2's pitch is the one that stands.
    for (const int note : {27, 23, 20, 27, 23}) {
        tick();
        EXPECT_EQ(channels.ch_pitch[0], pitch.PitchTable[note]);
        EXPECT_LE(channels.ch_arpeggio_ptr[0], 2);
    }
}

TEST_F(Playing, VolumeSlideStopsForTheRowAndTheNextRowSlidesAnew) {
    play(song()
             .cell(0, 0, 0, {.note = 30, .instrument = 1, .fx2_command = 0x0A, .fx2_param = 0x50})
             .cell(0, 1, 0, {.fx2_command = 0x0A, .fx2_param = 0x05})
             .build());
    row();
    for (const int volume : {220, 240, 255, 255, 255}) {
        tick();
        EXPECT_EQ(channels.ch_volume[0], volume);
    }
    EXPECT_EQ(channels.ch_volslide[0], 0);
    row();
    for (const int volume : {235, 215, 195, 175, 155}) {
        tick();
        EXPECT_EQ(channels.ch_volume[0], volume);
    }
    EXPECT_EQ(channels.ch_base_volume[0], VOLUME_A);
}

TEST_F(Playing, DoubleVolumeSlideRunsTwiceWithColumnTwosStep) {
    play(song()
             .cell(0, 0, 0,
                   {.note = 30,
                    .instrument = 1,
                    .fx1_command = 0x0A,
                    .fx1_param = 0x10,
                    .fx2_command = 0x0A,
                    .fx2_param = 0x02})
             .build());
    row();
    tick();
    EXPECT_EQ(channels.ch_volume[0], VOLUME_A - 16);
    tick();
    EXPECT_EQ(channels.ch_volume[0], VOLUME_A - 32);
}

TEST_F(Playing, TonePortamentoArrivesStaysAndRemembersItsStep) {
    play(song()
             .cell(0, 0, 0, {.note = 25, .instrument = 1})
             .cell(0, 1, 0, {.note = 37, .fx2_command = 0x03, .fx2_param = 0x40})
             .cell(0, 2, 0, {.note = 25, .fx2_command = 0x03, .fx2_param = 0x00})
             .build());
    row();
    row();
    EXPECT_EQ(channels.ch_period[0], 428);
    for (const int period : {364, 300, 236, 214, 214}) {
        tick();
        EXPECT_EQ(channels.ch_period[0], period);
    }
    EXPECT_EQ(channels.ch_toneporta_speed[0], 0);
    EXPECT_EQ(channels.ch_start_offset[0], NO_START);  // never restarted
    row();
    for (const int period : {278, 342, 406, 428, 428}) {
        tick();
        EXPECT_EQ(channels.ch_period[0], period);
        EXPECT_EQ(channels.ch_pitch[0], period_to_pitch(static_cast<std::uint16_t>(period)));
    }
}

TEST_F(Playing, TonePortamentoOutlivesItsRowExceptInTypeFour) {
    struct Case {
        std::uint8_t type, command;
        std::vector<int> next_row;  // periods on the effect ticks of the row after the slide
    };
    const Case cases[] = {
        {3, 0x03, {236, 214, 214, 214, 214}},
        {2, 0x03, {236, 214, 214, 214, 214}},
        {4, 0x03, {268, 268, 268, 268, 268}},
        {3, 0x05, {268, 268, 268, 268, 268}},  // the slide with a volume slide is not kept
    };
    for (const auto& c : cases) {
        play(song(c.type)
                 .cell(0, 0, 0, {.note = 25, .instrument = 1})
                 .cell(0, 1, 0, {.note = 37, .fx2_command = c.command, .fx2_param = 0x00})
                 .build());
        channels.ch_toneporta_memory[0] = 0x20;  // a step given earlier in the song
        row();
        row();
        for (const int period : {396, 364, 332, 300, 268}) {
            tick();
            EXPECT_EQ(channels.ch_period[0], period) << int(c.type) << " " << int(c.command);
        }
        row();
        for (const int period : c.next_row) {
            tick();
            EXPECT_EQ(channels.ch_period[0], period) << int(c.type) << " " << int(c.command);
        }
    }
}

TEST_F(Playing, VibratoWalksItsWaveformAcrossRows) {
    // Speed 31: 30 effect ticks a row. Depth 8 makes each swing the waveform entry itself.
    // The position runs on over the rows and the note of row 1.
    for (const std::uint8_t waveform : {0, 1, 2}) {
        // Column 1 selects the waveform before column 2 sets the vibrato up.
        play(song()
                 .cell(0, 0, 0,
                       {.note = 25,
                        .instrument = 1,
                        .fx1_command = 0x0E,
                        .fx1_param = static_cast<std::uint8_t>(0x40 | waveform),
                        .fx2_command = 0x04,
                        .fx2_param = 0x18})
                 .cell(0, 0, 1, {.fx1_command = 0x0F, .fx1_param = 0x1F})
                 // A new note does not move the waveform back.
                 .cell(0, 1, 0, {.note = 25, .instrument = 1, .fx2_command = 0x04, .fx2_param = 0x00})
                 .cell(0, 2, 0, {.fx2_command = 0x04, .fx2_param = 0x00})
                 .build());
        unsigned k = 0;
        for (int r = 0; r < 3; ++r) {
            row();
            for (int t = 1; t < 31; ++t, ++k) {
                tick();
                ASSERT_EQ(channels.ch_period[0] - 428, Waveforms[64 * waveform + k % 64])
                    << "waveform " << int(waveform) << " tick " << k;
            }
        }
        row();  // not repeated: back to the base
        EXPECT_EQ(channels.ch_period[0], 428);
        EXPECT_EQ(channels.ch_pitch[0], period_to_pitch(428));
    }
}

TEST_F(Playing, SingleRestarts) {
    struct Case {
        std::uint8_t command, param, volume_after;
        int at;  // the one tick of the row that restarts the note
    };
    const Case cases[] = {
        {0x0E, 0x93, VOLUME_A, 3},  // back to the instrument's default volume
        {0x11, 0x03, 0x40, 3},      // keeps the current volume
        {0x0E, 0x92, VOLUME_A, 2},  // once, not every second tick
        {0x11, 0x02, 0x40, 2},
    };
    for (const auto& c : cases) {
        play(song()
                 .cell(0, 0, 0,
                       {.note = 30,
                        .instrument = 1,
                        .fx1_command = 0x0C,
                        .fx1_param = 0x40,
                        .fx2_command = c.command,
                        .fx2_param = c.param})
                 .build());
        row();
        channels.ch_pitch[0] = 1;  // as if a slide had moved it
        for (int t = 1; t <= 5; ++t) {
            tick();
            EXPECT_EQ(channels.ch_start_offset[0], t == c.at ? 0 : NO_START)
                << std::hex << int(c.command) << " " << int(c.param) << " t " << std::dec << t;
            if (t < c.at) {
                EXPECT_EQ(channels.ch_volume[0], 0x40);
            }
            if (t == c.at) {
                EXPECT_EQ(channels.ch_pitch[0], pitch.PitchTable[30]);
            }
        }
        EXPECT_EQ(channels.ch_volume[0], c.volume_after);
        EXPECT_EQ(channels.ch_base_volume[0], 0x40);
    }
}

TEST_F(Playing, NoteCutKeepsTheBaseVolume) {
    play(song()
             .cell(0, 0, 0, {.note = 30, .instrument = 1, .fx2_command = 0x0E, .fx2_param = 0xC2})
             .cell(0, 1, 0, {.note = 32})
             .build());
    row();
    tick();
    EXPECT_EQ(channels.ch_volume[0], VOLUME_A);
    tick();
    EXPECT_EQ(channels.ch_volume[0], 0);
    EXPECT_EQ(channels.ch_base_volume[0], VOLUME_A);
    row();  // a note without an instrument sounds again
    EXPECT_EQ(channels.ch_volume[0], VOLUME_A);
}

TEST_F(Playing, NoteDelayStartsTheHeldNoteOnItsTick) {
    play(song()
             .cell(0, 0, 0, {.note = 20, .instrument = 1})
             .cell(0, 1, 0, {.note = 30, .instrument = 2, .fx2_command = 0x0E, .fx2_param = 0xD2})
             .build());
    row();
    row();
    tick();
    EXPECT_EQ(channels.ch_note[0], 20);
    EXPECT_EQ(channels.ch_volume[0], VOLUME_A);
    EXPECT_EQ(channels.ch_start_offset[0], NO_START);
    tick();
    EXPECT_EQ(channels.ch_note[0], 30);
    EXPECT_EQ(channels.ch_instrument[0], 2);
    EXPECT_EQ(channels.ch_volume[0], VOLUME_B);
    EXPECT_EQ(channels.ch_data_start[0], 4000u);
    EXPECT_EQ(channels.ch_pitch[0], pitch.PitchTable[30]);
    EXPECT_EQ(channels.ch_period[0], PeriodTable[30]);
    EXPECT_EQ(channels.ch_start_offset[0], 0u);
}

TEST_F(Playing, TimedRoutinesAtZeroOrPastTheRowNeverFire) {
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {
        {0x0E, 0x90}, {0x0E, 0x96}, {0x0E, 0x9F}, {0x11, 0x00}, {0x11, 0x06}, {0x11, 0xFF},
        {0x0E, 0xC0}, {0x0E, 0xC6}, {0x0E, 0xD0}, {0x0E, 0xD6}, {0x0E, 0xDF},
    };
    for (const auto& [command, param] : cases) {
        play(song()
                 .cell(0, 0, 0, {.note = 20, .instrument = 1, .fx1_command = 0x0C, .fx1_param = 0x40})
                 .cell(0, 1, 0, {.note = 30, .instrument = 2, .fx2_command = command, .fx2_param = param})
                 .build());
        row();
        tick();
        const bool delay = command == 0x0E && (param >> 4) == 0xD;
        row();
        for (int t = 1; t <= 5; ++t) {
            tick();
            EXPECT_EQ(channels.ch_start_offset[0], NO_START) << std::hex << int(command) << " " << int(param);
            EXPECT_EQ(channels.ch_volume[0], delay ? 0x40 : VOLUME_B) << std::hex << int(command) << " " << int(param);
        }
        row();  // the held note is never played
        EXPECT_EQ(channels.ch_note[0], delay ? 20 : 30);
    }
}

TEST_F(Playing, AtSpeedZeroTheTickNumberRunsOnTo255) {
    // The whole byte of 0x11 is a tick: with the song held, tick 200 of the row comes.
    play(song()
             .cell(0, 0, 0,
                   {.note = 30,
                    .instrument = 1,
                    .fx1_command = 0x0F,
                    .fx1_param = 0x00,
                    .fx2_command = 0x11,
                    .fx2_param = 200})
             .build());
    row();
    std::vector<int> restarts;
    for (int t = 1; t <= 255; ++t) {
        tick();
        if (channels.ch_start_offset[0] == 0) restarts.push_back(t);
    }
    EXPECT_EQ(restarts, std::vector<int>{200});
    EXPECT_EQ(state.tick_countdown, 1);  // the next tick reads the row again
}

TEST_F(Playing, PatternDelayHoldsTheRowAndItsRoutinesRunOn) {
    play(song()
             .cell(0, 0, 0,
                   {.note = 30,
                    .instrument = 1,
                    .fx1_command = 0x0E,
                    .fx1_param = 0xE2,
                    .fx2_command = 0x0A,
                    .fx2_param = 0x01})
             .cell(0, 0, 1, {.note = 30, .instrument = 1, .fx2_command = 0x11, .fx2_param = 0x03})
             .build());
    int restarts = 0;
    row();
    for (int time = 0; time < 3; ++time) {
        // The third row time has already stepped past the held row, but reads nothing yet.
        EXPECT_EQ(next_row(), time < 2 ? 0u : 1u) << "row time " << time;
        for (int t = 1; t <= 5; ++t) {
            tick();
            if (channels.ch_start_offset[1] == 0) ++restarts;
        }
        row();
    }
    EXPECT_EQ(channels.ch_volume[0], VOLUME_A - 4 * 5 * 3);
    EXPECT_EQ(restarts, 3);     // once in each row time
    EXPECT_EQ(next_row(), 2u);  // the row tick after the delay read row 1
    EXPECT_EQ(channels.tick_fx2[0], TR::TICK_NONE);
}

TEST_F(Playing, PatternLoopPlaysRowsEightToElevenThreeTimes) {
    play(song()
             .cell(0, 8, 2, {.fx2_command = 0x0E, .fx2_param = 0x60})
             .cell(0, 11, 3, {.fx1_command = 0x0E, .fx1_param = 0x62})
             .build());
    std::vector<unsigned> read;
    for (int i = 0; i < 22; ++i) {
        read.push_back(next_row());
        row();
    }
    const std::vector<unsigned> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11, 12, 13};
    EXPECT_EQ(read, expected);
    EXPECT_EQ(state.loop_count, NONE8);
}

TEST_F(Playing, BreaksAndJumpsAtTheRowEnd) {
    struct Case {
        const char* what;
        std::vector<std::pair<unsigned, Cell>> cells;  // channel, cell on row 0 of position 0
        std::uint16_t order_index;
        unsigned row;
    };
    const Case cases[] = {
        {"break 12", {{0, {.fx2_command = 0x0D, .fx2_param = 0x12}}}, 1, 12},
        {"break 0", {{0, {.fx2_command = 0x0D, .fx2_param = 0x00}}}, 1, 0},
        {"break 64 is the next pattern's end", {{0, {.fx2_command = 0x0D, .fx2_param = 0x64}}}, 2, 0},
        {"break 65 goes to row 0", {{0, {.fx2_command = 0x0D, .fx2_param = 0x65}}}, 1, 0},
        {"jump 3", {{0, {.fx2_command = 0x0B, .fx2_param = 0x03}}}, 4, 0},
        {"jump, then break",
         {{0, {.fx2_command = 0x0B, .fx2_param = 0x02}}, {1, {.fx1_command = 0x0D, .fx1_param = 0x05}}},
         3,
         5},
        {"break, then jump",
         {{0, {.fx2_command = 0x0D, .fx2_param = 0x05}}, {1, {.fx1_command = 0x0B, .fx1_param = 0x02}}},
         3,
         0},
    };
    for (const auto& c : cases) {
        test::ModuleBuilder b = song(4, 6);
        for (const auto& [channel, cell] : c.cells) b.cell(0, 0, channel, cell);
        play(b.build());
        row();
        EXPECT_EQ(state.order_index, c.order_index) << c.what;
        EXPECT_EQ(state.current_pattern, c.order_index) << c.what;
        EXPECT_EQ(next_row(), c.row) << c.what;
    }
}

}  // namespace
