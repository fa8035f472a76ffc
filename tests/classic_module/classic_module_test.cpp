// The classic tracker module and its conversion to and from the house format: the header and its
// tags, periods and finetunes, each command's mapping, the refusals, and a round trip through the
// player that leaves the channel trace as it was.
#include "hosts/classic_module/classic_module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "assets/assets.h"
#include "classic_module/classic_builder.h"
#include "hosts/classic_module/calibration.h"
#include "hosts/classic_module/module_file.h"
#include "hosts/modplay/modplay.h"
#include "hosts/modplay/song_run.h"
#include "hosts/module_check/module_check.h"
#include "player/module.h"
#include "player/module_builder.h"
#include "player/player.h"

namespace {

using namespace classic_module;
using test::ClassicBuilder;
using test::ClassicCell;
using test::ClassicSample;

std::vector<std::uint8_t> tone(std::size_t n) { return std::vector<std::uint8_t>(n, 0x30); }

const std::uint8_t* cell_of(const std::vector<std::uint8_t>& house, unsigned channels, unsigned pattern, unsigned row,
                            unsigned channel) {
    return &house[player::cell_offset(channels, pattern, row, channel)];
}

bool mentions(const std::vector<Note>& notes, int row, const std::string& text) {
    for (const Note& n : notes)
        if (n.row == row && n.what.find(text) != std::string::npos) return true;
    return false;
}

TEST(ClassicHeader, TagsTellTheChannelCount) {
    const struct {
        const char* tag;
        unsigned channels;  // 0: not a classic module
    } cases[] = {
        {"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"4CHN", 4}, {"6CHN", 6}, {"8CHN", 8}, {"2CHN", 2},
        {"10CH", 10}, {"16CH", 16}, {"32CH", 32}, {"33CH", 0}, {"09CH", 0}, {"0CHN", 0}, {"M.K ", 0},
        {"ABCD", 0}, {"M&K!", 4}, {"CD81", 8}, {"OKTA", 8}, {"TDZ3", 3}, {"12CN", 12},
    };
    for (const auto& c : cases) {
        const unsigned channels = c.channels ? c.channels : 4;
        const std::vector<std::uint8_t> m =
            ClassicBuilder(c.tag, channels).sample(1, {.bytes = tone(64)}).cell(0, 0, 0, {428, 1}).build();
        const auto layout = identify(m.data(), m.size());
        if (c.channels == 0) {
            EXPECT_FALSE(layout) << c.tag;
            EXPECT_NE(to_house(m.data(), m.size()).refusal.find("no known tag"), std::string::npos) << c.tag;
            continue;
        }
        ASSERT_TRUE(layout) << c.tag;
        EXPECT_EQ(layout->channels, c.channels) << c.tag;
        const Conversion h = to_house(m.data(), m.size());
        ASSERT_TRUE(h.ok()) << c.tag << ": " << h.refusal;
        EXPECT_EQ(h.module[player::CHANNELS_MINUS_ONE_OFFSET] + 1u, c.channels) << c.tag;
        EXPECT_FALSE(module_check::check(h.module.data(), h.module.size())) << c.tag;
        // Left, right, right, left, as the classic players pan.
        const std::uint8_t* pans = &h.module[player::PAN_TABLE_OFFSET];
        const unsigned lrrl[] = {3, 12, 12, 3};
        for (unsigned ch = 0; ch < c.channels; ++ch) EXPECT_EQ(pans[ch], lrrl[ch % 4]) << c.tag << " channel " << ch;
    }
}

TEST(ClassicHeader, SamplesOrdersAndPatternsBecomeTheHouseLayout) {
    std::vector<std::uint8_t> first(100), second(50);
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::uint8_t>(200 + i);
    const std::vector<std::uint8_t> m = ClassicBuilder()
                                            .orders({1, 0, 1})
                                            .sample(1, {.bytes = first, .finetune = -1, .volume = 32, .loop_start = 20, .loop_length = 60})
                                            .sample(3, {.bytes = second, .finetune = 7, .volume = 64})
                                            .cell(1, 5, 2, {214, 3, 0xC, 0x10})
                                            .build();
    const Conversion h = to_house(m.data(), m.size());
    ASSERT_TRUE(h.ok()) << h.refusal;
    EXPECT_TRUE(h.notes.empty());
    const std::vector<std::uint8_t>& house = h.module;
    ASSERT_FALSE(module_check::check(house.data(), house.size()));
    EXPECT_EQ(house[player::MODULE_TYPE_OFFSET], 4);
    EXPECT_EQ(house[player::PATTERNS_MINUS_ONE_OFFSET], 1);
    EXPECT_EQ((std::vector<unsigned>(house.begin() + player::ORDER_LIST_OFFSET, house.begin() + player::ORDER_LIST_OFFSET + 4)),
              (std::vector<unsigned>{1, 0, 1, 0xFF}));
    const auto field24 = [&](unsigned k, unsigned f) { return player::read24(&house[player::sample_header_offset(k) + f]); };
    const auto field8 = [&](unsigned k, unsigned f) { return house[player::sample_header_offset(k) + f]; };
    namespace sh = player::sample_header;
    // Sample 1 at address 0, looping by words turned into bytes; sample 3 two bytes after it.
    EXPECT_EQ(field24(0, sh::DATA_START), 0u);
    EXPECT_EQ(field24(0, sh::DATA_END), 100u);
    EXPECT_EQ(field24(0, sh::LOOP_START), 20u);
    EXPECT_EQ(field24(0, sh::LOOP_END), 80u);
    EXPECT_EQ(field8(0, sh::VOICE_MODE), 0x08);
    EXPECT_EQ(field8(0, sh::DEFAULT_VOLUME), house_volume(32));
    EXPECT_EQ(player::read16(&house[player::sample_header_offset(0) + sh::C4_RATE]), c4_rate_of_finetune(-1));
    EXPECT_EQ(field24(1, sh::DATA_START), field24(1, sh::DATA_END));  // sample 2 is empty
    EXPECT_EQ(field24(2, sh::DATA_START), 102u);
    EXPECT_EQ(field24(2, sh::DATA_END), 152u);
    EXPECT_EQ(field8(2, sh::VOICE_MODE), 0x00);
    EXPECT_EQ(field8(2, sh::DEFAULT_VOLUME), 255);
    EXPECT_EQ(player::read16(&house[player::sample_header_offset(2) + sh::C4_RATE]), c4_rate_of_finetune(7));
    // The sample bytes follow the patterns, in sample order.
    const std::size_t data = player::sample_data_offset(4, 2);
    ASSERT_EQ(house.size(), data + 150);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), house.begin() + data));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), house.begin() + data + 100));
    // Pattern 1, row 5, channel 2: note 37 (period 214), instrument 3, volume 16 of 64 in column 2.
    const std::uint8_t* c = cell_of(house, 4, 1, 5, 2);
    EXPECT_EQ((std::vector<unsigned>(c, c + 6)), (std::vector<unsigned>{37, 3, 0x0C, 0, 0, house_volume(16)}));
}

TEST(ClassicHeader, FifteenSamplesOnlyWhenTheSizesAddUp) {
    const std::vector<std::uint8_t> m = ClassicBuilder("", 4, 15).sample(2, {.bytes = tone(40)}).cell(0, 1, 3, {856, 2}).build();
    const auto layout = identify(m.data(), m.size());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->samples, 15u);
    const Conversion h = to_house(m.data(), m.size());
    ASSERT_TRUE(h.ok()) << h.refusal;
    EXPECT_EQ(cell_of(h.module, 4, 0, 1, 3)[0], 13);

    // Bytes after a complete module are left out, with a note; a file that ends short of what
    // its header asks for cannot be told from other data.
    std::vector<std::uint8_t> padded = m;
    padded.resize(m.size() + 10, 0x55);
    const Conversion p = to_house(padded.data(), padded.size());
    ASSERT_TRUE(p.ok()) << p.refusal;
    EXPECT_EQ(p.module, h.module);
    EXPECT_TRUE(mentions(p.notes, -1, "10 bytes after the module's end ignored"));
    std::vector<std::uint8_t> cut(m.begin(), m.end() - 1);
    EXPECT_FALSE(identify(cut.data(), cut.size()));
    EXPECT_TRUE(looks_like_untagged_classic(cut.data(), cut.size()));
    EXPECT_NE(to_house(cut.data(), cut.size()).refusal.find("15-sample"), std::string::npos);

    const std::vector<std::uint8_t> noise(3000, 0xFF);
    EXPECT_FALSE(identify(noise.data(), noise.size()));
    EXPECT_FALSE(looks_like_untagged_classic(noise.data(), noise.size()));
}

TEST(Pitch, PeriodsGoToTheNearestNote) {
    const struct {
        unsigned period, note;
    } cases[] = {
        {1712, 1}, {856, 13}, {428, 25}, {214, 37}, {113, 48}, {107, 49}, {11, 88},
        {850, 13}, {862, 13},     // C-1 at finetune +1 and -1 stays C-1
        {1010, 10}, {1018, 10},   // the player's odd period for note 10 and the series' own
        {4000, 1}, {5, 88}, {0, 0},  // beyond the table: its ends; 0 is no note
    };
    for (const auto& c : cases) EXPECT_EQ(note_of_period(c.period), c.note) << c.period;
    for (unsigned n = 1; n <= 88; ++n) {
        if (n == 86) continue;  // shares period 13 with note 85
        EXPECT_EQ(note_of_period(period_of_note(n)), n) << n;
    }
    EXPECT_EQ(note_of_period(period_of_note(86)), 85u);
}

// The finetune and volume tables are the ones the player's own tables give now.
TEST(Pitch, ConversionTablesAreCurrent) {
    std::ifstream in(PROJECT_SOURCE_DIR "/src/hosts/classic_module/classic_tables.inc");
    const std::string checked_in((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(checked_in, tables_source(compute_tables())) << "run scripts/classic-tables.sh, then scripts/classic-song.sh";
}

TEST(Pitch, FinetunesAndVolumesBothWays) {
    for (int f = -8; f <= 7; ++f) {
        EXPECT_EQ(finetune_of_c4_rate(c4_rate_of_finetune(f)), f);
        if (f > -8) {  // about an eighth of a semitone apart: 0.72 % a step
            const double step = static_cast<double>(c4_rate_of_finetune(f)) / c4_rate_of_finetune(f - 1);
            EXPECT_NEAR(step, std::exp2(1.0 / 96), 0.002) << f;
        }
    }
    EXPECT_EQ(finetune_of_c4_rate(8363), 4);  // the built-in song's rate: finetune 4 keeps its pitch
    EXPECT_EQ(finetune_of_c4_rate(20000), 7);
    EXPECT_EQ(finetune_of_c4_rate(1), -8);
    EXPECT_EQ(finetune_of_c4_rate(0), -8);
    // On average over C-2..B-3, each finetune's rate plays within half a cent of the classic pitch.
    for (int f = -8; f <= 7; ++f) {
        double mean = 0;
        for (unsigned n = CLASSIC_C2_NOTE; n <= CLASSIC_HIGHEST_NOTE; ++n)
            mean += 1200 * std::log2(player_sample_rate(n, c4_rate_of_finetune(f)) / classic_sample_rate(n, f)) / 24;
        EXPECT_LT(std::fabs(mean), 0.5) << f;
    }

    EXPECT_EQ(house_volume(0), 0);
    EXPECT_EQ(house_volume(64), 255);
    EXPECT_EQ(house_volume(100), 255);
    for (unsigned v = 0; v <= 64; ++v) {
        EXPECT_EQ(classic_volume(house_volume(v)), v);
        // Linear in the classic players: v / 64 of full, which the card's steps meet within 0.2 dB.
        if (v > 0) {
            EXPECT_NEAR(house_level_db(house_volume(v)), 20 * std::log10(v / 64.0), 0.2) << v;
        }
    }
    // A house volume between the classic ones goes to the one whose level is nearest.
    // House 192 sounds 3.0 dB down: classic 46 (-2.9 dB), not 48 (-2.5 dB).
    EXPECT_EQ(classic_volume(192), 46u);
    EXPECT_EQ(classic_volume(200), 48u);  // as loud as 47 and 48: the one nearest 200 * 64 / 255
    EXPECT_EQ(classic_volume(1), 0u);     // the card's quietest word: silence
    EXPECT_EQ(classic_volume(254), 64u);
}

// One classic command on row `row` of channel 0, after a note on row 0.
TEST(ClassicCommands, EachMapsToThePlayersCommandOrIsDroppedWithANote) {
    const struct {
        unsigned effect, param;
        int command, house_param;  // command -1: nothing in the house cell
        bool noted;
    } cases[] = {
        {0x0, 0x37, 0x00, 0x37, false}, {0x1, 0x05, 0x01, 0x05, false}, {0x2, 0x05, 0x02, 0x05, false},
        {0x3, 0x10, 0x03, 0x10, false}, {0x4, 0x43, 0x04, 0x46, false},  // twice the depth in the player's steps
        {0x4, 0x4A, 0x04, 0x4F, true},  {0x5, 0x34, 0x05, 0x30, false},  // the classic slide goes up when both are set
        {0x6, 0x04, 0x06, 0x04, false}, {0x7, 0x22, 0x07, 0x28, false}, {0x7, 0x25, 0x07, 0x2F, true},
        {0x8, 0xFF, 0x10, 0x0F, false}, {0x8, 0x80, 0x10, 0x08, false}, {0x9, 0x10, 0x09, 0x10, false},
        {0x9, 0x00, 0x09, 0x10, false},  // the offset before it again
        {0xA, 0x0F, 0x0A, 0x0F, false}, {0xA, 0xF1, 0x0A, 0xF0, false}, {0xB, 0x02, 0x0B, 0x01, false},
        {0xB, 0x00, 0x0B, 0x02, false}, {0xB, 0x07, 0x0B, 0x02, false}, {0xC, 0x40, 0x0C, 0xFF, false},
        {0xC, 0x20, 0x0C, 0x7F, false}, {0xC, 0x50, 0x0C, 0xFF, false},  // as loud as the classic players
        {0xD, 0x12, 0x0D, 0x12, false}, {0xD, 0x70, 0x0D, 0x00, false}, {0xE, 0x01, -1, 0, true},
        {0xE, 0x13, 0x0E, 0x13, false}, {0xE, 0x23, 0x0E, 0x23, false}, {0xE, 0x31, -1, 0, true},
        {0xE, 0x46, 0x0E, 0x42, false}, {0xE, 0x52, -1, 0, true},       {0xE, 0x62, 0x0E, 0x62, false},
        {0xE, 0x71, 0x0E, 0x71, false}, {0xE, 0x8C, 0x10, 0x0C, false}, {0xE, 0x93, 0x11, 0x03, true},
        {0xE, 0xA2, 0x0E, 0xA2, false}, {0xE, 0xB2, 0x0E, 0xB2, false}, {0xE, 0xC0, 0x0C, 0x00, false},
        {0xE, 0xC3, 0x0E, 0xC3, false}, {0xE, 0xD0, -1, 0, false},      {0xE, 0xD2, 0x0E, 0xD2, false},
        {0xE, 0xE2, 0x0E, 0xE2, false}, {0xE, 0xF1, -1, 0, true},       {0xF, 0x00, -1, 0, true},
        {0xF, 0x06, 0x0F, 0x06, false}, {0xF, 0x7D, 0x0F, 0x7D, false},
    };
    ClassicBuilder b;
    b.orders({0, 0, 0}).sample(1, {.bytes = tone(64)}).cell(0, 0, 0, {428, 1});
    unsigned row = 1;
    for (const auto& c : cases) b.cell(0, row++, 0, {0, 0, c.effect, c.param});
    const std::vector<std::uint8_t> m = b.build();
    const Conversion h = to_house(m.data(), m.size());
    ASSERT_TRUE(h.ok()) << h.refusal;
    row = 1;
    for (const auto& c : cases) {
        const std::uint8_t* cell = cell_of(h.module, 4, 0, row, 0);
        const std::string name = std::to_string(row) + ": " + std::to_string(c.effect) + "/" + std::to_string(c.param);
        EXPECT_EQ(cell[player::pattern_cell::FX1_COMMAND] | cell[player::pattern_cell::FX1_PARAM], 0) << name;
        if (c.command < 0) {
            EXPECT_EQ(cell[player::pattern_cell::FX2_COMMAND] | cell[player::pattern_cell::FX2_PARAM], 0) << name;
        } else {
            EXPECT_EQ(cell[player::pattern_cell::FX2_COMMAND], c.command) << name;
            EXPECT_EQ(cell[player::pattern_cell::FX2_PARAM], c.house_param) << name;
        }
        bool noted = false;
        for (const Note& n : h.notes) noted |= n.pattern == 0 && n.row == static_cast<int>(row) && n.channel == 0;
        EXPECT_EQ(noted, c.noted) << name;
        ++row;
    }
    // A dropped command is named as the trackers print it.
    EXPECT_TRUE(mentions(h.notes, 28, "E31"));
    EXPECT_NE(describe(h.notes.front()).find("pattern 0, row "), std::string::npos);
}

TEST(ClassicCommands, ArpeggiosAbovePitchTableAndOddInstrumentsAreDropped) {
    const std::vector<std::uint8_t> m = ClassicBuilder()
                                            .sample(1, {.bytes = tone(64)})
                                            .cell(0, 0, 0, {20, 1, 0x0, 0x0F})  // note 82 + 15 > 90
                                            .cell(0, 1, 0, {0, 1, 0x0, 0x02})   // the channel may still hold 82: 84 is fine
                                            .cell(0, 2, 1, {428, 40})           // instrument 40 of 31
                                            .build();
    const Conversion h = to_house(m.data(), m.size());
    ASSERT_TRUE(h.ok()) << h.refusal;
    EXPECT_EQ(cell_of(h.module, 4, 0, 0, 0)[player::pattern_cell::FX2_PARAM], 0);
    EXPECT_EQ(cell_of(h.module, 4, 0, 1, 0)[player::pattern_cell::FX2_PARAM], 0x02);
    EXPECT_EQ(cell_of(h.module, 4, 0, 2, 1)[player::pattern_cell::INSTRUMENT], 0);
    EXPECT_TRUE(mentions(h.notes, 0, "arpeggio"));
    EXPECT_TRUE(mentions(h.notes, 2, "instrument 40"));
    EXPECT_FALSE(module_check::check(h.module.data(), h.module.size()));
}

// A kind of change (the same words) is told once: how many places, and the first as it came.
// The rows a converted module plays, as "entry.row", from its start to the song's end (or the
// first 100 of a song that does not end).
std::vector<std::string> rows_played(const std::vector<std::uint8_t>& house) {
    modplay::Length length;
    length.longest_seconds = 60;
    modplay::SongRun run(house, length, nullptr, nullptr);
    run.start();
    std::vector<std::string> rows;
    std::uint64_t ticks = 0;
    while (!run.song_ended() && rows.size() < 100 && run.advance(machine::PIT_HZ / 1000)) {
        // A tick that read a row has just set the countdown to the speed.
        if (run.ticks() == ticks || player::state.tick_countdown != player::state.speed) continue;
        ticks = run.ticks();
        rows.push_back(std::to_string(run.position().order_entry) + "." + std::to_string(run.position().row));
    }
    run.stop();
    return rows;
}

// The classic players loop each channel on its own. The rows below are those xmp and
// openmpt123 play; where one loop cannot hold two channels' loops, the first channel's is
// played and the song still goes on.
TEST(ClassicCommands, PatternLoopsInSeveralChannelsPlayOneAfterTheOther) {
    using Cells = std::vector<std::array<unsigned, 3>>;  // row, channel, E6x parameter
    const struct {
        const char* what;
        Cells loops;
        const char* rows;
        unsigned dropped;
    } cases[] = {
        {"the same loop in two channels",
         {{1, 1, 0x60}, {3, 1, 0x62}, {1, 2, 0x60}, {3, 2, 0x62}},
         "0.0 0.1 0.2 0.3 0.1 0.2 0.3 0.1 0.2 0.3 0.4 0.5 1.0 1.1",
         2},
        {"one after the other",
         {{0, 1, 0x60}, {1, 1, 0x61}, {2, 2, 0x60}, {3, 2, 0x61}},
         "0.0 0.1 0.0 0.1 0.2 0.3 0.2 0.3 0.4 0.5 1.0 1.1",
         0},
        {"one inside the other",
         {{1, 1, 0x60}, {2, 1, 0x62}, {4, 2, 0x61}},
         "0.0 0.1 0.2 0.1 0.2 0.1 0.2 0.3 0.4 0.5 1.0 1.1",
         1},
        {"a start inside another channel's loop",
         {{3, 1, 0x61}, {2, 2, 0x60}},
         "0.0 0.1 0.2 0.3 0.0 0.1 0.2 0.3 0.4 0.5 1.0 1.1",
         1},
    };
    for (const auto& c : cases) {
        ClassicBuilder b;
        b.orders({0, 1}).sample(1, {.bytes = tone(64), .loop_length = 64});
        for (unsigned r = 0; r < 64; ++r) b.cell(0, r, 0, {428, 1});
        b.cell(0, 5, 3, {0, 0, 0xD, 0x00}).cell(1, 1, 3, {0, 0, 0xB, 0x00});
        for (const auto& [row, channel, param] : c.loops) b.cell(0, row, channel, {0, 0, 0xE, param});
        const std::vector<std::uint8_t> m = b.build();
        const Conversion h = to_house(m.data(), m.size());
        ASSERT_TRUE(h.ok()) << h.refusal;
        std::string rows;
        for (const std::string& r : rows_played(h.module)) rows += (rows.empty() ? "" : " ") + r;
        EXPECT_EQ(rows, c.rows) << c.what;
        unsigned dropped = 0;
        for (const Note& n : h.notes) dropped += n.what.find("one pattern loop for all channels") != std::string::npos;
        EXPECT_EQ(dropped, c.dropped) << c.what;
    }
}

// 900 repeats the channel's last offset, followed through the order list; the player has no
// memory of its own, so the converter writes the offset out.
TEST(ClassicCommands, SampleOffsetZeroRepeatsTheChannelsLastOffset) {
    const std::vector<std::uint8_t> m =
        ClassicBuilder()
            .orders({0, 1, 2, 1})
            .sample(1, {.bytes = tone(8192)})
            .cell(0, 0, 0, {428, 1, 0x9, 0x04})
            .cell(0, 1, 1, {428, 1, 0x9, 0x00})  // nothing to repeat
            .cell(0, 2, 1, {0, 0, 0x9, 0x06})    // without a note: remembered all the same
            .cell(0, 3, 1, {428, 1, 0x9, 0x00})
            .cell(1, 0, 0, {428, 1, 0x9, 0x00})  // from pattern 0
            .cell(1, 1, 0, {428, 1, 0x9, 0x08})
            .cell(1, 2, 0, {428, 1, 0x9, 0x00})
            .cell(2, 0, 0, {428, 1, 0x9, 0x0C})  // entry 3 comes to pattern 1 with 0C
            .build();
    const Conversion h = to_house(m.data(), m.size());
    ASSERT_TRUE(h.ok()) << h.refusal;
    const auto offset = [&](unsigned pattern, unsigned row, unsigned channel) {
        const std::uint8_t* c = cell_of(h.module, 4, pattern, row, channel);
        return c[player::pattern_cell::FX2_COMMAND] == 0x09 ? c[player::pattern_cell::FX2_PARAM] : -1;
    };
    EXPECT_EQ(offset(0, 1, 1), -1);
    EXPECT_EQ(offset(0, 3, 1), 0x06);
    EXPECT_EQ(offset(1, 0, 0), 0x04);
    EXPECT_EQ(offset(1, 2, 0), 0x08);
    EXPECT_TRUE(mentions(h.notes, 1, "command 900 dropped: no sample offset before it to repeat"));
    EXPECT_TRUE(mentions(h.notes, -1,
                         "order entry 3: the first 900 of pattern 1, channel 0, plays as where the pattern "
                         "first plays (offset 04), not with the 0C before this entry"));
    EXPECT_EQ(h.notes.size(), 2u);
}

// The classic players start the vibrato's waveform again at each note, unless E4x holds 4 in
// x; the player never does, so the conversion starts it in the note's column 1. The period a
// channel has on each tick of a row, from the player's channel table.
TEST(ClassicCommands, VibratoStartsAgainAtEachNote) {
    const std::vector<std::uint8_t> m = ClassicBuilder()
                                            .sample(1, {.bytes = tone(64), .loop_length = 64})
                                            .cell(0, 0, 0, {428, 1, 0xE, 0x44})  // sine, not started again by notes
                                            .cell(0, 1, 0, {428, 1, 0x4, 0x36})
                                            .cell(0, 2, 0, {428, 1, 0x4, 0x00})  // goes on
                                            .cell(0, 3, 0, {0, 0, 0xE, 0x40})    // sine, started again by notes
                                            .cell(0, 4, 0, {428, 1, 0x4, 0x00})
                                            .cell(0, 5, 0, {428, 1, 0x4, 0x00})
                                            .build();
    const Conversion h = to_house(m.data(), m.size());
    ASSERT_TRUE(h.ok()) << h.refusal;
    const std::filesystem::path csv =
        std::filesystem::temp_directory_path() / ("vibrato_" + std::to_string(::getpid()) + ".csv");
    modplay::Options options;
    options.ticks = 5 + 6 * 6;
    options.channels_csv_path = csv.string();
    ASSERT_EQ(modplay::play(h.module, options).exit_code, modplay::EXIT_OK);
    std::ifstream in(csv);
    std::map<unsigned, std::string> periods;  // row -> channel 0's period on each tick of it
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string v; std::getline(fields, v, ',');) f.push_back(v);
        if (f[0] == "tick" || f[7] != "0" || f[3] == "0") continue;  // the header, other channels, before the first row
        periods[std::stoul(f[3]) / 24 - 1] += f[10] + " ";
    }
    std::filesystem::remove(csv);
    ASSERT_EQ(periods.size(), 6u);
    EXPECT_NE(periods[2], periods[1]);
    EXPECT_EQ(periods[4], periods[1]);
    EXPECT_EQ(periods[5], periods[1]);
    for (const Note& n : h.notes) ADD_FAILURE() << describe(n);
}

TEST(ConversionNotes, GroupedByKindInTheOrderTheyFirstCome) {
    const std::vector<Note> notes = {{3, 11, 3, "vibrato depth 3 written as 2"},
                                     {-1, -1, -1, "restart position 5 dropped"},
                                     {3, 12, 0, "vibrato depth 3 written as 2"},
                                     {0, 5, 1, "command E31 dropped"},
                                     {-1, -1, -1, "restart position 5 dropped"},
                                     {0, 2, 2, "vibrato depth 3 written as 2"}};
    std::vector<std::string> lines;
    for (const NoteGroup& g : group_notes(notes)) lines.push_back(describe(g));
    EXPECT_EQ(lines, (std::vector<std::string>{"vibrato depth 3 written as 2: 3 places, first pattern 3 row 11 channel 3",
                                               "restart position 5 dropped (2 times)",
                                               "command E31 dropped: pattern 0 row 5 channel 1"}));
    EXPECT_TRUE(group_notes({}).empty());
}

TEST(ClassicCommands, EmptySampleThatCellsPlayBecomesSilence) {
    const std::vector<std::uint8_t> m = ClassicBuilder().sample(1, {.bytes = tone(64)}).cell(0, 0, 0, {428, 2}).build();
    const Conversion h = to_house(m.data(), m.size());
    ASSERT_TRUE(h.ok()) << h.refusal;
    EXPECT_FALSE(module_check::check(h.module.data(), h.module.size()));
}

// What the classic players read, read as they do, each with a note; what the card cannot hold refused.
TEST(ClassicTolerance, OddFilesReadAsTheClassicPlayersReadThem) {
    const auto song_length = [](const std::vector<std::uint8_t>& m) {
        unsigned n = 0;
        while (m[player::ORDER_LIST_OFFSET + n] != player::ORDER_END) ++n;
        return n;
    };
    const struct {
        const char* what;
        std::vector<std::uint8_t> module;
        const char* note;
        unsigned song_length, patterns;
    } cases[] = {
        {"song length 0", [] { auto m = ClassicBuilder().orders({0, 1, 0}).build(); m[950] = 0; return m; }(),
         "song length 0 read as 2", 2, 2},
        {"song length 200", [] { auto m = ClassicBuilder().orders({0, 1}).build(); m[950] = 200; return m; }(),
         "song length 200 read as 128", 128, 2},
        {"an entry past the length names pattern 200", [] { auto m = ClassicBuilder().orders({0, 1}).build(); m[952 + 5] = 200; return m; }(),
         "past the song length that name no pattern", 2, 2},
        {"an entry past the length names a pattern the file lacks", [] { auto m = ClassicBuilder().orders({0}).build(); m[952 + 5] = 9; return m; }(),
         "up to 9 that the file does not hold", 1, 1},
        {"pattern data ends early", [] { auto m = ClassicBuilder().orders({0, 1}).build(); m.resize(1084 + 1024 + 300); return m; }(),
         "the rest reads as empty cells", 2, 2},
    };
    for (const auto& c : cases) {
        const Conversion h = to_house(c.module.data(), c.module.size());
        ASSERT_TRUE(h.ok()) << c.what << ": " << h.refusal;
        EXPECT_FALSE(module_check::check(h.module.data(), h.module.size())) << c.what;
        EXPECT_TRUE(mentions(h.notes, -1, c.note)) << c.what << ": " << (h.notes.empty() ? "no note" : h.notes[0].what);
        EXPECT_EQ(song_length(h.module), c.song_length) << c.what;
        EXPECT_EQ(h.module[player::PATTERNS_MINUS_ONE_OFFSET] + 1u, c.patterns) << c.what;
    }
    // An entry past the length that the file does hold is a pattern to read, as the trackers store it.
    auto stored = ClassicBuilder().orders({0, 0, 1}).cell(1, 0, 0, {428, 0}).build();
    stored[950] = 1;
    const Conversion s3 = to_house(stored.data(), stored.size());
    ASSERT_TRUE(s3.ok());
    EXPECT_EQ(s3.module[player::PATTERNS_MINUS_ONE_OFFSET], 1);
    EXPECT_EQ(cell_of(s3.module, 4, 1, 0, 0)[0], 25);

    // A file that ends inside its sample data plays the rest as silence, with a note.
    std::vector<std::uint8_t> short_sample = ClassicBuilder().sample(1, {.bytes = tone(64)}).build();
    short_sample.resize(short_sample.size() - 10);
    const Conversion h = to_house(short_sample.data(), short_sample.size());
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h.module.size(), player::sample_data_offset(4, 1) + 64);
    EXPECT_TRUE(mentions(h.notes, -1, "the rest plays as silence"));

    const auto refusal = [](const std::vector<std::uint8_t>& m) { return to_house(m.data(), m.size()).refusal; };
    EXPECT_NE(refusal(ClassicBuilder().orders({0, 200}).build()).find("order entry 1 names pattern 200"), std::string::npos);
    ClassicBuilder big;
    for (unsigned k = 1; k <= 17; ++k) big.sample(k, {.bytes = tone(65534)});
    EXPECT_NE(refusal(big.build()).find("1 MB"), std::string::npos);
}

// A sample over the house format's 65,535 bytes is cut to them, its loop kept whole at the end.
TEST(ClassicTolerance, LongSamplesAreCutKeepingTheirLoop) {
    std::vector<std::uint8_t> bytes(100'000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    const auto sample_of = [](const Conversion& h) {
        const std::uint8_t* header = &h.module[player::sample_header_offset(0)];
        const std::size_t start = player::read24(header + player::sample_header::DATA_START);
        const std::size_t end = player::read24(header + player::sample_header::DATA_END);
        const std::uint8_t* data = h.module.data() + player::sample_data_offset(4, 1);
        return std::make_tuple(std::vector<std::uint8_t>(data + start, data + end),
                               player::read24(header + player::sample_header::LOOP_START), player::read24(header + player::sample_header::LOOP_END));
    };
    const auto m = ClassicBuilder().sample(1, {.bytes = bytes, .loop_start = 80'000, .loop_length = 20'000}).cell(0, 0, 0, {428, 1}).build();
    const Conversion h = to_house(m.data(), m.size());
    ASSERT_TRUE(h.ok()) << h.refusal;
    EXPECT_FALSE(module_check::check(h.module.data(), h.module.size()));
    const auto [data, loop_start, loop_end] = sample_of(h);
    ASSERT_EQ(data.size(), 65'535u);
    EXPECT_EQ(loop_end, 65'535u);
    EXPECT_EQ(loop_start, 45'535u);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 45'535, bytes.begin()));          // the start as it was
    EXPECT_TRUE(std::equal(data.begin() + 45'535, data.end(), bytes.begin() + 80'000));  // then the whole loop
    EXPECT_TRUE(mentions(h.notes, -1, "loop (80000 to 100000) ends the sample"));

    // Without a loop, or with one inside the first 65,535 bytes, the end is cut.
    const auto plain = ClassicBuilder().sample(1, {.bytes = bytes, .loop_start = 100, .loop_length = 1000}).build();
    const Conversion p = to_house(plain.data(), plain.size());
    ASSERT_TRUE(p.ok());
    const auto [pdata, pstart, pend] = sample_of(p);
    EXPECT_TRUE(pdata == std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 65'535));
    EXPECT_EQ(pstart, 100u);
    EXPECT_EQ(pend, 1100u);
}

// FLT8 keeps each pattern as two four-channel ones; its order list names the first of a pair.
TEST(ClassicHeader, Flt8PatternsArePairsOfFourChannels) {
    ClassicBuilder b("FLT8", 4);  // built as four-channel patterns, as the file holds them
    b.orders({2, 0, 3}).sample(1, {.bytes = tone(64)});
    b.cell(0, 0, 0, {428, 1}).cell(1, 0, 3, {214, 1}).cell(2, 5, 1, {856, 1}).cell(3, 63, 2, {113, 1});
    std::vector<std::uint8_t> m = b.build();
    m[950] = 2;  // the pair of patterns 2 and 3, then 0 and 1
    const auto layout = identify(m.data(), m.size());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->channels, 8u);
    const Conversion h = to_house(m.data(), m.size());
    ASSERT_TRUE(h.ok()) << h.refusal;
    EXPECT_EQ(h.module[player::PATTERNS_MINUS_ONE_OFFSET], 1);
    EXPECT_EQ(h.module[player::ORDER_LIST_OFFSET], 1);
    EXPECT_EQ(h.module[player::ORDER_LIST_OFFSET + 1], 0);
    EXPECT_EQ(cell_of(h.module, 8, 0, 0, 0)[0], 25);
    EXPECT_EQ(cell_of(h.module, 8, 0, 0, 7)[0], 37);
    EXPECT_EQ(cell_of(h.module, 8, 1, 5, 1)[0], 13);
    EXPECT_EQ(cell_of(h.module, 8, 1, 63, 6)[0], 48);
}

// The title and sample names go beside the image, and the notes say what went.
TEST(ClassicNames, KeptBesideTheImageAndListedAsLost) {
    const auto m = ClassicBuilder()
                       .title("by the composer")
                       .sample(1, {.bytes = tone(64), .name = "bass drum"})
                       .sample(3, {.bytes = tone(64), .name = "   "})
                       .sample(4, {.bytes = tone(64), .name = "(c) 1995 someone"})
                       .build();
    const Conversion h = to_house(m.data(), m.size());
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h.names.title, "by the composer");
    ASSERT_EQ(h.names.samples.size(), 31u);
    EXPECT_EQ(h.names.samples[0], "bass drum");
    EXPECT_EQ(h.names.samples[2], "");
    EXPECT_EQ(h.names.samples[3], "(c) 1995 someone");
    const std::vector<Note> lost = names_lost(h.names);
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(lost[0].what, "title \"by the composer\" lost: the house format holds no names (15 bytes)");
    EXPECT_EQ(lost[1].what, "sample names lost (25 bytes): 1 \"bass drum\", 4 \"(c) 1995 someone\"");
    const auto nameless = ClassicBuilder().sample(1, {.bytes = tone(64)}).build();
    EXPECT_TRUE(names_lost(to_house(nameless.data(), nameless.size()).names).empty());

    // A name is the file's content: kept as it is for the way back, but what goes to a terminal
    // carries no control sequence of the file's.
    const auto hostile = ClassicBuilder().title("\x1b]0;x\x07\xE9t\xE9").sample(2, {.bytes = tone(64), .name = "\x1b[2J"}).build();
    const Conversion c = to_house(hostile.data(), hostile.size());
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.names.title, "\x1b]0;x\x07\xE9t\xE9");
    const std::vector<Note> shown = names_lost(c.names);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].what, "title \"?]0;x??t?\" lost: the house format holds no names (9 bytes)");
    EXPECT_EQ(shown[1].what, "sample names lost (4 bytes): 2 \"?[2J\"");
}

TEST(HouseToClassic, CommandsAndRefusals) {
    const struct {
        unsigned command, param;
        unsigned effect, classic_param;  // both 0: nothing written
        bool noted;
    } cases[] = {
        {0x00, 0x37, 0x0, 0x37, false}, {0x04, 0x46, 0x4, 0x43, false}, {0x04, 0x43, 0x4, 0x42, true},
        {0x07, 0x28, 0x7, 0x22, false}, {0x0A, 0x35, 0xA, 0x05, false}, {0x0B, 0x00, 0xB, 0x01, false},
        {0x0B, 0x01, 0xB, 0x00, false}, {0x0C, 0x80, 0xC, 0x20, false}, {0x0C, 0xC0, 0xC, 0x2E, false},
        {0x0C, 0x04, 0xC, 0x01, true},  {0x0D, 0x64, 0xD, 0x64, true},  {0x0E, 0x52, 0x0, 0x00, true},
        {0x0F, 0x00, 0xF, 0x00, true},  {0x10, 0x0F, 0x8, 0xFF, false}, {0x10, 0xFF, 0x0, 0x00, false},
        {0x11, 0x03, 0xE, 0x93, true},  {0x11, 0x20, 0x0, 0x00, true},  {0x08, 0x12, 0x0, 0x00, false},
        {0x12, 0x34, 0x0, 0x00, false}, {0x09, 0x00, 0x0, 0x00, false},  // offset 0 is the note's start; 900 would
                                                                         // repeat an earlier offset
    };
    test::ModuleBuilder b(4, 4, 1);
    b.orders({0, 0}).pans({3, 12, 12, 3}).sample(0, {.data_start = 0, .bytes = tone(64)}).cell(0, 0, 0, {.note = 25, .instrument = 1});
    unsigned row = 1;
    for (const auto& c : cases) b.cell(0, row++, 0, {.fx2_command = static_cast<std::uint8_t>(c.command), .fx2_param = static_cast<std::uint8_t>(c.param)});
    // Both columns: column 2 stays, column 1 is dropped.
    b.cell(0, row, 1, {.fx1_command = 0x0A, .fx1_param = 0x10, .fx2_command = 0x01, .fx2_param = 0x02});
    const std::vector<std::uint8_t> house = b.build();
    const Conversion c = to_classic(house.data(), house.size(), "round");
    ASSERT_TRUE(c.ok()) << c.refusal;
    EXPECT_EQ(std::string(c.module.begin() + 1080, c.module.begin() + 1084), "M.K.");
    EXPECT_EQ(std::string(c.module.begin(), c.module.begin() + 5), "round");
    const auto classic_cell = [&](unsigned r, unsigned ch) { return &c.module[1084 + (r * 4 + ch) * 4]; };
    EXPECT_EQ((std::vector<unsigned>(classic_cell(0, 0), classic_cell(0, 0) + 4)), (std::vector<unsigned>{0x01, 0xAC, 0x10, 0}));
    row = 1;
    for (const auto& k : cases) {
        const std::uint8_t* cell = classic_cell(row, 0);
        EXPECT_EQ(cell[2] & 0x0F, k.effect) << row;
        EXPECT_EQ(cell[3], k.classic_param) << row;
        bool noted = false;
        for (const Note& n : c.notes) noted |= n.row == static_cast<int>(row) && n.channel == 0;
        EXPECT_EQ(noted, k.noted) << row;
        ++row;
    }
    EXPECT_EQ(classic_cell(row, 1)[2] & 0x0F, 0x1);
    EXPECT_TRUE(mentions(c.notes, static_cast<int>(row), "column 1"));

    const auto refusal = [](const std::vector<std::uint8_t>& m) { return to_classic(m.data(), m.size(), "").refusal; };
    EXPECT_NE(refusal(test::ModuleBuilder(4, 1, 1).sample(31, {.bytes = tone(8)}).cell(0, 0, 0, {.note = 1, .instrument = 32}).build()).find("31"),
              std::string::npos);
    EXPECT_NE(refusal(test::ModuleBuilder(4, 1, 1).orders(std::vector<std::uint8_t>(129, 0)).build()).find("128"), std::string::npos);
    std::vector<std::uint8_t> broken = house;
    broken[0] = 9;
    EXPECT_NE(refusal(broken).find("not a valid house module"), std::string::npos);
}

// A house module with only commands both formats share: out to the classic format and back, the
// player's channel trace is the same tick for tick.
TEST(RoundTrip, HouseToClassicToHouseKeepsTheChannelTrace) {
    std::vector<std::uint8_t> wave(400);
    for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<std::uint8_t>((i * 7) & 0xFF);
    using C = test::Cell;
    const auto fx = [](unsigned note, unsigned instrument, unsigned command, unsigned param) {
        return C{.note = static_cast<std::uint8_t>(note), .instrument = static_cast<std::uint8_t>(instrument),
                 .fx2_command = static_cast<std::uint8_t>(command), .fx2_param = static_cast<std::uint8_t>(param)};
    };
    const std::vector<std::uint8_t> house =
        test::ModuleBuilder(4, 4, 2)
            .orders({0, 1, 0})
            .pans({3, 12, 12, 3})
            .sample(0, {.data_start = 0,
                        .bytes = wave,
                        .default_volume = 255,
                        .voice_mode = 0x08,
                        .loop_start = 100,
                        .loop_end = 400,
                        .c4_rate = c4_rate_of_finetune(0)})
            .sample(1, {.data_start = 402,
                        .bytes = tone(300),
                        .default_volume = house_volume(32),
                        .c4_rate = c4_rate_of_finetune(1)})
            .cell(0, 0, 0, fx(25, 1, 0x0F, 0x04))
            .cell(0, 0, 1, fx(37, 2, 0x00, 0x47))
            .cell(0, 1, 0, fx(0, 0, 0x04, 0x46))
            .cell(0, 2, 0, fx(30, 0, 0x03, 0x08))
            .cell(0, 2, 2, fx(20, 1, 0x09, 0x01))
            .cell(0, 3, 1, fx(0, 0, 0x0A, 0x03))
            .cell(0, 4, 1, fx(0, 0, 0x0C, house_volume(32)))
            .cell(0, 5, 2, fx(0, 0, 0x01, 0x04))
            .cell(0, 6, 2, fx(0, 0, 0x0E, 0x13))
            .cell(0, 7, 3, fx(32, 2, 0x0E, 0xD2))
            .cell(0, 8, 3, fx(0, 0, 0x0E, 0xC3))
            .cell(0, 9, 0, fx(0, 0, 0x10, 0x05))
            .cell(0, 10, 1, fx(0, 0, 0x0E, 0x60))
            .cell(0, 11, 1, fx(0, 0, 0x0E, 0x61))
            .cell(0, 12, 0, fx(0, 0, 0x0E, 0xE1))
            .cell(0, 13, 2, fx(0, 0, 0x0F, 0x96))
            .cell(0, 14, 3, fx(44, 1, 0x07, 0x48))
            .cell(0, 15, 0, fx(0, 0, 0x0D, 0x02))
            .cell(1, 2, 0,
                  {.note = 27,
                   .instrument = 1,
                   .fx1_command = 0x0E,
                   .fx1_param = 0x40,
                   .fx2_command = 0x06,
                   .fx2_param = 0x02})  // the vibrato from its start, as classic notes have it
            .cell(1, 3, 1, fx(0, 0, 0x05, 0x20))
            .cell(1, 4, 0, fx(0, 0, 0x0B, 0x00))
            .build();
    ASSERT_FALSE(module_check::check(house.data(), house.size()));
    const Conversion out = to_classic(house.data(), house.size(), "round trip");
    ASSERT_TRUE(out.ok()) << out.refusal;
    for (const Note& n : out.notes) ADD_FAILURE() << describe(n);
    const Conversion back = to_house(out.module.data(), out.module.size());
    ASSERT_TRUE(back.ok()) << back.refusal;
    EXPECT_TRUE(back.notes.empty());
    EXPECT_EQ(back.names.title, "round trip");

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("round_trip_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto trace = [&](const std::vector<std::uint8_t>& module, const std::string& name) {
        modplay::Options options;
        options.ticks = 700;
        options.channels_csv_path = (dir / name).string();
        EXPECT_EQ(modplay::play(module, options).exit_code, modplay::EXIT_OK);
        std::ifstream in(dir / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string original = trace(house, "original.csv");
    const std::string round = trace(back.module, "round.csv");
    std::filesystem::remove_all(dir);
    ASSERT_GT(original.size(), 700u * 4 * 40);
    EXPECT_TRUE(original == round) << "the traces differ";
}

}  // namespace

namespace {

// docs/ holds the built-in song as a classic module; scripts/classic-song.sh makes it again.
TEST(DocsSong, IsTheBuiltInSongConvertedNow) {
    const classic_module::Conversion c =
        classic_module::to_classic(assets::ModuleImage, assets::MODULE_IMAGE_SIZE, "PIXELPUSZTA 1995");
    ASSERT_TRUE(c.ok()) << c.refusal;
    std::ifstream in(DOCS_DIR "/pixelpuszta-1995.mod", std::ios::binary);
    const std::vector<std::uint8_t> docs((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(docs == c.module) << "docs/pixelpuszta-1995.mod is not the song as it is: run scripts/classic-song.sh";
    // And it reads back as a house module with the song's order list.
    const classic_module::Conversion back = classic_module::to_house(docs.data(), docs.size());
    ASSERT_TRUE(back.ok()) << back.refusal;
    EXPECT_TRUE(std::equal(back.module.begin() + player::ORDER_LIST_OFFSET, back.module.begin() + player::ORDER_LIST_OFFSET + 256,
                           assets::ModuleImage + player::ORDER_LIST_OFFSET));
}

}  // namespace

namespace {

// A file that is no module we read is refused with what it is, not the first limit it breaks.
TEST(ModuleFile, RefusalsNameWhatTheFileIs) {
    const auto with = [](std::size_t size, std::size_t at, const std::string& mark) {
        std::vector<std::uint8_t> b(size, 0x11);
        std::copy(mark.begin(), mark.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    std::vector<std::uint8_t> random(3000);
    for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13 | 0x80);
    std::vector<std::uint8_t> house_type_5 = test::ModuleBuilder(4, 4, 1).orders({0}).build();
    house_type_5[player::MODULE_TYPE_OFFSET] = 5;
    const struct {
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {with(4000, 0, "Extended Module: "),
         "an XM module (FastTracker 2); only house modules and classic tracker modules are read"},
        {with(4000, 44, "SCRM"), "an S3M module (Scream Tracker 3)"},
        {with(4000, 0, "IMPM"), "an IT module (Impulse Tracker)"},
        {with(4000, 0, "\x1f\x8b\x08"), "a gzip-compressed file; uncompress it first: only house modules"},
        {with(4000, 0, "PK\x03\x04"), "a zip archive (compressed); uncompress it first"},
        {random,
         "not a module: no known layout (a house module starts with its type, 2, 3 or 4; a classic one has a known "
         "tag at offset 1080)"},
        {ClassicBuilder("ABCD").build(),
         "not a module: no known layout (a house module starts with its type, 2, 3 or 4; a "
         "classic one has a known tag at offset 1080, and \"ABCD\" is none of those)"},
        {house_type_5, "module type not 2, 3 or 4 at byte offset 0"},
        {{}, "the file is empty"},
    };
    for (const auto& c : cases) {
        const module_file::Loaded l = module_file::load_bytes("x.mod", c.bytes);
        EXPECT_EQ(l.exit_code, module_file::REFUSED) << c.reason;
        EXPECT_NE(l.error.find(std::string("x.mod: refused: ") + c.reason), std::string::npos) << l.error;
    }
}

// Whatever the converter writes, it and the player read back: a house sample of 65,535 bytes
// goes out padded to 32,768 words and comes back as 65,535 bytes.
TEST(ModuleFile, TheConvertersOutputReadsBack) {
    std::vector<std::uint8_t> bytes(65'535);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    const std::vector<std::uint8_t> house = test::ModuleBuilder(4, 4, 1)
                                                .orders({0})
                                                .pans({3, 12, 12, 3})
                                                .sample(0, {.data_start = 0, .bytes = bytes, .c4_rate = c4_rate_of_finetune(0)})
                                                .cell(0, 0, 0, {.note = 25, .instrument = 1})
                                                .build();
    const Conversion out = to_classic(house.data(), house.size(), "long");
    ASSERT_TRUE(out.ok()) << out.refusal;
    const module_file::Loaded back = module_file::load_bytes("long.mod", out.module);
    ASSERT_EQ(back.exit_code, module_file::LOADED) << back.error;
    EXPECT_TRUE(back.image == house);
}

}  // namespace
