// Checks a module file against the limits within which the player plays it correctly. The player
// itself trusts its module; hosts that play files from outside check them here first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace module_check {

struct Violation {
    std::string limit;   // which limit is broken, in words, e.g. "note above 88"
    std::size_t offset;  // byte offset in the file where it is broken
};

// Checks a module file against every limit of the module format; never reads outside
// [bytes, bytes+size). Returns the first broken limit in file order of the checks: the fixed
// parts and the counts, the order list, the sample descriptors, the size of the sample data,
// then the pattern cells.
//
// The arpeggio limit (note + x and note + y at most 90) needs the note the channel holds when
// the arpeggio starts. A cell with its own note (and no note delay) uses that note. Otherwise the
// channel keeps some earlier note of the same channel, which may come from any pattern the order
// list or a jump leads to, so the check takes the highest note that channel has anywhere in the
// module: a safe bound that never lets an out-of-table arpeggio through.
std::optional<Violation> check(const std::uint8_t* bytes, std::size_t size);

// For cells: pattern, row and channel of a file offset inside the pattern data (or nullopt).
struct CellPosition {
    unsigned pattern, row, channel;
};
std::optional<CellPosition> cell_at(const std::uint8_t* bytes, std::size_t size, std::size_t offset);

}  // namespace module_check
