/*
 * Turns a file, or bytes already in memory, into a house-format image that passed module_check, or
 * into an exit code with a worded reason. load reads the file under the size bound and hands the
 * bytes to load_bytes, which tries a classic module first, then the marks of foreign formats, then
 * a house module. A converted classic module goes through the same check as a house file, so
 * either way the image keeps the same limits. On refusal the image stays empty and only the code
 * and the error are set.
 */
#include "hosts/classic_module/module_file.h"

#include <algorithm>
#include <string_view>
#include <cstdio>

#include "hosts/common/bounded_file.h"
#include "hosts/module_check/module_check.h"
#include "player/module.h"
#include "player/player.h"

namespace module_file {

std::size_t largest_module() {
    // 32 channels of 255 patterns, and 256 samples just under 64 KB each.
    const std::size_t house = player::sample_data_offset(32, 255) + std::size_t{256} * 0xFFFF;
    // The format is not known until the bytes are in memory, so the read bound has to admit the
    // larger of the two.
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
    // Only an offset that falls on a pattern cell gets a position; for the rest the text ends
    // after the limit and the optional offset.
    if (const auto cell = module_check::cell_at(image.data(), image.size(), v.offset)) {
        std::snprintf(text, sizeof text, "%s pattern %u, row %u, channel %u", show_offset ? "," : " at", cell->pattern,
                      cell->row, cell->channel);
        out += text;
    }
    return out;
}

// What a file that is no module of ours is, told by the marks its format puts in it.
std::string other_format(const std::vector<std::uint8_t>& b) {
    // The size test comes first, so a file too short for a mark simply does not match. Marks are
    // compared as unsigned bytes because char may be signed, and 0x8b in a mark would then never
    // equal the same byte in the file.
    const auto at = [&](std::size_t offset, std::string_view mark) {
        return b.size() >= offset + mark.size() &&
               std::equal(mark.begin(), mark.end(), b.begin() + static_cast<std::ptrdiff_t>(offset),
                          [](char m, std::uint8_t c) { return static_cast<std::uint8_t>(m) == c; });
    };
    // The word "compressed" in a description matters: load_bytes looks for it to add the advice to
    // uncompress. The xz mark is split into two literals because the 7 would otherwise be read as
    // part of the hex escape.
    static const struct {
        std::size_t offset;
        std::string_view mark, what;
    } marks[] = {
        {0, "Extended Module: ", "an XM module (FastTracker 2)"},
        {44, "SCRM", "an S3M module (Scream Tracker 3)"},
        {0, "IMPM", "an IT module (Impulse Tracker)"},
        {0, "MTM", "an MTM module (MultiTracker)"},
        {0, "MMD", "a MED module (OctaMED)"},
        {0, "OKTASONG", "an Oktalyzer module"},
        {44, "PTMF", "a PTM module (Poly Tracker)"},
        {0, "MAS_UTrack_V00", "an ULT module (UltraTracker)"},
        {0, "DBM0", "a DBM module (DigiBooster Pro)"},
        {0, "\x1f\x8b", "a gzip-compressed file"},
        {0, "BZh", "a bzip2-compressed file"},
        {0, "\xfd" "7zXZ", "an xz-compressed file"},
        {0, "\x28\xb5\x2f\xfd", "a zstd-compressed file"},
        {0, "PK\x03\x04", "a zip archive (compressed)"},
        {0, "7z\xbc\xaf\x27\x1c", "a 7-Zip archive (compressed)"},
        {0, "Rar!\x1a\x07", "a RAR archive (compressed)"},
        {2, "-lh", "an LHA archive (compressed)"},
        {0, "PP20", "a PowerPacker-compressed file"},
        {0, "XPKF", "an XPK-compressed file"},
        {0, "\x1f\x9d", "a compress (.Z) file"},
        {0, "LZIP", "an lzip-compressed file"},
    };
    for (const auto& m : marks)
        if (at(m.offset, m.mark)) return std::string(m.what);
    // RIFF also wraps other kinds of data, so the second mark at offset 8 is needed as well.
    if (at(0, "RIFF") && at(8, "WAVE")) return "a WAV sound file";
    return "";
}

}  // namespace

Loaded load_bytes(const std::string& path, std::vector<std::uint8_t> bytes) {
    // This goes first because a classic module starts with its title, whose first bytes could pass
    // for a house type or a foreign mark.
    if (const auto layout = classic_module::identify(bytes.data(), bytes.size())) {
        classic_module::Conversion c = classic_module::to_house(bytes.data(), bytes.size());
        if (!c.ok()) return refused(path, c.refusal);
        // No byte offset is shown here: it would point into the converted image, not into the file
        // the user has.
        if (const auto v = module_check::check(c.module.data(), c.module.size()))
            return refused(path, "the converted module breaks a limit: " + where(c.module, *v, false));
        Loaded l;
        l.image = std::move(c.module);
        l.notes = std::move(c.notes);
        l.names = std::move(c.names);
        l.classic = true;
        l.format = layout->samples == 15 ? "classic module, 15 samples, 4 channels"
                                         : "classic module (" + layout->tag + "), " + std::to_string(layout->channels) +
                                               " channels";
        return l;
    }
    if (const std::string kind = other_format(bytes); !kind.empty())
        return refused(path, kind + (kind.find("compressed") != std::string::npos ? "; uncompress it first:" : ";") +
                                 " only house modules and classic tracker modules are read");
    // Has to come before the type test, which reads the first byte.
    if (bytes.empty()) return refused(path, "the file is empty");
    const bool house_type = bytes[0] >= 2 && bytes[0] <= 4;
    if (!house_type) {
        // The conversion is run only for the wording of its refusal.
        if (classic_module::looks_like_untagged_classic(bytes.data(), bytes.size()))
            return refused(path, classic_module::to_house(bytes.data(), bytes.size()).refusal);
        // A house module in all but its type is told so.
        const std::uint8_t type = bytes[player::MODULE_TYPE_OFFSET];
        // The type is set to a valid one for a trial check, then put back, so that the second
        // check reports the type byte really in the file. Dereferencing that second result relies
        // on check rejecting any type outside 2 to 4.
        bytes[player::MODULE_TYPE_OFFSET] = player::MODULE_TYPE_4;
        const bool house_but_type = !module_check::check(bytes.data(), bytes.size());
        bytes[player::MODULE_TYPE_OFFSET] = type;
        if (house_but_type) return refused(path, where(bytes, *module_check::check(bytes.data(), bytes.size()), true));
        std::string reason = "not a module: no known layout (a house module starts with its type, 2, 3 or 4; a classic one "
                             "has a known tag at offset 1080";
        // The four bytes at 1080 to 1083 are quoted only when all are printable ASCII, which keeps
        // control bytes out of the message.
        if (bytes.size() >= 1084 && std::all_of(bytes.begin() + 1080, bytes.begin() + 1084, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; }))
            reason += ", and \"" + std::string(bytes.begin() + 1080, bytes.begin() + 1084) + "\" is none of those";
        return refused(path, reason + ")");
    }
    if (const auto v = module_check::check(bytes.data(), bytes.size())) return refused(path, where(bytes, *v, true));
    Loaded l;
    // The type is read before the move, which gives the buffer away to the image.
    l.format = "house module, type " + std::to_string(bytes[player::MODULE_TYPE_OFFSET]);
    l.image = std::move(bytes);
    return l;
}

Loaded load(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!hosts::read_bounded(path, largest_module(), bytes, error)) {
        Loaded l;
        // Told by the first word of the error: read_bounded starts it with "larger" only when the
        // bound is passed. Rewording that message would turn this refusal into UNREADABLE.
        const bool too_large = error.rfind("larger", 0) == 0;
        l.exit_code = too_large ? REFUSED : UNREADABLE;
        l.error = path + ": " + (too_large ? "refused: " + error + ", the most a module can hold" : error);
        return l;
    }
    return load_bytes(path, std::move(bytes));
}

}  // namespace module_file
