#include "hosts/classic_module/module_file.h"

#include <algorithm>
#include <cstdio>

#include "hosts/common/bounded_file.h"
#include "hosts/module_check/module_check.h"
#include "player/module.h"

namespace module_file {

std::size_t largest_module() {
    // 32 channels of 255 patterns, and 256 samples just under 64 KB each.
    const std::size_t house = player::sample_data_offset(32, 255) + std::size_t{256} * 0xFFFF;
    return std::max(house, classic_module::MAX_CLASSIC_SIZE);
}

namespace {

Loaded refused(const std::string& path, const std::string& reason) {
    Loaded l;
    l.exit_code = REFUSED;
    l.error = path + ": refused: " + reason;
    return l;
}

// "note above 88 at byte offset 9219 (0x2403), pattern 3, row 10, channel 2"
std::string where(const std::vector<std::uint8_t>& image, const module_check::Violation& v, bool show_offset) {
    char text[160] = "";
    if (show_offset) std::snprintf(text, sizeof text, " at byte offset %zu (0x%zx)", v.offset, v.offset);
    std::string out = v.limit + text;
    if (const auto cell = module_check::cell_at(image.data(), image.size(), v.offset)) {
        std::snprintf(text, sizeof text, "%s pattern %u, row %u, channel %u", show_offset ? "," : " at", cell->pattern,
                      cell->row, cell->channel);
        out += text;
    }
    return out;
}

}  // namespace

Loaded load_bytes(const std::string& path, std::vector<std::uint8_t> bytes) {
    if (const auto layout = classic_module::identify(bytes.data(), bytes.size())) {
        classic_module::Conversion c = classic_module::to_house(bytes.data(), bytes.size());
        if (!c.ok()) return refused(path, c.refusal);
        if (const auto v = module_check::check(c.module.data(), c.module.size()))
            return refused(path, "the converted module breaks a limit: " + where(c.module, *v, false));
        Loaded l;
        l.image = std::move(c.module);
        l.notes = std::move(c.notes);
        l.classic = true;
        l.format = layout->samples == 15 ? "classic module, 15 samples, 4 channels"
                                         : "classic module (" + layout->tag + "), " + std::to_string(layout->channels) +
                                               " channels";
        return l;
    }
    const bool house_type = !bytes.empty() && bytes[0] >= 2 && bytes[0] <= 4;
    if (!house_type && classic_module::looks_like_untagged_classic(bytes.data(), bytes.size()))
        return refused(path, classic_module::to_house(bytes.data(), bytes.size()).refusal);
    if (const auto v = module_check::check(bytes.data(), bytes.size())) {
        std::string reason = where(bytes, *v, true);
        if (!house_type) reason += "; not a classic module either: no known tag at offset 1080";
        return refused(path, reason);
    }
    Loaded l;
    l.format = "house module, type " + std::to_string(bytes[player::MODULE_TYPE_OFFSET]);
    l.image = std::move(bytes);
    return l;
}

Loaded load(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!hosts::read_bounded(path, largest_module(), bytes, error)) {
        Loaded l;
        const bool too_large = error.rfind("larger", 0) == 0;
        l.exit_code = too_large ? REFUSED : UNREADABLE;
        l.error = path + ": " + (too_large ? "refused: " + error + ", the most a module can hold" : error);
        return l;
    }
    return load_bytes(path, std::move(bytes));
}

}  // namespace module_file
