/*
 * Builds in memory the named modules that the fuzzer starts from and the replay test runs: two
 * whole songs, small modules made around one command or effect, modules at the format's limits,
 * and classic layouts. Each name becomes a file name in write_seeds, so of two equal names only
 * the later module would survive. The replay test expects each seed to load, to play within its
 * bounds and to be no larger than LARGEST_INPUT.
 */
#include "fuzz/seeds.h"

#include <cstdio>

#include "assets/assets.h"
#include "classic_module/classic_builder.h"
#include "hosts/classic_module/classic_module.h"
#include "player/module_builder.h"
#include "tools/effects_demo/demo_module.h"

namespace fuzz {
namespace {

using test::Cell;

// A square wave of 40 bytes a period, so 600 bytes hold 15 periods; read as signed bytes, its
// levels are +80 and -80.
std::vector<std::uint8_t> wave(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>((i % 40) < 20 ? 0x50 : 0xB0);
    return bytes;
}

// Two patterns on four channels: notes on every channel, the command on channel 0 with a new
// parameter every few rows, in column 1 in pattern 0 and in column 2 in pattern 1.
std::vector<std::uint8_t> command_module(std::uint8_t type, std::uint8_t command, const std::vector<std::uint8_t>& params) {
    // The samples start 2048 bytes apart, so their 600, 300 and 400 bytes do not overlap.
    test::ModuleBuilder b(type, 4, 2);
    b.orders({0, 1, 0})
        .pans({0, 15, 7, 3})
        .sample(0, {.data_start = 0, .bytes = wave(600), .default_volume = 220, .voice_mode = 0x08, .loop_start = 100, .loop_end = 580})
        .sample(1, {.data_start = 2048, .bytes = wave(300), .default_volume = 128})
        .sample(2, {.data_start = 4096, .bytes = wave(400), .default_volume = 64, .voice_mode = 0x18, .loop_start = 0, .loop_end = 400});
    for (unsigned pattern = 0; pattern < 2; ++pattern) {
        for (unsigned row = 0; row < 64; ++row) {
            // Each value holds for four rows and the list then starts over: with three values,
            // rows 12 to 15 have the first again. params must not be empty, as its size is the
            // divisor.
            const std::uint8_t param = params[(row / 4) % params.size()];
            Cell c;
            if (row % 4 == 0) {
                c.note = static_cast<std::uint8_t>(20 + row / 4);
                c.instrument = static_cast<std::uint8_t>(1 + row / 4 % 3);
            }
            if (pattern == 0) {
                c.fx1_command = command;
                c.fx1_param = param;
            } else {
                c.fx2_command = command;
                c.fx2_param = param;
            }
            b.cell(pattern, row, 0, c);
            // Channels 1 to 3 take turns: row 0 goes to channel 1, row 8 to 2, row 16 to 3, row 24
            // to 1 again. Channel 0 is left out, so the command cell just written stays.
            if (row % 8 == 0) b.cell(pattern, row, static_cast<unsigned>(1 + row / 8 % 3), {.note = 40, .instrument = 2});
        }
    }
    return b.build();
}

}  // namespace

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seed_modules() {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;
    // Must stay first: song_classic.mod below is converted from seeds[0].
    seeds.emplace_back("song.mod", std::vector<std::uint8_t>(assets::ModuleImage, assets::ModuleImage + assets::MODULE_IMAGE_SIZE));
    seeds.emplace_back("effects_demo.mod", effects_demo::demo_module());
    // Command 0x0E is absent because the loop over its sub-commands below covers it.
    const struct {
        std::uint8_t command;
        std::vector<std::uint8_t> params;
    } commands[] = {
        {0x00, {0x37, 0x12, 0x0C, 0x47}},  {0x01, {0x04, 0x20, 0xFF}},       {0x02, {0x04, 0x20, 0xFF}},
        {0x03, {0x10, 0x00, 0xFF}},        {0x04, {0x48, 0x00, 0xFF}},       {0x05, {0x02, 0x20, 0x00}},
        {0x06, {0x30, 0x03, 0x00}},        {0x07, {0x48, 0x14, 0xFF}},       {0x08, {0x11}},
        {0x09, {0x01, 0x10, 0xFF}},        {0x0A, {0x20, 0x03, 0xFF}},       {0x0B, {0x01, 0x00, 0x02}},
        {0x0C, {0x80, 0x00, 0xFF}},        {0x0D, {0x05, 0x63, 0x64, 0x99}}, {0x0F, {0x03, 0x00, 0x20, 0x96, 0xFF}},
        {0x10, {0x0F, 0x00, 0x08}},        {0x11, {0x02, 0x00, 0x0F}},       {0x12, {0x34}},
    };
    for (const auto& c : commands) {
        char name[32];
        std::snprintf(name, sizeof name, "command_%02x.mod", c.command);
        seeds.emplace_back(name, command_module(4, c.command, c.params));
    }
    // The extended command: one module per sub-command, y across its range.
    for (unsigned x = 0; x < 16; ++x) {
        std::vector<std::uint8_t> params;
        // The sub-command is the high hex digit and y the low one: x = 13 with y = 3 gives 0xD3.
        for (unsigned y : {0u, 1u, 3u, 15u}) params.push_back(static_cast<std::uint8_t>(x << 4 | y));
        char name[32];
        std::snprintf(name, sizeof name, "command_0e_%x.mod", x);
        seeds.emplace_back(name, command_module(4, 0x0E, params));
    }
    // The variants: types 2 and 3 read rates, speeds and offsets differently.
    seeds.emplace_back("type2_speed.mod", command_module(2, 0x0F, {0x20, 0x03}));
    seeds.emplace_back("type3_porta.mod", command_module(3, 0x03, {0x08, 0x00}));
    for (const std::uint8_t type : {2, 3})
        for (const std::uint8_t command : {0x01, 0x04, 0x09, 0x0B, 0x0D}) {
            char name[32];
            std::snprintf(name, sizeof name, "type%u_command_%02x.mod", type, command);
            seeds.emplace_back(name, command_module(type, command, {0x03, 0x21, 0xFF}));
        }
    // At the format's limits: a sample of 65,535 bytes, the card's whole megabyte in sixteen
    // samples, and the most patterns (255) on the most channels with an order list of 255 entries.
    seeds.emplace_back("longest_sample.mod", test::ModuleBuilder(4, 4, 1)
                                                 .sample(0, {.data_start = 0, .bytes = wave(0xFFFF), .voice_mode = 0x08,
                                                             .loop_start = 1, .loop_end = 0xFFFF})
                                                 .cell(0, 0, 0, {.note = 30, .instrument = 1})
                                                 .build());
    {
        test::ModuleBuilder full(4, 32, 255);
        std::vector<std::uint8_t> orders;
        // 7 and 255 share no factor, so the 255 entries name each pattern exactly once, out of
        // order: 0, 7, 14 and so on to 252 at entry 36, then 4.
        for (unsigned entry = 0; entry < 255; ++entry) orders.push_back(static_cast<std::uint8_t>(entry * 7 % 255));
        full.orders(orders);
        // The samples start 65,536 bytes apart and are one byte shorter than that, so none overlap
        // and the last ends one byte short of 1 MB.
        for (unsigned k = 0; k < 16; ++k) full.sample(k, {.data_start = k * 0x10000, .bytes = wave(0xFFFF)});
        // One note per pattern, moving through rows, channels and instruments: pattern 100 has
        // note 30 with instrument 5 on row 36, channel 4.
        for (unsigned p = 0; p < 255; ++p)
            full.cell(p, p % 64, p % 32, {.note = static_cast<std::uint8_t>(10 + p % 40), .instrument = static_cast<std::uint8_t>(1 + p % 16)});
        seeds.emplace_back("largest.mod", full.build());
    }
    // One channel and 32 channels: the smallest and the largest row.
    seeds.emplace_back("one_channel.mod", test::ModuleBuilder(4, 1, 1)
                                              .sample(0, {.bytes = wave(100)})
                                              .cell(0, 0, 0, {.note = 30, .instrument = 1})
                                              .cell(0, 10, 0, {.fx2_command = 0x0D, .fx2_param = 0x10})
                                              .build());
    test::ModuleBuilder wide(4, 32, 1);
    wide.sample(0, {.bytes = wave(100)});
    for (unsigned ch = 0; ch < 32; ++ch) wide.cell(0, ch, ch, {.note = static_cast<std::uint8_t>(10 + ch), .instrument = 1});
    seeds.emplace_back("32_channels.mod", wide.build());

    // Classic modules, converted before they are checked and played: the song as the converter
    // writes it, every classic effect on a tagged four- and eight-channel module, and the
    // untagged 15-sample layout.
    seeds.emplace_back("song_classic.mod", classic_module::to_classic(seeds[0].second.data(), seeds[0].second.size(), "song").module);
    for (const auto& [tag, channels] : {std::pair{"M.K.", 4u}, std::pair{"8CHN", 8u}, std::pair{"M!K!", 4u}, std::pair{"FLT4", 4u},
                                        std::pair{"1CHN", 1u}, std::pair{"12CH", 12u}, std::pair{"32CH", 32u}}) {
        test::ClassicBuilder c(tag, channels);
        c.orders({0, 1, 0})
            .sample(1, {.bytes = wave(800), .finetune = -3, .volume = 48, .loop_start = 200, .loop_length = 400})
            .sample(2, {.bytes = wave(300), .finetune = 5, .volume = 64});
        // Effect n sits on row 4n and the second note two rows later, so the last is on row 62.
        // With one channel both notes fall on channel 0, and the two rows keep them apart.
        for (unsigned effect = 0; effect < 16; ++effect) {
            for (unsigned pattern = 0; pattern < 2; ++pattern) {
                const unsigned row = effect * 4;
                // Pattern 1 gives effect 14 the parameter 16 * 14 + 2 = 0xE2 and the others 0xA4.
                const unsigned param = pattern == 0 ? 0x13 : (effect == 0x0E ? 0x10 * effect + 2 : 0xA4);
                c.cell(pattern, row, 0, {.period = 428, .instrument = 1 + effect % 2, .effect = effect, .param = param});
                c.cell(pattern, row + 2, channels - 1, {.period = 214, .instrument = 2});
            }
        }
        std::string name = std::string("classic_") + tag + ".mod";
        // Turns '!' into 'x' and dots into underscores. The address test spares the dot that
        // begins ".mod", four characters from the end: M.K. gives classic_M_K_.mod and M!K! gives
        // classic_MxKx.mod.
        for (char& ch : name) ch = ch == '.' && &ch != &name[name.size() - 4] ? '_' : ch == '!' ? 'x' : ch;
        seeds.emplace_back(name, c.build());
    }
    for (unsigned x = 0; x < 16; ++x) {
        test::ClassicBuilder c;
        c.sample(1, {.bytes = wave(400)});
        // x is the high digit and this counter the low one, so the sixteen modules together use
        // each parameter from 0x00 to 0xFF once. With x = 12, counter 5 puts 0xC5 on row 20,
        // channel 1.
        for (unsigned row = 0; row < 16; ++row)
            c.cell(0, row * 4, row % 4, {.period = 856, .instrument = 1, .effect = 0x0E, .param = x << 4 | row});
        char name[32];
        std::snprintf(name, sizeof name, "classic_e%x.mod", x);
        seeds.emplace_back(name, c.build());
    }
    seeds.emplace_back("classic_15_samples.mod", test::ClassicBuilder("", 4, 15)
                                                     .sample(1, {.bytes = wave(200)})
                                                     .cell(0, 0, 0, {.period = 428, .instrument = 1})
                                                     .build());
    return seeds;
}

}  // namespace fuzz
