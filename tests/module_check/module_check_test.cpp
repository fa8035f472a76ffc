/*
 * Tests the module checker with one small valid module and with copies of it that are changed or
 * cut short. valid_module() builds the bytes, a case alters them, and check() passes them on in a
 * heap block of their own; the result is empty for an accepted module and otherwise names a limit
 * and a file offset, which the tests compare. The last test covers cell_at, which turns a file
 * offset back into pattern, row and channel.
 */
#include "hosts/module_check/module_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "player/module.h"

namespace {

using namespace player;
using Bytes = std::vector<u8>;

// Stores the low 16 bits of v, low byte first, so 8363 (0x20AB) becomes AB 20. The indexing is
// unchecked, so at and at + 1 must lie inside m.
void put16(Bytes& m, u32 at, u32 v) {
    m[at] = v & 0xFF;
    m[at + 1] = (v >> 8) & 0xFF;
}
// Leaves the two lower bytes to put16 and adds the third: 0x10000 becomes 00 00 01. Bits from 24
// up are dropped.
void put24(Bytes& m, u32 at, u32 v) {
    put16(m, at, v);
    m[at + 2] = (v >> 16) & 0xFF;
}

// Two channels, two patterns (order 0, 1, end), two samples of 6 and 4 bytes, the first looping
// from 1 to 5 and the second one-shot at card address 100. A few notes and an arpeggio.
constexpr u32 NC = 2, NP = 2;
constexpr u32 LEN0 = 6, LEN1 = 4;

u32 cell(u32 pattern, u32 row, u32 channel) { return cell_offset(NC, pattern, row, channel); }

Bytes valid_module() {
    // The zero fill leaves the other descriptors with a length of 0 and the other cells without
    // note, instrument or effect.
    Bytes m(sample_data_offset(NC, NP) + LEN0 + LEN1, 0);
    m[MODULE_TYPE_OFFSET] = 4;
    m[CHANNELS_MINUS_ONE_OFFSET] = NC - 1;
    m[PATTERNS_MINUS_ONE_OFFSET] = NP - 1;
    m[PAN_TABLE_OFFSET] = 3;
    m[PAN_TABLE_OFFSET + 1] = 12;
    std::memset(&m[ORDER_LIST_OFFSET], ORDER_END, ORDER_LIST_SIZE);
    m[ORDER_LIST_OFFSET] = 0;
    m[ORDER_LIST_OFFSET + 1] = 1;

    const u32 h0 = sample_header_offset(0), h1 = sample_header_offset(1);
    put24(m, h0 + sample_header::LOOP_START, 1);
    // The loop end is exclusive: 6 equals DATA_END and is accepted, while the case with 7 is
    // refused.
    put24(m, h0 + sample_header::LOOP_END, LEN0);
    put24(m, h0 + sample_header::DATA_START, 0);
    put24(m, h0 + sample_header::DATA_END, LEN0);
    m[h0 + sample_header::DEFAULT_VOLUME] = 255;
    m[h0 + sample_header::VOICE_MODE] = 0x08;
    put16(m, h0 + sample_header::C4_RATE, 8363);
    // Descriptor 1 counts in card addresses, 100 to 104, while in the file its bytes follow
    // directly on those of sample 0. Its voice mode and loop fields stay 0, which the
    // back-and-forth case relies on.
    put24(m, h1 + sample_header::DATA_START, 100);
    put24(m, h1 + sample_header::DATA_END, 100 + LEN1);
    put16(m, h1 + sample_header::C4_RATE, 8363);

    m[cell(0, 0, 0) + pattern_cell::NOTE] = 30;
    // Instruments count from 1: instrument 1 is descriptor 0, and 0 in a cell names none.
    m[cell(0, 0, 0) + pattern_cell::INSTRUMENT] = 1;
    m[cell(0, 0, 1) + pattern_cell::NOTE] = 88;
    m[cell(0, 0, 1) + pattern_cell::INSTRUMENT] = 2;
    m[cell(1, 5, 0) + pattern_cell::FX2_PARAM] = 0x37;  // arpeggio on the held note 30
    for (u32 i = 0; i < LEN0 + LEN1; ++i) m[sample_data_offset(NC, NP) + i] = static_cast<u8>(i * 37);
    return m;
}

// The checker sees exactly the bytes of the module in a block of their own, so that the
// sanitizer build catches a read past the end.
std::optional<module_check::Violation> check(const Bytes& m, std::size_t size) {
    // size must not exceed m.size(), since memcpy reads that many bytes from m. For size 0 the
    // block has one byte, but nothing is copied and the checker is told 0.
    auto block = std::make_unique<u8[]>(size ? size : 1);
    std::memcpy(block.get(), m.data(), size);
    return module_check::check(block.get(), size);
}
std::optional<module_check::Violation> check(const Bytes& m) { return check(m, m.size()); }

TEST(ModuleCheck, AcceptsAValidModule) {
    const auto v = check(valid_module());
    // gtest evaluates the streamed message only on failure, and then v holds a violation, so an
    // empty optional is not dereferenced.
    EXPECT_FALSE(v) << v->limit << " at " << v->offset;
}

// One change to a valid module and the answer it must bring. A null limit means the changed module
// is still accepted, and offset is then not looked at.
struct Broken {
    const char* what;
    std::function<void(Bytes&)> change;
    const char* limit;
    std::size_t offset;
};

TEST(ModuleCheck, RefusesEachBrokenLimitAtItsOffset) {
    // h5 is a descriptor that valid_module() leaves empty, so a case can fill it without touching
    // the first two samples. end is the size of the valid file.
    const u32 h0 = sample_header_offset(0), h1 = sample_header_offset(1), h5 = sample_header_offset(5);
    const u32 end = sample_data_offset(NC, NP) + LEN0 + LEN1;
    const Broken cases[] = {
        {"type 1", [](Bytes& m) { m[0] = 1; }, "module type not 2, 3 or 4", 0},
        {"type 5", [](Bytes& m) { m[0] = 5; }, "module type not 2, 3 or 4", 0},
        {"33 channels", [](Bytes& m) { m[CHANNELS_MINUS_ONE_OFFSET] = 32; }, "more than 32 channels", 0x1101},
        {"256 patterns", [](Bytes& m) { m[PATTERNS_MINUS_ONE_OFFSET] = 255; }, "more than 255 patterns", 0x1102},
        {"empty order list", [](Bytes& m) { m[ORDER_LIST_OFFSET] = ORDER_END; }, "order list empty", 0x1001},
        {"order names pattern 2 of 2", [](Bytes& m) { m[ORDER_LIST_OFFSET + 1] = 2; }, "order entry names no pattern",
         0x1002},
        {"no end mark", [](Bytes& m) { std::memset(&m[ORDER_LIST_OFFSET], 0, ORDER_LIST_SIZE); },
         "order list without end mark", 0x1100},
        {"start after end", [&](Bytes& m) { put24(m, h1 + sample_header::DATA_START, 105); },
         "sample data_start after data_end", h1 + sample_header::DATA_START},
        {"65,536 bytes",
         [&](Bytes& m) {
             // 0x20000 - 0x10000 is exactly 65,536, the smallest length refused, and the end stays
             // below 1 MB so that the other limit is not met. The file lacks these bytes too, yet
             // the descriptor is what must be reported.
             put24(m, h5 + sample_header::DATA_START, 0x10000);
             put24(m, h5 + sample_header::DATA_END, 0x20000);
         },
         "sample of 65,536 bytes or more", h5 + sample_header::DATA_END},
        {"end at 1 MB",
         [&](Bytes& m) {
             // Start and end are equal, so the descriptor is empty; its end is still held to the
             // card's 1 MB, and 0x100000 itself is already outside.
             put24(m, h5 + sample_header::DATA_START, 0x100000);
             put24(m, h5 + sample_header::DATA_END, 0x100000);
         },
         "sample data_end outside card memory", h5 + sample_header::DATA_END},
        {"16-bit data", [&](Bytes& m) { m[h1 + sample_header::VOICE_MODE] = 0x04; }, "16-bit voice mode",
         h1 + sample_header::VOICE_MODE},
        {"loop start at loop end", [&](Bytes& m) { put24(m, h0 + sample_header::LOOP_START, LEN0); },
         "loop start not before loop end", h0 + sample_header::LOOP_START},
        {"loop end past the sample", [&](Bytes& m) { put24(m, h0 + sample_header::LOOP_END, LEN0 + 1); },
         "loop end past the sample", h0 + sample_header::LOOP_END},
        {"a one-shot 0x10 needs no loop",
         [&](Bytes& m) {
             // The loop start of 9 lies behind the loop end of 6, but without bit 0x08 the loop
             // fields are not checked.
             m[h0 + sample_header::VOICE_MODE] = 0x10;
             put24(m, h0 + sample_header::LOOP_START, 9);
         },
         nullptr, 0},
        {"back-and-forth loop checked too", [&](Bytes& m) { m[h1 + sample_header::VOICE_MODE] = 0x18; },
         "loop start not before loop end", h1 + sample_header::LOOP_START},
        {"one byte missing", [](Bytes& m) { m.pop_back(); }, "sample data shorter than the descriptors ask", end - 1},
        {"one byte extra", [](Bytes& m) { m.push_back(0); }, "bytes after the sample data", end},
        {"empty descriptor takes no data",
         [&](Bytes& m) {
             put24(m, h5 + sample_header::DATA_START, 500);
             put24(m, h5 + sample_header::DATA_END, 500);
         },
         nullptr, 0},
        {"note 89", [](Bytes& m) { m[cell(1, 63, 1) + pattern_cell::NOTE] = 89; }, "note above 88", cell(1, 63, 1)},
        {"instrument of an empty descriptor", [](Bytes& m) { m[cell(1, 2, 0) + pattern_cell::INSTRUMENT] = 3; },
         "instrument without a sample", cell(1, 2, 0) + pattern_cell::INSTRUMENT},
        {"instrument 255 of an empty descriptor", [](Bytes& m) { m[cell(0, 9, 1) + pattern_cell::INSTRUMENT] = 255; },
         "instrument without a sample", cell(0, 9, 1) + pattern_cell::INSTRUMENT},
        {"arpeggio 88 + 3", [](Bytes& m) { m[cell(0, 1, 1) + pattern_cell::FX1_PARAM] = 0x03; },
         "arpeggio above note 90", cell(0, 1, 1) + pattern_cell::FX1_PARAM},
        {"arpeggio 88 + 2 reaches 90", [](Bytes& m) { m[cell(0, 1, 1) + pattern_cell::FX1_PARAM] = 0x21; }, nullptr, 0},
        {"arpeggio on the cell's own note",
         [](Bytes& m) {
             m[cell(1, 8, 0) + pattern_cell::NOTE] = 80;
             m[cell(1, 8, 0) + pattern_cell::FX2_PARAM] = 0xB0;
         },
         "arpeggio above note 90", cell(1, 8, 0) + pattern_cell::FX2_PARAM},
        // Channel 0 plays note 80 later; an arpeggio before it on a held note is bounded by it,
        // since the order list or a jump may reach that note first.
        {"arpeggio on a held note",
         [](Bytes& m) {
             // Note 80 in row 8 bounds row 5 as well: 80 + 11 is 91, although the note before it
             // on this channel is 30 and 30 + 11 would pass.
             m[cell(1, 8, 0) + pattern_cell::NOTE] = 80;
             m[cell(1, 5, 0) + pattern_cell::FX2_PARAM] = 0xB0;
         },
         "arpeggio above note 90", cell(1, 5, 0) + pattern_cell::FX2_PARAM},
        {"a note delay keeps the older note",
         [](Bytes& m) {
             m[cell(0, 0, 1) + pattern_cell::NOTE] = 20;  // channel 1's highest note becomes 85
             m[cell(0, 4, 1) + pattern_cell::NOTE] = 85;
             m[cell(0, 8, 1) + pattern_cell::NOTE] = 10;
             // With the delay in its cell, note 10 is not yet playing when the arpeggio starts, so
             // the channel's highest note counts: 85 + 7 is 92, while 10 + 7 would pass.
             m[cell(0, 8, 1) + pattern_cell::FX1_COMMAND] = 0x0E;
             m[cell(0, 8, 1) + pattern_cell::FX1_PARAM] = 0xD2;
             m[cell(0, 8, 1) + pattern_cell::FX2_PARAM] = 0x70;
         },
         "arpeggio above note 90", cell(0, 8, 1) + pattern_cell::FX2_PARAM},
        {"command 0 with parameter 0 is empty", [](Bytes& m) { m[cell(0, 0, 1) + pattern_cell::FX2_PARAM] = 0; },
         nullptr, 0},
        {"other commands are not arpeggios",
         [](Bytes& m) {
             m[cell(0, 0, 1) + pattern_cell::FX2_COMMAND] = 0x0A;
             m[cell(0, 0, 1) + pattern_cell::FX2_PARAM] = 0xFF;
         },
         nullptr, 0},
    };
    for (const auto& c : cases) {
        Bytes m = valid_module();
        c.change(m);
        const auto v = check(m);
        if (!c.limit) {
            EXPECT_FALSE(v) << c.what << ": " << v->limit << " at " << v->offset;
            continue;
        }
        // ASSERT and not EXPECT, because v is dereferenced next; a broken module that gets
        // accepted therefore ends the whole test.
        ASSERT_TRUE(v) << c.what;
        EXPECT_EQ(v->limit, c.limit) << c.what;
        EXPECT_EQ(v->offset, c.offset) << c.what;
    }
}

TEST(ModuleCheck, RefusesEveryTruncationWithoutReadingPastIt) {
    const Bytes m = valid_module();
    for (std::size_t size = 0; size < m.size(); ++size) {
        const auto v = check(m, size);
        ASSERT_TRUE(v) << "accepted " << size << " of " << m.size() << " bytes";
        // An offset equal to size is allowed: it names the first missing byte.
        EXPECT_LE(v->offset, size) << "size " << size;
    }
    // The lengths where one part after the other goes missing, with the limit each one meets.
    const struct {
        // The violation is expected at the cut itself, so size serves as the offset too. With two
        // channels, PAN_TABLE_OFFSET + 1 leaves one of two pan entries, and sample_data_offset - 1
        // loses the last pattern byte.
        std::size_t size;
        const char* limit;
    } cuts[] = {
        {0, "file shorter than the module header"},
        {PAN_TABLE_OFFSET - 1, "file shorter than the module header"},
        {PAN_TABLE_OFFSET + 1, "file shorter than the pan table"},
        {PAN_TABLE_OFFSET + NC, "file shorter than its patterns"},
        {sample_data_offset(NC, NP) - 1, "file shorter than its patterns"},
        {sample_data_offset(NC, NP), "sample data shorter than the descriptors ask"},
    };
    for (const auto& cut : cuts) {
        const auto v = check(m, cut.size);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->limit, cut.limit) << "size " << cut.size;
        EXPECT_EQ(v->offset, cut.size);
    }
}

TEST(ModuleCheck, CellAtNamesPatternRowAndChannel) {
    const Bytes m = valid_module();
    const struct {
        // The hits use bytes 0, 3 and 5 of a cell, since an offset inside a cell has to resolve to
        // that cell; 5 is its last byte.
        std::size_t offset;
        unsigned pattern, row, channel;
    } hits[] = {
        {cell(0, 0, 0), 0, 0, 0},
        {cell(0, 0, 1) + 5, 0, 0, 1},
        {cell(1, 10, 1) + 3, 1, 10, 1},
        {cell(1, 63, 1) + 5, 1, 63, 1},
    };
    for (const auto& h : hits) {
        const auto p = module_check::cell_at(m.data(), m.size(), h.offset);
        ASSERT_TRUE(p) << h.offset;
        EXPECT_EQ(p->pattern, h.pattern);
        EXPECT_EQ(p->row, h.row);
        EXPECT_EQ(p->channel, h.channel);
    }
    for (std::size_t outside :
         {std::size_t{0}, std::size_t{cell(0, 0, 0) - 1}, std::size_t{sample_data_offset(NC, NP)}, m.size() + 10})
        EXPECT_FALSE(module_check::cell_at(m.data(), m.size(), outside)) << outside;
    EXPECT_FALSE(module_check::cell_at(m.data(), 100, 50)) << "too short for the counts";

    // The worked example of the layout: four channels, channel 2 of row 10 of pattern 3.
    Bytes four(0x3000, 0);
    // Four channels make a row 24 bytes, so the cell lies 3 * 64 * 24 + 10 * 24 + 2 * 6 = 4860
    // bytes into the patterns. The 17 patterns declared here would need 26,112 bytes, more than
    // the 0x3000 given, so cell_at has to answer without a complete file.
    four[CHANNELS_MINUS_ONE_OFFSET] = 3;
    four[PATTERNS_MINUS_ONE_OFFSET] = 16;
    const auto p = module_check::cell_at(four.data(), four.size(), 0x2403);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pattern, 3u);
    EXPECT_EQ(p->row, 10u);
    EXPECT_EQ(p->channel, 2u);
}

}  // namespace
