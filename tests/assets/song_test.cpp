// The built-in song: the module facts the player and the intro rely on, read from the embedded bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "assets/assets.h"
#include "player/module.h"

namespace {

using namespace player;

// Compares the embedded module image with fixed numbers, finding each field through the player's
// own offset helpers. Descriptors are reached through header() and field24(), pattern cells
// through cell_offset(), and the waveforms by walking on from sample_data_offset(). The tests
// share the channel, pattern and sample counts and the length table, so a changed song needs these
// and the expected values updated together. The image is only read, so the tests can run in any
// order.
const u8* const M = assets::ModuleImage;
constexpr u32 NC = 4, NP = 17, SAMPLES = 9;
// Sample lengths in bytes, in file order; they also serve as the step from one waveform to the
// next.
constexpr std::array<u32, SAMPLES> LENGTHS = {14'330, 11'508, 4'660, 3'840, 8'272, 1'520, 20'582, 8'360, 3'940};

const u8* header(u32 k) { return M + sample_header_offset(k); }
u32 field24(u32 k, u32 field) { return read24(header(k) + field); }

TEST(Song, IsAType4ModuleOfFourChannelsAndSeventeenPatterns) {
    EXPECT_EQ(M[MODULE_TYPE_OFFSET], 4);
    // Channel and pattern counts are stored less one: a byte of 3 means four channels, 16 means
    // seventeen patterns.
    EXPECT_EQ(M[CHANNELS_MINUS_ONE_OFFSET] + 1, 4);
    EXPECT_EQ(M[PATTERNS_MINUS_ONE_OFFSET] + 1, 17);
    const u8 pans[NC] = {3, 12, 12, 3};
    for (u32 c = 0; c < NC; ++c) EXPECT_EQ(M[PAN_TABLE_OFFSET + c], pans[c]) << "channel " << c;
}

TEST(Song, OrderListPlaysTheBuildUpTheBreakTheBodyAndTheTurn) {
    // Nineteen entries, with patterns 0 and 4 played twice; the rest of the list must be filled
    // with ORDER_END.
    const std::vector<u8> expected = {1, 2, 3, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 4, 15, 16};
    for (u32 i = 0; i < ORDER_LIST_SIZE; ++i)
        EXPECT_EQ(M[ORDER_LIST_OFFSET + i], i < expected.size() ? expected[i] : ORDER_END) << "entry " << i;
}

TEST(Song, NineSamplesFillTheDataAreaToTheLastByte) {
    const u32 data = sample_data_offset(NC, NP);
    EXPECT_EQ(data, 0x7707u);
    u32 total = 0, expected_start = 0;
    for (u32 k = 0; k < SAMPLES; ++k) {
        const u32 start = field24(k, sample_header::DATA_START), end = field24(k, sample_header::DATA_END);
        EXPECT_EQ(end - start, LENGTHS[k]) << "sample " << k;
        // Sample 0 at card address 0; each next one two bytes past the previous data_end.
        EXPECT_EQ(start, expected_start) << "sample " << k;
        // data_end is exclusive, so sample 0 covers 0 to 14,329 and sample 1 starts at 14,332.
        expected_start = end + 2;
        total += end - start;
    }
    EXPECT_EQ(total, 77'012u);
    // The 77,012 bytes of sound plus eight gaps of two bytes make 77,028, which is 0x12CE4.
    EXPECT_EQ(field24(SAMPLES - 1, sample_header::DATA_END), 0x12CE4u) << "highest card address written";
    // The gaps exist only in card addresses: in the file the samples follow each other directly,
    // so 30,471 + 77,012 gives the image size of 107,483.
    EXPECT_EQ(data + total, assets::MODULE_IMAGE_SIZE);
    EXPECT_EQ(assets::MODULE_IMAGE_SIZE, 107'483u);
}

TEST(Song, DescriptorsHoldTheRatesVolumesAndTheOneLoop) {
    const std::array<u16, SAMPLES> rates = {8280, 8280, 8363, 8363, 8363, 8363, 8363, 8363, 8363};
    const std::array<u8, SAMPLES> volumes = {255, 255, 255, 255, 255, 128, 255, 128, 192};
    for (u32 k = 0; k < SAMPLES; ++k) {
        EXPECT_EQ(read16(header(k) + sample_header::C4_RATE), rates[k]) << "sample " << k;
        EXPECT_EQ(header(k)[sample_header::DEFAULT_VOLUME], volumes[k]) << "sample " << k;
        EXPECT_EQ(header(k)[sample_header::VOICE_MODE], k == 2 ? 0x08 : 0x00) << "sample " << k;
    }
    // Loop bounds count from the sample's own start, not from card address 0. The loop is 4,655 -
    // 4,149 = 506 bytes long and ends five bytes before the sample does.
    EXPECT_EQ(field24(2, sample_header::LOOP_START), 4'149u);
    EXPECT_EQ(field24(2, sample_header::LOOP_END), 4'655u);
    for (u32 k = SAMPLES; k < SAMPLE_HEADER_COUNT; ++k)
        for (u32 b = 0; b < SAMPLE_HEADER_SIZE; ++b) {
            // Unused descriptors are zero except for the rate, stored low byte first: 8363 is
            // 0x20AB, so 0xAB comes before 0x20.
            const u8 expected = b == sample_header::C4_RATE       ? (8363 & 0xFF)
                                : b == sample_header::C4_RATE + 1 ? (8363 >> 8)
                                                                  : 0;
            ASSERT_EQ(header(k)[b], expected) << "descriptor " << k << " byte " << b;
        }
}

TEST(Song, CellsUseNotes14To46AndInstruments1To9WithColumn1Empty) {
    int lowest = 255, highest = 0;
    // Slot 0 takes the cells that name no instrument, so instruments 1 to 9 index the array
    // directly.
    std::array<bool, SAMPLES + 1> used{};
    for (u32 p = 0; p < NP; ++p)
        for (u32 r = 0; r < ROWS_PER_PATTERN; ++r)
            for (u32 c = 0; c < NC; ++c) {
                const u8* cell = M + cell_offset(NC, p, r, c);
                const u8 note = cell[pattern_cell::NOTE], instrument = cell[pattern_cell::INSTRUMENT];
                ASSERT_EQ(cell[pattern_cell::FX1_COMMAND], 0) << "pattern " << p << " row " << r << " channel " << c;
                ASSERT_EQ(cell[pattern_cell::FX1_PARAM], 0) << "pattern " << p << " row " << r << " channel " << c;
                // This has to be an ASSERT: it leaves the test before a larger number could index
                // past the end of used.
                ASSERT_LE(instrument, SAMPLES) << "pattern " << p << " row " << r << " channel " << c;
                used[instrument] = true;
                // Note 0 marks a cell without a note; counting it would drag the lowest note down
                // to 0.
                if (note) {
                    lowest = std::min<int>(lowest, note);
                    highest = std::max<int>(highest, note);
                }
            }
    EXPECT_EQ(lowest, 14);
    EXPECT_EQ(highest, 46);
    for (u32 i = 1; i <= SAMPLES; ++i) EXPECT_TRUE(used[i]) << "instrument " << i << " never played";
}

TEST(Song, LastRowOfPattern16JumpsBackToEntry4) {
    int jumps = 0;
    for (u32 p = 0; p < NP; ++p)
        for (u32 r = 0; r < ROWS_PER_PATTERN; ++r)
            for (u32 c = 0; c < NC; ++c) {
                const u8* cell = M + cell_offset(NC, p, r, c);
                const u8 cmd = cell[pattern_cell::FX2_COMMAND];
                if (cmd != 0x0B && cmd != 0x0D) continue;  // jumps and breaks move the song
                ++jumps;
                EXPECT_EQ(cmd, 0x0B);
                EXPECT_EQ(p, 16u);
                EXPECT_EQ(r, 63u);
                EXPECT_EQ(cell[pattern_cell::FX2_PARAM], 3);
            }
    // The checks inside the loop run only for cells that hold a jump or break, so a song with none
    // would pass without this count.
    EXPECT_EQ(jumps, 1);
}

// The samples themselves: near full scale, one-shots ending on silence (a finished voice keeps
// sounding its last byte), and the lead's loop joining without a seam.
TEST(Song, SamplesAreFullScaleEndSilentAndLoopCleanly) {
    const u8* data = M + sample_data_offset(NC, NP);
    const std::int8_t* lead = nullptr;
    for (u32 k = 0; k < SAMPLES; ++k) {
        const auto* s = reinterpret_cast<const std::int8_t*>(data);
        int peak = 0;
        // Samples are signed bytes widened to int, so a byte of -128 yields 128 and breaks the
        // upper limit of 127 below.
        for (u32 i = 0; i < LENGTHS[k]; ++i) peak = std::max(peak, std::abs(int{s[i]}));
        EXPECT_GE(peak, 110) << "sample " << k;
        EXPECT_LE(peak, 127) << "sample " << k;
        // The lead is spared the silent ending because it loops before its last byte; its pointer
        // is kept for the seam checks after the walk.
        if (k == 2)
            lead = s;
        else
            EXPECT_EQ(s[LENGTHS[k] - 1], 0) << "sample " << k;
        // Steps by length alone, without the two-byte gap that card addresses have.
        data += LENGTHS[k];
    }
    // The loop holds 16 whole periods of the wave: half of it repeats after 253 bytes, and the
    // bytes after the loop end continue it as its start does.
    for (u32 i = 0; i < 253; ++i) ASSERT_LE(std::abs(lead[4'149 + i] - lead[4'149 + 253 + i]), 1) << "byte " << i;
    // Five bytes are all that follow the loop end (4,660 - 4,655), so a longer comparison would
    // run into the next sample.
    for (u32 i = 0; i < 5; ++i) EXPECT_LE(std::abs(lead[4'655 + i] - lead[4'149 + i]), 1) << "byte " << i;
}

}  // namespace
