/*
 * Tests a module image against the limits below and returns the first one broken with its byte
 * offset, or nothing when all hold. The steps build on each other: the head proves that the counts
 * are valid and the patterns lie within the file, the descriptors give the amount of sample data,
 * which must fill the rest of the file exactly, and only then are the cells read. In the other
 * direction, cell_at turns a byte offset into pattern, row and channel.
 */
#include "hosts/module_check/module_check.h"

#include <array>

#include "player/module.h"

namespace module_check {
namespace {

using namespace player;

constexpr unsigned MAX_CHANNELS = 32;
constexpr unsigned MAX_PATTERNS = 255;
constexpr unsigned MAX_NOTE = 88;
constexpr unsigned MAX_ARPEGGIO_NOTE = 90;     // PitchTable has entries 0..90
constexpr std::size_t CARD_MEMORY = 0x100000;  // 1 MB; the upload also writes at data_end
constexpr std::size_t MAX_SAMPLE_LENGTH = 0xFFFF;
constexpr u8 CMD_ARPEGGIO = 0x00;
constexpr u8 CMD_EXTENDED = 0x0E;
constexpr u8 EXT_NOTE_DELAY = 0xD;

struct Counts {
    unsigned channels;
    unsigned patterns;
};

// The file stores each count less one, so a byte of 7 means 8. Neither count can be 0, which lets
// other code divide by the channels.
Counts counts_of(const u8* bytes) {
    return {bytes[CHANNELS_MINUS_ONE_OFFSET] + 1u, bytes[PATTERNS_MINUS_ONE_OFFSET] + 1u};
}

// Also the offset at which the sample data begins.
std::size_t pattern_data_end(const Counts& c) {
    return static_cast<std::size_t>(pattern_offset(c.channels, 0)) +
           static_cast<std::size_t>(c.patterns) * c.channels * PATTERN_BYTES_PER_CHANNEL;
}

bool loops(u8 voice_mode) { return voice_mode != VOICE_MODE_ONE_SHOT && voice_mode != VOICE_MODE_ONE_SHOT_ALT; }

// An empty slot has equal start and end addresses; check_headers lets such a descriptor pass, and
// only a cell that uses it is refused.
bool holds_sample(const u8* header) {
    return read24(header + sample_header::DATA_END) != read24(header + sample_header::DATA_START);
}

// The high half of the parameter picks the extended command: 0x0E with 0xD3 is a note delay, 0x0E
// with 0xC3 is not.
bool is_note_delay(u8 command, u8 param) { return command == CMD_EXTENDED && (param >> 4) == EXT_NOTE_DELAY; }

std::optional<Violation> fail(const char* limit, std::size_t offset) { return Violation{limit, offset}; }

// Fixed parts, counts and the order list. Leaves the counts in `c` when they are valid.
std::optional<Violation> check_head(const u8* bytes, std::size_t size, Counts& c) {
    // Has to come first, because the type, the counts and the order list are read without a
    // further look at the size.
    if (size < PAN_TABLE_OFFSET) return fail("file shorter than the module header", size);
    const u8 type = bytes[MODULE_TYPE_OFFSET];
    if (type < 2 || type > 4) return fail("module type not 2, 3 or 4", MODULE_TYPE_OFFSET);
    // Compared as stored, one less than the count: 31 is 32 channels and passes, 32 is refused.
    // The array in check_cells has room for no more.
    if (bytes[CHANNELS_MINUS_ONE_OFFSET] >= MAX_CHANNELS)
        return fail("more than 32 channels", CHANNELS_MINUS_ONE_OFFSET);
    if (bytes[PATTERNS_MINUS_ONE_OFFSET] >= MAX_PATTERNS)
        return fail("more than 255 patterns", PATTERNS_MINUS_ONE_OFFSET);
    c = counts_of(bytes);
    if (size < PAN_TABLE_OFFSET + c.channels) return fail("file shorter than the pan table", size);

    const u8* orders = bytes + ORDER_LIST_OFFSET;
    if (orders[0] == ORDER_END) return fail("order list empty", ORDER_LIST_OFFSET);
    unsigned i = 0;
    // Entries after the end mark are not looked at.
    for (; i < ORDER_LIST_SIZE && orders[i] != ORDER_END; ++i) {
        if (orders[i] >= c.patterns) return fail("order entry names no pattern", ORDER_LIST_OFFSET + i);
    }
    if (i == ORDER_LIST_SIZE) return fail("order list without end mark", ORDER_LIST_OFFSET + ORDER_LIST_SIZE - 1);

    // A longer file is fine here; check compares what follows the patterns with the descriptors.
    if (size < pattern_data_end(c)) return fail("file shorter than its patterns", size);
    return std::nullopt;
}

// Every descriptor's addresses and mode; adds up the sample data they ask for.
std::optional<Violation> check_headers(const u8* bytes, std::size_t& wanted) {
    wanted = 0;
    for (u32 k = 0; k < SAMPLE_HEADER_COUNT; ++k) {
        const u32 at = sample_header_offset(k);
        const u8* h = bytes + at;
        const u32 start = read24(h + sample_header::DATA_START);
        const u32 end = read24(h + sample_header::DATA_END);
        const u8 mode = h[sample_header::VOICE_MODE];
        // Must precede the subtraction, which is unsigned and would wrap to a huge length.
        if (start > end) return fail("sample data_start after data_end", at + sample_header::DATA_START);
        const std::size_t length = end - start;
        if (length > MAX_SAMPLE_LENGTH) return fail("sample of 65,536 bytes or more", at + sample_header::DATA_END);
        // The end address itself must lie on the card, so 0xFFFFF is the highest one accepted.
        if (end >= CARD_MEMORY) return fail("sample data_end outside card memory", at + sample_header::DATA_END);
        if (mode & VOICE_MODE_16_BIT) return fail("16-bit voice mode", at + sample_header::VOICE_MODE);
        // Loop points of one-shot samples are ignored. For the others they count from the start of
        // the sample, and a loop may end exactly at its length. An empty slot with a looping mode
        // cannot pass: its length is 0, while a loop end must be above its start.
        if (loops(mode)) {
            const u32 loop_start = read24(h + sample_header::LOOP_START);
            const u32 loop_end = read24(h + sample_header::LOOP_END);
            if (loop_start >= loop_end) return fail("loop start not before loop end", at + sample_header::LOOP_START);
            if (loop_end > length) return fail("loop end past the sample", at + sample_header::LOOP_END);
        }
        wanted += length;
    }
    return std::nullopt;
}

// Needs two passes: a channel's highest note may stand in a later pattern than the arpeggio it
// limits, so all notes are gathered before any arpeggio is judged.
std::optional<Violation> check_cells(const u8* bytes, const Counts& c) {
    // Highest note of each channel anywhere: the bound for an arpeggio that plays an older note.
    std::array<unsigned, MAX_CHANNELS> highest{};
    const std::size_t first = pattern_offset(c.channels, 0);
    const std::size_t cells = static_cast<std::size_t>(c.patterns) * ROWS_PER_PATTERN * c.channels;
    for (std::size_t i = 0; i < cells; ++i) {
        const u8* cell = bytes + first + i * CELL_SIZE;
        // Cells lie row by row with the channels side by side: with 4 channels, cell 6 is channel
        // 2 of row 1.
        const unsigned channel = i % c.channels;
        const u8 note = cell[pattern_cell::NOTE];
        if (note > MAX_NOTE) return fail("note above 88", first + i * CELL_SIZE + pattern_cell::NOTE);
        if (note > highest[channel]) highest[channel] = note;
    }
    for (std::size_t i = 0; i < cells; ++i) {
        const std::size_t at = first + i * CELL_SIZE;
        const u8* cell = bytes + at;
        const u8 instrument = cell[pattern_cell::INSTRUMENT];
        // Instruments count from 1 and 0 means none, so instrument 1 uses descriptor 0.
        if (instrument != 0 && !holds_sample(bytes + sample_header_offset(instrument - 1u)))
            return fail("instrument without a sample", at + pattern_cell::INSTRUMENT);

        const u8 cmd1 = cell[pattern_cell::FX1_COMMAND], param1 = cell[pattern_cell::FX1_PARAM];
        const u8 cmd2 = cell[pattern_cell::FX2_COMMAND], param2 = cell[pattern_cell::FX2_PARAM];
        const bool delayed = is_note_delay(cmd1, param1) || is_note_delay(cmd2, param2);
        const u8 own = cell[pattern_cell::NOTE];
        // A delayed note leaves the older one sounding at first, so the cell's own note is no
        // bound then. The channel's highest covers both, as it includes this cell's note.
        const unsigned note = (own != 0 && !delayed) ? own : highest[i % c.channels];
        const struct {
            u8 command, param;
            u32 param_field;
        } columns[] = {
            {cmd1, param1, pattern_cell::FX1_PARAM},
            {cmd2, param2, pattern_cell::FX2_PARAM},
        };
        for (const auto& col : columns) {
            // Command 0 with parameter 0 is an empty column, not an arpeggio.
            if (col.command != CMD_ARPEGGIO || col.param == 0) continue;
            // The two halves of the parameter are steps above the note, and the larger decides:
            // 0x47 reaches 7 up, so note 83 gives 90 and passes, while 84 gives 91 and is refused.
            const unsigned widest = (col.param >> 4) > (col.param & 15) ? (col.param >> 4) : (col.param & 15);
            if (note + widest > MAX_ARPEGGIO_NOTE) return fail("arpeggio above note 90", at + col.param_field);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Violation> check(const std::uint8_t* bytes, std::size_t size) {
    Counts c{};
    if (auto v = check_head(bytes, size, c)) return v;
    std::size_t wanted = 0;
    if (auto v = check_headers(bytes, wanted)) return v;
    const std::size_t data = pattern_data_end(c);
    // Cannot wrap, since check_head has refused a file that ends before its patterns do.
    if (size - data < wanted) return fail("sample data shorter than the descriptors ask", size);
    if (size - data > wanted) return fail("bytes after the sample data", data + wanted);
    return check_cells(bytes, c);
}

// Does not need an image that passed check: it asks only that the count bytes can be read, and
// gives nothing for an offset outside the pattern data.
std::optional<CellPosition> cell_at(const std::uint8_t* bytes, std::size_t size, std::size_t offset) {
    if (size < PAN_TABLE_OFFSET || offset >= size) return std::nullopt;
    const Counts c = counts_of(bytes);
    const std::size_t first = pattern_offset(c.channels, 0);
    if (offset < first || offset >= pattern_data_end(c)) return std::nullopt;
    // The division drops the place within the cell, so an offset to any byte of a cell finds that
    // cell.
    const std::size_t index = (offset - first) / CELL_SIZE;
    return CellPosition{static_cast<unsigned>(index / (ROWS_PER_PATTERN * c.channels)),
                        static_cast<unsigned>(index / c.channels % ROWS_PER_PATTERN),
                        static_cast<unsigned>(index % c.channels)};
}

}  // namespace module_check
