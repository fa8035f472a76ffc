// The classic tracker module (31 samples and a four-letter tag at offset 1080, or the older
// 15 samples without one) converted to and from the house format the player reads. Pure
// functions over byte buffers: nothing outside [bytes, bytes + size) is ever read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace classic_module {

// Where a conversion lost or changed something. pattern, row and channel are -1 when the note is
// about the module or a sample as a whole; channels count from 0, as in modplay's traces.
struct Note {
    int pattern = -1, row = -1, channel = -1;
    std::string what;
};
// "pattern 3, row 10, channel 2: what", or just "what".
std::string describe(const Note& note);

// The notes of one kind (the same words): how many there are and the first of them.
struct NoteGroup {
    Note first;
    std::size_t count = 0;
};
// One group per kind, in the order each kind first comes.
std::vector<NoteGroup> group_notes(const std::vector<Note>& notes);
// "what: 79 places, first pattern 3 row 11 channel 3", "what: pattern 3 row 11 channel 3" for one
// place; a note about the module as a whole is its words ("what (2 times)" when repeated).
std::string describe(const NoteGroup& group);

// What a classic module says about itself that the house format has no place for: kept beside
// the converted image, to show. Trailing spaces and everything from the first NUL are left out.
struct Names {
    std::string title;                  // up to 20 bytes
    std::vector<std::string> samples;   // one per classic sample (31 or 15), up to 22 bytes each
};

struct Conversion {
    std::vector<std::uint8_t> module;  // the converted file; empty when refused
    std::vector<Note> notes;
    Names names;                       // to_house: the classic module's names
    std::string refusal;               // why the input cannot be converted; empty on success
    bool ok() const { return refusal.empty(); }
};

// A classic module's layout as told by its header.
struct Layout {
    unsigned samples;          // 31, or 15 for the untagged variant
    unsigned channels;         // 1..32
    std::string tag;           // "M.K.", "8CHN", ...; empty for 15 samples
};

// The classic module in the buffer, told by content alone: a known tag at offset 1080, or a
// 15-sample header whose every field is in range and whose sizes add up to the file's exact size.
// nullopt when the buffer is neither.
std::optional<Layout> identify(const std::uint8_t* bytes, std::size_t size);

// True when the buffer is a 15-sample module in all but its size: such a file cannot be told
// from other data reliably, so it is refused with that reason instead of being guessed at.
bool looks_like_untagged_classic(const std::uint8_t* bytes, std::size_t size);

// Classic module -> house format (type 4, the player's variant with the classic commands'
// one-row effects and 256-byte sample offsets). Every command the player has with the same
// meaning is kept; the others are dropped, each with a note.
Conversion to_house(const std::uint8_t* bytes, std::size_t size);

// A name from a file as it may be shown on a terminal: every byte that is not printable ASCII
// (a control that a terminal would act on, or half of some other code page's letter) as '?'.
std::string printable(const std::string& name);

// What a house file written from a classic module loses of its names, with the bytes that go:
// the title and the sample names, each kind on one note.
std::vector<Note> names_lost(const Names& names);

// House format -> classic module (31 samples; "M.K." for four channels). The house module must
// pass module_check; `title` (at most 20 bytes kept) names the song.
Conversion to_classic(const std::uint8_t* bytes, std::size_t size, const std::string& title);

// The largest classic module: 32 channels, 128 patterns, 31 samples of 131,070 bytes.
inline constexpr std::size_t MAX_CLASSIC_SIZE = 1084 + 128u * 64 * 32 * 4 + 31u * 131'070;

// Finetune (-8..7, eighths of a semitone) <-> the C4 rate at which the player sounds a note as
// the classic players sound it with that finetune (they tune half a semitone lower).
std::uint16_t c4_rate_of_finetune(int finetune);
int finetune_of_c4_rate(std::uint16_t c4_rate);

// The player's note (1..88) nearest in pitch to a classic period (1..4095), and the period the
// classic format writes for a note.
unsigned note_of_period(unsigned period);
unsigned period_of_note(unsigned note);

// Volumes 0..64 <-> 0..255.
std::uint8_t house_volume(unsigned classic_volume);
unsigned classic_volume(std::uint8_t house_volume);

}  // namespace classic_module
