// A small module that uses every effect command once, one command a row on channel 0, for
// listening and for tick-by-tick channel traces. Rows are told in the comments as pattern.row.
#pragma once

#include <cstdint>
#include <vector>

#include "player/module_builder.h"

namespace effects_demo {

// Builds a complete module in memory from two looped square-wave samples and four patterns,
// filling only channel 0. Later rows lean on what earlier ones leave behind: the sounding note,
// its volume and period, effect memory, speed and tempo. Moving or removing a row can therefore
// change what the rows after it do, and shifts a tick-by-tick trace.
inline constexpr std::uint8_t DEMO_TYPE = 4;

inline std::vector<std::uint8_t> demo_module() {
    using test::Cell;
    std::vector<std::uint8_t> wave(2000);
    // Each period is 32 bytes, 16 at 0x40 and 16 at 0xC0, which are +64 and -64 as signed samples.
    // The loop end of 1984 is 62 whole periods, so the wave repeats without a jump.
    for (unsigned i = 0; i < wave.size(); ++i) wave[i] = static_cast<std::uint8_t>((i % 32) < 16 ? 0x40 : 0xC0);
    test::ModuleBuilder b(DEMO_TYPE, 4, 4);
    b.orders({0, 1, 2, 3})
        .pans({3, 12, 12, 3})
        .sample(0, {.data_start = 0,
                    .bytes = wave,
                    .default_volume = 200,
                    .voice_mode = 0x08,
                    .loop_start = 0,
                    .loop_end = 1984})
        .sample(1, {.data_start = 4096,
                    .bytes = wave,
                    .default_volume = 100,
                    .voice_mode = 0x08,
                    .loop_start = 0,
                    .loop_end = 1984});
    const auto row = [&b](unsigned pattern, unsigned r, Cell c) { b.cell(pattern, r, 0, c); };
    row(0, 0, {.note = 25, .instrument = 1, .fx2_command = 0x0C, .fx2_param = 0x80});   // volume 128
    // The high nibble slides up and the low one down, in steps of 4 on this volume scale: 0x20
    // gives 2 * 4 = +8, 0x03 gives 3 * 4 = -12.
    row(0, 1, {.fx2_command = 0x0A, .fx2_param = 0x20});                                // slide +8
    row(0, 2, {.fx2_command = 0x0A, .fx2_param = 0x03});                                // slide -12
    row(0, 3, {.fx2_command = 0x01, .fx2_param = 0x04});                                // period -4
    row(0, 4, {.fx2_command = 0x02, .fx2_param = 0x04});                                // period +4
    // With command 3 the note is a target to glide to. Note 37 lies 12 semitones above note 25, so
    // its period is half as long.
    row(0, 5, {.note = 37, .fx2_command = 0x03, .fx2_param = 0x30});                    // to 214 by 48
    row(0, 6, {.fx2_command = 0x03, .fx2_param = 0x00});                                // step from memory
    row(0, 7, {.note = 25, .fx2_command = 0x05, .fx2_param = 0x02});                    // back, volume -8
    row(0, 8, {.fx2_command = 0x04, .fx2_param = 0x48});                                // vibrato
    row(0, 9, {.fx2_command = 0x06, .fx2_param = 0x30});                                // and volume +12
    row(0, 10, {.fx2_command = 0x07, .fx2_param = 0x48});                               // tremolo
    row(0, 11, {.note = 20, .fx2_command = 0x00, .fx2_param = 0x37});                   // arpeggio
    // The offset counts 256-byte units: 4 * 256 = 1024, inside the loop and on a period boundary.
    row(0, 12, {.note = 25, .instrument = 1, .fx2_command = 0x09, .fx2_param = 0x04});  // offset 1024
    // Command 0x0E holds a subcommand in the high nibble and its value in the low one. Here volume
    // and period each get a single fine step down; the next row steps both up.
    row(0, 13, {.fx1_command = 0x0E, .fx1_param = 0xB4, .fx2_command = 0x0E, .fx2_param = 0x12});
    row(0, 14, {.fx1_command = 0x0E, .fx1_param = 0xA2, .fx2_command = 0x0E, .fx2_param = 0x22});
    row(0, 15, {.fx1_command = 0x0E, .fx1_param = 0x41, .fx2_command = 0x04, .fx2_param = 0x28});  // ramp
    row(0, 16, {.note = 25, .fx2_command = 0x0E, .fx2_param = 0x52});                              // C4 rate 512
    row(0, 17, {.fx1_command = 0x0E, .fx1_param = 0x72, .fx2_command = 0x07, .fx2_param = 0x14});  // square
    row(0, 18,
        {.note = 30,
         .instrument = 1,
         .fx1_command = 0x0C,
         .fx1_param = 0x40,
         .fx2_command = 0x0E,
         .fx2_param = 0x93});                                                                      // restart at tick 3
    row(0, 19, {.fx2_command = 0x11, .fx2_param = 0x02});                                          // restart at tick 2
    row(0, 20, {.fx2_command = 0x0E, .fx2_param = 0xC3});                                          // cut at tick 3
    // The cut in the row before silenced the channel, so a new note is needed. Instrument numbers
    // start at 1, so 2 selects sample 1.
    row(0, 21, {.note = 32, .instrument = 2, .fx2_command = 0x0E, .fx2_param = 0xD2});             // delay to tick 2
    row(0, 22, {.fx2_command = 0x10, .fx2_param = 0x0F});                                          // pan right
    row(0, 23, {.fx1_command = 0x0E, .fx1_param = 0xE1, .fx2_command = 0x0A, .fx2_param = 0x02});  // held
    // Parameters below 0x20 set the ticks per row, larger ones the tempo.
    row(0, 24, {.fx2_command = 0x0F, .fx2_param = 0x03});                                          // speed 3
    row(0, 25, {.fx2_command = 0x0F, .fx2_param = 0x96});                                          // tempo 150
    // 0x60 marks the loop start and 0x61 in the next row jumps back once. Speed also returns to 6
    // here.
    row(0, 26, {.fx1_command = 0x0E, .fx1_param = 0x60, .fx2_command = 0x0F, .fx2_param = 0x06});
    row(0, 27, {.fx1_command = 0x0E, .fx1_param = 0x61});                                         // 26..27 twice
    row(0, 28, {.fx2_command = 0x0D, .fx2_param = 0x05});                                         // to 1.5
    row(1, 5, {.fx2_command = 0x0B, .fx2_param = 0x02});                                          // to 3.0
    row(2, 0, {.note = 1, .instrument = 1});                                                      // skipped
    row(3, 0, {.fx2_command = 0x0F, .fx2_param = 0x20});                                          // tempo 32
    row(3, 1, {.fx2_command = 0x0F, .fx2_param = 0x7D});                                          // tempo 125
    row(3, 2, {.fx1_command = 0x08, .fx1_param = 0x11, .fx2_command = 0x12, .fx2_param = 0x34});  // unused
    return b.build();
}

}  // namespace effects_demo
