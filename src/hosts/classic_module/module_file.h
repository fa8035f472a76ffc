// A module file as the hosts read it: bounded, told by its content, converted to the house
// format when it is a classic module, and checked against every limit of the house format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/classic_module/classic_module.h"

namespace module_file {

enum ExitCode : int { LOADED = 0, UNREADABLE = 1, REFUSED = 2 };

struct Loaded {
    int exit_code = LOADED;
    std::string error;                      // "FILE: reason" unless LOADED
    std::vector<std::uint8_t> image;        // the house-format module, checked
    bool classic = false;                   // converted from a classic module
    std::string format;                     // "house module, type 4" or "classic module (M.K.), 4 channels"
    std::vector<classic_module::Note> notes;  // what the conversion changed or dropped
    classic_module::Names names;            // a classic module's title and sample names
};

// The largest file either format can validly be: anything larger is refused before it is read
// whole (hosts::read_bounded).
std::size_t largest_module();

// Reads, identifies, converts and checks. `path` names the file in messages.
Loaded load(const std::string& path);
// The same for bytes already in memory.
Loaded load_bytes(const std::string& path, std::vector<std::uint8_t> bytes);

}  // namespace module_file
