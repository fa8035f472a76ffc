#include "hosts/classic_module/classic_module.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

#include "hosts/classic_module/calibration.h"
#include "hosts/module_check/module_check.h"
#include "player/module.h"
#include "player/pitch.h"

namespace classic_module {
namespace {

#include "hosts/classic_module/classic_tables.inc"

using player::u16;
using player::u32;
using player::u8;
using player::read16;
using player::read24;
using player::write16;
using player::write24;

constexpr u8 MODULE_TYPE_2 = 2, MODULE_TYPE_4 = 4;

// ---- The classic layout. Multi-byte fields are big-endian; lengths and loops count words.
constexpr std::size_t TITLE_SIZE = 20;
constexpr std::size_t SAMPLE_INFO_OFFSET = 20;
constexpr std::size_t SAMPLE_INFO_SIZE = 30;
constexpr std::size_t SAMPLE_NAME_SIZE = 22;
constexpr std::size_t INFO_LENGTH = 22, INFO_FINETUNE = 24, INFO_VOLUME = 25, INFO_LOOP_START = 26,
                      INFO_LOOP_LENGTH = 28;
constexpr std::size_t ORDER_TABLE_SIZE = 128;
constexpr std::size_t TAG_OFFSET = 1080;
constexpr std::size_t CLASSIC_CELL_SIZE = 4;
constexpr unsigned CLASSIC_ROWS = 64;
constexpr unsigned MAX_CLASSIC_VOLUME = 64;
constexpr unsigned CLASSIC_PATTERNS = 128;
constexpr std::size_t MAX_CLASSIC_SAMPLE = 2 * 0xFFFF;
constexpr std::size_t MAX_HOUSE_SAMPLE = 0xFFFF;

// Where the song length, order table and patterns stand for 31 or 15 samples.
struct Offsets {
    std::size_t song_length, orders, patterns;
};
constexpr Offsets offsets_for(unsigned samples) {
    const std::size_t song_length = SAMPLE_INFO_OFFSET + samples * SAMPLE_INFO_SIZE;
    const std::size_t orders = song_length + 2;
    return {song_length, orders, orders + ORDER_TABLE_SIZE + (samples == 31 ? 4 : 0)};
}
static_assert(offsets_for(31).orders + ORDER_TABLE_SIZE == TAG_OFFSET);
static_assert(offsets_for(31).patterns == 1084 && offsets_for(15).patterns == 600);

unsigned be16(const u8* p) { return static_cast<unsigned>(p[0] << 8 | p[1]); }
void put_be16(u8* p, unsigned v) {
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}

// ---- The house commands (the player's names).
constexpr u8 CMD_ARPEGGIO = 0x00, CMD_PORTA_UP = 0x01, CMD_PORTA_DOWN = 0x02, CMD_TONE_PORTA = 0x03,
             CMD_VIBRATO = 0x04, CMD_TONE_PORTA_VOLUME_SLIDE = 0x05, CMD_VIBRATO_VOLUME_SLIDE = 0x06,
             CMD_TREMOLO = 0x07, CMD_SAMPLE_OFFSET = 0x09, CMD_VOLUME_SLIDE = 0x0A, CMD_POSITION_JUMP = 0x0B,
             CMD_SET_VOLUME = 0x0C, CMD_PATTERN_BREAK = 0x0D, CMD_EXTENDED = 0x0E, CMD_SPEED_TEMPO = 0x0F,
             CMD_SET_PAN = 0x10, CMD_RETRIGGER = 0x11;
constexpr u8 EXT_FINE_PORTA_UP = 0x1, EXT_FINE_PORTA_DOWN = 0x2, EXT_VIBRATO_WAVEFORM = 0x4, EXT_SET_C4_RATE = 0x5,
             EXT_PATTERN_LOOP = 0x6, EXT_TREMOLO_WAVEFORM = 0x7, EXT_RETRIGGER = 0x9, EXT_FINE_VOLUME_UP = 0xA,
             EXT_FINE_VOLUME_DOWN = 0xB, EXT_NOTE_CUT = 0xC, EXT_NOTE_DELAY = 0xD, EXT_PATTERN_DELAY = 0xE;
constexpr unsigned MAX_NOTE = 88, MAX_ARPEGGIO_NOTE = 90;
constexpr unsigned HOUSE_PAN_LEFT = 3, HOUSE_PAN_RIGHT = 12;
constexpr u32 CARD_MEMORY = 0x100000;
constexpr u32 SAMPLE_GAP = 2;  // between samples on the card, as the built-in song lays them out
constexpr u16 NO_SAMPLE_RATE = 8363;  // the C4 rate of the house songs' empty descriptors

// The classic format's pans by convention: left, right, right, left, and so on.
unsigned classic_pan(unsigned channel) { return (channel % 4 == 0 || channel % 4 == 3) ? HOUSE_PAN_LEFT : HOUSE_PAN_RIGHT; }

std::string format(const char* fmt, auto... args) {
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

// "E31", "C40": a classic command as trackers print it.
std::string classic_name(unsigned effect, unsigned param) { return format("%X%02X", effect, param); }

}  // namespace

std::string describe(const Note& note) {
    if (note.pattern < 0) return note.what;
    return format("pattern %d, row %d, channel %d: ", note.pattern, note.row, note.channel) + note.what;
}

std::vector<NoteGroup> group_notes(const std::vector<Note>& notes) {
    std::vector<NoteGroup> groups;
    std::map<std::string, std::size_t> index;  // the words -> their group
    for (const Note& note : notes) {
        const auto [at, added] = index.try_emplace(note.what, groups.size());
        if (added) groups.push_back({note, 0});
        ++groups[at->second].count;
    }
    return groups;
}

std::string describe(const NoteGroup& group) {
    const Note& n = group.first;
    if (n.pattern < 0) return group.count == 1 ? n.what : format("%s (%zu times)", n.what.c_str(), group.count);
    const std::string place = format("pattern %d row %d channel %d", n.pattern, n.row, n.channel);
    return group.count == 1 ? n.what + ": " + place : format("%s: %zu places, first ", n.what.c_str(), group.count) + place;
}

std::uint16_t c4_rate_of_finetune(int finetune) { return FINETUNE_C4_RATES[static_cast<unsigned>(std::clamp(finetune, -8, 7) + 8)]; }

int finetune_of_c4_rate(std::uint16_t c4_rate) {
    // The finetune whose pitch in the classic players is nearest, on average over C-2..B-3, to
    // the pitch the player gives the rate; a rate beyond the table takes its end.
    int best = 0;
    double best_distance = 1e9;
    for (int f = -8; f <= 7; ++f) {
        double mean = 0;
        for (unsigned note = CLASSIC_C2_NOTE; note <= CLASSIC_HIGHEST_NOTE; ++note)
            mean += std::log2(std::max(player_sample_rate(note, c4_rate), 1e-9) / classic_sample_rate(note, f));
        if (std::fabs(mean) < best_distance) best = f, best_distance = std::fabs(mean);
    }
    return best;
}

unsigned note_of_period(unsigned period) {
    if (period == 0) return 0;
    // Pitch is the player's constant over the period; the nearest note is the one whose pitch is
    // nearest on a log scale: between notes n and n + 1 the boundary is their geometric mean.
    const std::array<u32, 91>& table = pitch_table();
    const std::uint64_t pitch = static_cast<std::uint64_t>(table[1]) * player::BASE_PERIOD / period;
    unsigned note = 1;
    while (note < MAX_NOTE && pitch * pitch > static_cast<std::uint64_t>(table[note]) * table[note + 1]) ++note;
    return note;
}

unsigned period_of_note(unsigned note) { return note >= 1 && note <= MAX_NOTE ? player::PeriodTable[note] : 0; }

std::uint8_t house_volume(unsigned v) { return HOUSE_VOLUMES[std::min(v, MAX_CLASSIC_VOLUME)]; }

unsigned classic_volume(std::uint8_t v) {
    // A volume the classic one gives comes back as that one; any other goes to the classic volume
    // whose level is nearest, of equals the one nearest v * 64 / 255. Silence counts at the level
    // of the card's quietest word, so that the house volumes the card plays at it go to 0.
    const auto level = [](unsigned h) { return house_level_db(std::max(h, 1u)); };
    unsigned best = 0;
    for (unsigned c = 0; c <= MAX_CLASSIC_VOLUME; ++c) {
        if (HOUSE_VOLUMES[c] == v) return c;
        const double d = std::fabs(level(HOUSE_VOLUMES[c]) - level(v)), b = std::fabs(level(HOUSE_VOLUMES[best]) - level(v));
        if (d < b - 1e-9 || (d < b + 1e-9 && std::fabs(c - v * 64.0 / 255) < std::fabs(best - v * 64.0 / 255))) best = c;
    }
    return best;
}

// ---- Identification.

namespace {

std::optional<unsigned> channels_of_tag(const u8* t) {
    const std::string tag(reinterpret_cast<const char*>(t), 4);
    if (tag == "M.K." || tag == "M!K!" || tag == "M&K!" || tag == "FLT4" || tag == "N.T.") return 4;
    if (tag == "FLT8" || tag == "CD81" || tag == "OKTA" || tag == "OCTA") return 8;
    const auto digit = [](u8 c) { return c >= '0' && c <= '9'; };
    if (digit(t[0]) && tag.compare(1, 3, "CHN") == 0 && t[0] != '0') return t[0] - '0';
    if (tag.compare(0, 3, "TDZ") == 0 && t[3] >= '1' && t[3] <= '9') return t[3] - '0';
    if (digit(t[0]) && digit(t[1]) && (tag.compare(2, 2, "CH") == 0 || tag.compare(2, 2, "CN") == 0)) {
        const unsigned n = (t[0] - '0') * 10u + (t[1] - '0');
        if (n >= 10 && n <= 32) return n;
    }
    return std::nullopt;
}

// The sizes a classic header asks for: patterns and the sum of sample lengths.
struct Sizes {
    unsigned patterns = 0;
    std::size_t sample_bytes = 0;
};

Sizes sizes_of(const u8* bytes, unsigned samples) {
    const Offsets o = offsets_for(samples);
    Sizes s;
    for (std::size_t i = 0; i < ORDER_TABLE_SIZE; ++i)
        if (bytes[o.orders + i] < CLASSIC_PATTERNS) s.patterns = std::max(s.patterns, bytes[o.orders + i] + 1u);
    for (unsigned k = 0; k < samples; ++k)
        s.sample_bytes += 2u * be16(bytes + SAMPLE_INFO_OFFSET + k * SAMPLE_INFO_SIZE + INFO_LENGTH);
    return s;
}

std::size_t pattern_bytes(unsigned patterns, unsigned channels) {
    return static_cast<std::size_t>(patterns) * CLASSIC_ROWS * channels * CLASSIC_CELL_SIZE;
}

// Every field of a 15-sample header in the range its format allows.
bool untagged_header_in_range(const u8* bytes, std::size_t size) {
    const Offsets o = offsets_for(15);
    if (size < o.patterns) return false;
    for (std::size_t i = 0; i < TITLE_SIZE; ++i) {
        const u8 c = bytes[i];
        if (c != 0 && (c < 0x20 || c > 0x7E)) return false;
    }
    for (unsigned k = 0; k < 15; ++k) {
        const u8* info = bytes + SAMPLE_INFO_OFFSET + k * SAMPLE_INFO_SIZE;
        for (std::size_t i = 0; i < SAMPLE_NAME_SIZE; ++i)
            if (info[i] != 0 && (info[i] < 0x20 || info[i] > 0x7E)) return false;
        if (info[INFO_FINETUNE] > 0x0F || info[INFO_VOLUME] > MAX_CLASSIC_VOLUME) return false;
        const unsigned length = be16(info + INFO_LENGTH), start = be16(info + INFO_LOOP_START),
                       loop = be16(info + INFO_LOOP_LENGTH);
        if (length > 0x8000) return false;
        if (loop > 1 && start + loop > length && start / 2 + loop > length) return false;
    }
    const unsigned song_length = bytes[o.song_length];
    if (song_length == 0 || song_length > ORDER_TABLE_SIZE) return false;
    for (std::size_t i = 0; i < ORDER_TABLE_SIZE; ++i)
        if (bytes[o.orders + i] >= CLASSIC_PATTERNS) return false;
    return true;
}

}  // namespace

bool looks_like_untagged_classic(const std::uint8_t* bytes, std::size_t size) {
    return untagged_header_in_range(bytes, size);
}

std::optional<Layout> identify(const std::uint8_t* bytes, std::size_t size) {
    if (size >= TAG_OFFSET + 4) {
        if (const auto channels = channels_of_tag(bytes + TAG_OFFSET))
            return Layout{31, *channels, std::string(reinterpret_cast<const char*>(bytes + TAG_OFFSET), 4)};
    }
    if (untagged_header_in_range(bytes, size)) {
        const Sizes s = sizes_of(bytes, 15);
        if (size >= offsets_for(15).patterns + pattern_bytes(s.patterns, 4) + s.sample_bytes) return Layout{15, 4, ""};
    }
    return std::nullopt;
}

// ---- Classic -> house.

namespace {

struct ClassicSample {
    std::vector<u8> bytes;  // what the file holds of it, silence where it ends early
    int finetune = 0;
    unsigned volume = 0;
    std::size_t loop_start = 0, loop_end = 0;  // bytes; loop_end 0 = one-shot
};

// A house cell that starts a sample: a note without a tone portamento or a note delay in either
// column.
bool starts_note(const u8* cell) {
    const auto holds = [&](u8 command, u8 param) {
        return command == CMD_TONE_PORTA || command == CMD_TONE_PORTA_VOLUME_SLIDE ||
               (command == CMD_EXTENDED && param >> 4 == EXT_NOTE_DELAY);
    };
    return cell[player::pattern_cell::NOTE] != 0 &&
           !holds(cell[player::pattern_cell::FX1_COMMAND], cell[player::pattern_cell::FX1_PARAM]) &&
           !holds(cell[player::pattern_cell::FX2_COMMAND], cell[player::pattern_cell::FX2_PARAM]);
}

// A command that moves the vibrato's waveform (with `vibrato` false, the tremolo's).
bool moves_waveform(u8 command, bool vibrato) {
    return vibrato ? command == CMD_VIBRATO || command == CMD_VIBRATO_VOLUME_SLIDE : command == CMD_TREMOLO;
}

// A vibrato (or a tremolo) in a channel of a house module's pattern, in either column, from this
// row to the channel's next note.
bool waveform_follows(const u8* module, unsigned nc, unsigned p, unsigned r, unsigned ch, bool vibrato) {
    for (unsigned next = r; next < CLASSIC_ROWS; ++next) {
        const u8* cell = module + player::cell_offset(nc, p, next, ch);
        if (next > r && starts_note(cell)) return false;
        if (moves_waveform(cell[player::pattern_cell::FX1_COMMAND], vibrato) ||
            moves_waveform(cell[player::pattern_cell::FX2_COMMAND], vibrato))
            return true;
    }
    return false;
}

// One house effect column: command and parameter; `keep` false when the command is dropped.
struct HouseColumn {
    bool keep = false;
    u8 command = 0, param = 0;
};

// What both directions keep as they go: the notes on what changed, and a refusal.
class Converting {
protected:
    std::vector<Note> notes_;
    std::string refusal_;

    static Conversion refuse(const std::string& why) {
        Conversion c;
        c.refusal = why;
        return c;
    }
    Conversion converted(std::vector<u8>&& module) {
        Conversion c;
        c.module = std::move(module);
        c.notes = std::move(notes_);
        return c;
    }
    void note_module(const std::string& what) { notes_.push_back({-1, -1, -1, what}); }
    void note_cell(unsigned p, unsigned r, unsigned ch, const std::string& what) {
        notes_.push_back({static_cast<int>(p), static_cast<int>(r), static_cast<int>(ch), what});
    }
};

class ToHouse : Converting {
public:
    ToHouse(const u8* bytes, std::size_t size, const Layout& layout)
        : in_(bytes), size_(size), layout_(layout), o_(offsets_for(layout.samples)) {}

    Conversion run() {
        const unsigned nc = layout_.channels;
        read_names();
        const unsigned song_length = read_song_length();
        for (unsigned i = 0; i < song_length; ++i)
            if (const unsigned p = in_[o_.orders + i]; p >= CLASSIC_PATTERNS)
                return refuse(format("order entry %u names pattern %u; the format has 128", i, p));
        const unsigned np = read_pattern_count(song_length);
        const std::size_t patterns_end = o_.patterns + pattern_bytes(np, nc);
        if (size_ < patterns_end)
            note_module(
                format("the file ends inside its %u pattern%s (%zu bytes, %zu needed): the rest reads as empty cells",
                       np, np == 1 ? "" : "s", size_, patterns_end));
        if (const unsigned restart = in_[o_.song_length + 1]; restart != 0 && restart < song_length && restart != 0x7F)
            note_module(format("restart position %u dropped: the player starts the song again at entry 0", restart));
        if (nc > 13)
            note_module(format("%u channels: the card sounds channels 0 to 12 only, channels 13 to %u are silent", nc, nc - 1));

        read_samples(patterns_end);
        if (!refusal_.empty()) return refuse(refusal_);

        house_.assign(player::sample_data_offset(nc, np), 0);
        house_[player::MODULE_TYPE_OFFSET] = MODULE_TYPE_4;
        for (unsigned i = 0; i < player::ORDER_LIST_SIZE; ++i)
            house_[player::ORDER_LIST_OFFSET + i] = i < song_length ? static_cast<u8>(order(i)) : player::ORDER_END;
        house_[player::CHANNELS_MINUS_ONE_OFFSET] = static_cast<u8>(nc - 1);
        house_[player::PATTERNS_MINUS_ONE_OFFSET] = static_cast<u8>(np - 1);
        for (unsigned ch = 0; ch < nc; ++ch) house_[player::PAN_TABLE_OFFSET + ch] = static_cast<u8>(classic_pan(ch));

        song_length_ = song_length;
        for (unsigned p = 0; p < np; ++p)
            for (unsigned r = 0; r < CLASSIC_ROWS; ++r)
                for (unsigned ch = 0; ch < nc; ++ch) convert_cell(p, r, ch);
        bound_arpeggios(np);
        one_loop_at_a_time(np);
        repeat_sample_offsets(np);
        restart_waveforms(np);
        if (!lay_out_samples()) return refuse(refusal_);

        Conversion c = converted(std::move(house_));
        c.names = std::move(names_);
        return c;
    }

private:
    const u8* in_;
    std::size_t size_;
    Layout layout_;
    Offsets o_;
    std::vector<ClassicSample> samples_;
    std::vector<bool> used_;
    std::vector<u8> house_;
    Names names_;
    unsigned song_length_ = 0;
    std::map<std::size_t, unsigned> waveforms_;  // house cell offset -> the classic E4x or E7x there

    // FLT8 keeps each pattern as two four-channel ones, channels 0-3 and 4-7, and its order list
    // names the first of each pair.
    bool pairs() const { return layout_.tag == "FLT8"; }
    unsigned order(unsigned i) const { return pairs() ? in_[o_.orders + i] / 2u : in_[o_.orders + i]; }

    static std::string text_field(const u8* p, std::size_t size) {
        std::string t(reinterpret_cast<const char*>(p), size);
        t.resize(t.find('\0') == std::string::npos ? size : t.find('\0'));
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t;
    }

    // The title and sample names, kept beside the image; the house format has no place for them.
    void read_names() {
        names_.title = text_field(in_, TITLE_SIZE);
        for (unsigned k = 0; k < layout_.samples; ++k)
            names_.samples.push_back(text_field(in_ + SAMPLE_INFO_OFFSET + k * SAMPLE_INFO_SIZE, SAMPLE_NAME_SIZE));
    }

    // The classic players read a song length of 0 as the order list up to its last entry that is
    // not 0, and one over 128 as 128.
    unsigned read_song_length() {
        const unsigned length = in_[o_.song_length];
        if (length >= 1 && length <= ORDER_TABLE_SIZE) return length;
        unsigned read = ORDER_TABLE_SIZE;
        if (length == 0) {
            read = 1;
            for (unsigned i = 0; i < ORDER_TABLE_SIZE; ++i)
                if (in_[o_.orders + i] != 0 && in_[o_.orders + i] < CLASSIC_PATTERNS) read = i + 1;
        }
        note_module(format("song length %u read as %u, as the classic players read it", length, read));
        return read;
    }

    // The patterns the file holds: as many as the highest order entry asks for, entries past the
    // song length included when the file is large enough to hold theirs too, as the trackers wrote
    // them; entries past the song length that name no pattern (128 or more) are ignored.
    unsigned read_pattern_count(unsigned song_length) {
        const auto count = [&](unsigned entries) {
            unsigned stored = 0;
            for (unsigned i = 0; i < entries; ++i)
                if (in_[o_.orders + i] < CLASSIC_PATTERNS) stored = std::max(stored, in_[o_.orders + i] + 1u);
            return pairs() ? (stored + 1) / 2 : stored;
        };
        bool ignored = false;
        for (unsigned i = song_length; i < ORDER_TABLE_SIZE; ++i) ignored |= in_[o_.orders + i] >= CLASSIC_PATTERNS;
        if (ignored) note_module("order entries past the song length that name no pattern are ignored");
        const unsigned all = count(ORDER_TABLE_SIZE), played = count(song_length);
        std::size_t sample_bytes = 0;
        for (unsigned k = 0; k < layout_.samples; ++k) sample_bytes += 2u * be16(in_ + SAMPLE_INFO_OFFSET + k * SAMPLE_INFO_SIZE + INFO_LENGTH);
        if (all == played || size_ >= o_.patterns + pattern_bytes(all, layout_.channels) + sample_bytes) return all;
        note_module(format("order entries past the song length name patterns up to %u that the file does not hold: ignored", all - 1));
        return played;
    }

    // Where the cell is in the input; nullptr past its end (an empty cell).
    const u8* classic_cell(unsigned p, unsigned r, unsigned ch) const {
        const unsigned nc = layout_.channels;
        const std::size_t index = pairs() ? ((2 * static_cast<std::size_t>(p) + ch / 4) * CLASSIC_ROWS + r) * 4 + ch % 4
                                          : (static_cast<std::size_t>(p) * CLASSIC_ROWS + r) * nc + ch;
        const std::size_t at = o_.patterns + index * CLASSIC_CELL_SIZE;
        return at + CLASSIC_CELL_SIZE <= size_ ? in_ + at : nullptr;
    }

    void read_samples(std::size_t data) {
        samples_.resize(layout_.samples);
        used_.assign(layout_.samples, false);
        for (unsigned k = 0; k < layout_.samples; ++k) {
            const u8* info = in_ + SAMPLE_INFO_OFFSET + k * SAMPLE_INFO_SIZE;
            ClassicSample& s = samples_[k];
            const std::size_t length = 2u * be16(info + INFO_LENGTH);
            s.finetune = (info[INFO_FINETUNE] & 0x0F) >= 8 ? (info[INFO_FINETUNE] & 0x0F) - 16 : info[INFO_FINETUNE] & 0x0F;
            s.volume = info[INFO_VOLUME];
            if (s.volume > MAX_CLASSIC_VOLUME) {
                note_module(format("sample %u: volume %u is above 64 and plays at 64", k + 1, s.volume));
                s.volume = MAX_CLASSIC_VOLUME;
            }
            const std::size_t present = data < size_ ? std::min(length, size_ - data) : 0;
            if (present < length)
                note_module(format("sample %u: the file ends %zu bytes into its %zu; the rest plays as silence", k + 1, present, length));
            s.bytes.assign(in_ + std::min(data, size_), in_ + std::min(data, size_) + present);
            s.bytes.resize(length, 0);
            data += length;
            std::size_t start = 2u * be16(info + INFO_LOOP_START);
            const std::size_t loop = 2u * be16(info + INFO_LOOP_LENGTH);
            if (loop > 2 && length > 0) {
                // Some early trackers counted the loop start in bytes: take it so when only that fits.
                if (start + loop > length && start / 2 + loop <= length) start /= 2;
                std::size_t end = start + loop;
                if (end > length) {
                    note_module(format("sample %u: the loop ends past the sample and is cut at its end", k + 1));
                    end = length;
                }
                if (start < end) {
                    s.loop_start = start;
                    s.loop_end = end;
                } else {
                    note_module(format("sample %u: the loop starts past the sample; it plays once", k + 1));
                }
            }
            if (s.bytes.size() > MAX_HOUSE_SAMPLE) shorten(k, s);
        }
        if (data < size_) note_module(format("%zu bytes after the module's end ignored", size_ - data));
    }

    // A sample longer than the house format holds is cut to its 65,535 bytes. A loop that ends
    // past them is kept whole at their end, the bytes before it cut instead; a loop longer than
    // that is cut at its end.
    void shorten(unsigned k, ClassicSample& s) {
        const std::size_t length = s.bytes.size();
        if (s.loop_end > MAX_HOUSE_SAMPLE) {
            const std::size_t loop = std::min(s.loop_end - s.loop_start, MAX_HOUSE_SAMPLE - 2);
            const std::size_t from = s.loop_end - loop, to = MAX_HOUSE_SAMPLE - loop;
            std::copy(s.bytes.begin() + static_cast<std::ptrdiff_t>(from), s.bytes.begin() + static_cast<std::ptrdiff_t>(s.loop_end),
                      s.bytes.begin() + static_cast<std::ptrdiff_t>(to));
            note_module(format("sample %u: %zu bytes, more than the house format's 65,535: bytes %zu to %zu cut, so that the "
                               "loop (%zu to %zu) ends the sample", k + 1, length, to, from, from, s.loop_end));
            s.loop_start = to;
            s.loop_end = MAX_HOUSE_SAMPLE;
        } else {
            note_module(format("sample %u: %zu bytes, more than the house format's 65,535: cut after byte 65,535", k + 1, length));
        }
        s.bytes.resize(MAX_HOUSE_SAMPLE);
    }

    // The card layout: each sample two bytes after the previous one's end, in sample order. An
    // instrument that cells name but whose sample is empty gets two bytes of silence, so that the
    // note plays nothing, as in the classic players.
    bool lay_out_samples() {
        u32 address = 0;
        std::vector<u8> data;
        for (unsigned k = 0; k < layout_.samples; ++k) {
            ClassicSample& s = samples_[k];
            u8* h = &house_[player::sample_header_offset(k)];
            if (s.bytes.empty() && used_[k]) s.bytes.assign(2, 0);
            if (s.bytes.empty()) {
                // No sample: an empty descriptor, as the house songs have them (the reference rate),
                // unless the classic one holds a finetune or volume, which it keeps for the way back.
                write16(h + player::sample_header::C4_RATE, s.finetune == 0 && s.volume == 0 ? NO_SAMPLE_RATE : c4_rate_of_finetune(s.finetune));
                h[player::sample_header::DEFAULT_VOLUME] = house_volume(s.volume);
                continue;
            }
            write16(h + player::sample_header::C4_RATE, c4_rate_of_finetune(s.finetune));
            h[player::sample_header::DEFAULT_VOLUME] = house_volume(s.volume);
            write24(h + player::sample_header::DATA_START, address);
            const u32 end = address + static_cast<u32>(s.bytes.size());
            if (end >= CARD_MEMORY) {
                refusal_ = format("the samples need more than the card's 1 MB (sample %u ends at byte %u)", k + 1, end);
                return false;
            }
            write24(h + player::sample_header::DATA_END, end);
            if (s.loop_end != 0) {
                write24(h + player::sample_header::LOOP_START, static_cast<u32>(s.loop_start));
                write24(h + player::sample_header::LOOP_END, static_cast<u32>(s.loop_end));
                h[player::sample_header::VOICE_MODE] = 0x08;  // forward loop
            }
            data.insert(data.end(), s.bytes.begin(), s.bytes.end());
            address = end + SAMPLE_GAP;
        }
        // Descriptors past the classic ones: no sample, the reference rate.
        for (unsigned k = layout_.samples; k < player::SAMPLE_HEADER_COUNT; ++k)
            write16(&house_[player::sample_header_offset(k)] + player::sample_header::C4_RATE, NO_SAMPLE_RATE);
        house_.insert(house_.end(), data.begin(), data.end());
        return true;
    }

    void convert_cell(unsigned p, unsigned r, unsigned ch) {
        static constexpr u8 EMPTY[CLASSIC_CELL_SIZE] = {};
        const u8* c = classic_cell(p, r, ch);
        if (!c) c = EMPTY;
        unsigned instrument = (c[0] & 0xF0) | (c[2] >> 4);
        const unsigned period = (c[0] & 0x0F) << 8 | c[1];
        const unsigned effect = c[2] & 0x0F, param = c[3];
        u8* cell = &house_[player::cell_offset(layout_.channels, p, r, ch)];

        if (instrument > layout_.samples) {
            note_cell(p, r, ch, format("instrument %u dropped: the module has %u samples", instrument, layout_.samples));
            instrument = 0;
        }
        if (instrument != 0) used_[instrument - 1] = true;
        cell[player::pattern_cell::INSTRUMENT] = static_cast<u8>(instrument);
        if (period != 0) {
            const unsigned note = note_of_period(period);
            const unsigned nearest = player::PeriodTable[note];
            if (period * 100 > nearest * 106 || period * 106 < nearest * 100)
                note_cell(p, r, ch, format("period %u lies outside the player's notes and plays as note %u", period, note));
            cell[player::pattern_cell::NOTE] = static_cast<u8>(note);
        }
        const HouseColumn column = convert_command(p, r, ch, effect, param);
        if (column.keep) {
            // One column in the classic format: it becomes column 2, as in the house songs.
            cell[player::pattern_cell::FX2_COMMAND] = column.command;
            cell[player::pattern_cell::FX2_PARAM] = column.param;
        }
    }

    HouseColumn convert_command(unsigned p, unsigned r, unsigned ch, unsigned effect, unsigned param) {
        const unsigned x = param >> 4, y = param & 0x0F;
        const auto keep = [](u8 command, unsigned value) { return HouseColumn{true, command, static_cast<u8>(value)}; };
        const auto drop = [&](const char* why) {
            note_cell(p, r, ch, "command " + classic_name(effect, param) + " dropped: " + why);
            return HouseColumn{};
        };
        // A slide with both nibbles set slides up in the classic players; the player lets the
        // low nibble win, so only the high one is passed on.
        const unsigned slide = x != 0 ? x << 4 : y;
        switch (effect) {
        case 0x0: return param == 0 ? HouseColumn{} : keep(CMD_ARPEGGIO, param);
        case 0x1: return keep(CMD_PORTA_UP, param);
        case 0x2: return keep(CMD_PORTA_DOWN, param);
        case 0x3: return keep(CMD_TONE_PORTA, param);
        case 0x4: {
            // The classic vibrato swings twice as far per depth step as the player's.
            if (y > 7) note_cell(p, r, ch, "command " + classic_name(effect, param) + ": vibrato depth above 7 is held at the player's deepest");
            return keep(CMD_VIBRATO, x << 4 | std::min(15u, 2 * y));
        }
        case 0x5: return keep(CMD_TONE_PORTA_VOLUME_SLIDE, slide);
        case 0x6: return keep(CMD_VIBRATO_VOLUME_SLIDE, slide);
        case 0x7: {
            // ... and the classic tremolo four times as far.
            if (y > 3) note_cell(p, r, ch, "command " + classic_name(effect, param) + ": tremolo depth above 3 is held at the player's deepest");
            return keep(CMD_TREMOLO, x << 4 | std::min(15u, 4 * y));
        }
        case 0x8: return keep(CMD_SET_PAN, (param * 15 + 127) / 255);
        case 0x9:
            return keep(CMD_SAMPLE_OFFSET, param);  // 900 is made the offset it repeats below
        case 0xA: return keep(CMD_VOLUME_SLIDE, slide);
        case 0xB: {
            // The player goes on at the entry after its parameter; the entry before 0 is the last.
            const unsigned target = param < song_length_ ? param : 0;
            return keep(CMD_POSITION_JUMP, target == 0 ? song_length_ - 1 : target - 1);
        }
        case 0xC: return keep(CMD_SET_VOLUME, house_volume(param));
        case 0xD: return keep(CMD_PATTERN_BREAK, x * 10 + y < CLASSIC_ROWS ? param : 0);
        case 0xE: return convert_extended(p, r, ch, param, drop);
        case 0xF:
            if (param == 0) return drop("speed 0 stops the song in the classic players; the player would hold the row");
            return keep(CMD_SPEED_TEMPO, param);
        }
        return HouseColumn{};
    }

    template <typename Drop>
    HouseColumn convert_extended(unsigned p, unsigned r, unsigned ch, unsigned param, const Drop& drop) {
        const unsigned x = param >> 4, y = param & 0x0F;
        const auto ext = [](unsigned sub, unsigned value) {
            return HouseColumn{true, CMD_EXTENDED, static_cast<u8>(sub << 4 | value)};
        };
        switch (x) {
        case 0x0: return drop("the player has no filter");
        case 0x1: return ext(EXT_FINE_PORTA_UP, y);
        case 0x2: return ext(EXT_FINE_PORTA_DOWN, y);
        case 0x3: return drop("the player has no glissando");
        case 0x4:
            waveforms_[player::cell_offset(layout_.channels, p, r, ch)] = param;
            return ext(EXT_VIBRATO_WAVEFORM, y & 3);
        case 0x5: return drop("the player sets no finetune by command");
        case 0x6: return ext(EXT_PATTERN_LOOP, y);
        case 0x7:
            waveforms_[player::cell_offset(layout_.channels, p, r, ch)] = param;
            return ext(EXT_TREMOLO_WAVEFORM, y & 3);
        case 0x8: return HouseColumn{true, CMD_SET_PAN, static_cast<u8>(y)};
        case 0x9:
            if (y == 0) return HouseColumn{};
            note_cell(p, r, ch, format("command E9%X restarts the note once, at tick %u, not every %u ticks", y, y, y));
            return HouseColumn{true, CMD_RETRIGGER, static_cast<u8>(y)};
        case 0xA: return ext(EXT_FINE_VOLUME_UP, y);
        case 0xB: return ext(EXT_FINE_VOLUME_DOWN, y);
        case 0xC:
            // A cut at tick 0 is at once: the player's cut never fires at 0, a volume of 0 does it.
            return y == 0 ? HouseColumn{true, CMD_SET_VOLUME, 0} : ext(EXT_NOTE_CUT, y);
        case 0xD: return y == 0 ? HouseColumn{} : ext(EXT_NOTE_DELAY, y);  // a delay of 0 is none
        case 0xE: return ext(EXT_PATTERN_DELAY, y);
        case 0xF: return drop("the player has no loop inversion");
        }
        (void)p, (void)r, (void)ch;
        return HouseColumn{};
    }

    // 900 starts the note at the offset the channel's last 9xx gave (one without a note too); the
    // player keeps no offset, so each 900 is given it here. The channels' offsets are followed
    // through the patterns in the order list's order, from the list's first entry that plays
    // each; a pattern that some later entry reaches with another offset keeps its first one,
    // with a note, and one that no entry plays starts with none.
    void repeat_sample_offsets(unsigned np) {
        const unsigned nc = layout_.channels;
        std::vector<std::vector<u8>> exit(np);    // each channel's offset after the pattern, once it is done
        std::vector<std::vector<u8>> entry(np);   // and the one it began with
        std::vector<std::vector<bool>> uses(np);  // a 900 comes before the channel's first 9xx there
        const auto resolve = [&](unsigned p, std::vector<u8> offsets) {
            entry[p] = offsets;
            uses[p].assign(nc, false);
            std::vector<bool> own(nc, false);  // the channel has had a 9xx of its own in the pattern
            for (unsigned r = 0; r < CLASSIC_ROWS; ++r)
                for (unsigned ch = 0; ch < nc; ++ch) {
                    u8* cell = &house_[player::cell_offset(nc, p, r, ch)];
                    if (cell[player::pattern_cell::FX2_COMMAND] != CMD_SAMPLE_OFFSET) continue;
                    u8& param = cell[player::pattern_cell::FX2_PARAM];
                    if (param != 0) {
                        offsets[ch] = param;
                        own[ch] = true;
                        continue;
                    }
                    uses[p][ch] = uses[p][ch] || !own[ch];
                    if (offsets[ch] == 0) {
                        note_cell(p, r, ch,
                                  "command " + classic_name(0x9, 0) + " dropped: no sample offset before it to repeat");
                        cell[player::pattern_cell::FX2_COMMAND] = 0;
                        continue;
                    }
                    param = offsets[ch];
                }
            exit[p] = offsets;
        };
        std::vector<u8> offsets(nc, 0);
        for (unsigned i = 0; i < song_length_; ++i) {
            const unsigned p = house_[player::ORDER_LIST_OFFSET + i];
            if (exit[p].empty()) {
                resolve(p, offsets);
            } else {
                for (unsigned ch = 0; ch < nc; ++ch)
                    if (uses[p][ch] && offsets[ch] != entry[p][ch])
                        note_module(format(
                            "order entry %u: the first 900 of pattern %u, channel %u, plays as where the pattern "
                            "first plays (offset %02X), not with the %02X before this entry",
                            i, p, ch, entry[p][ch], offsets[ch]));
            }
            offsets = exit[p];
        }
        for (unsigned p = 0; p < np; ++p)
            if (exit[p].empty()) resolve(p, std::vector<u8>(nc, 0));
    }

    // The classic players start the vibrato's and the tremolo's waveform again at every note
    // (unless E4x or E7x asked them not to, with 4 in x); the player never does. A note whose
    // vibrato (or else tremolo) follows before the channel's next note is given the waveform's
    // start in column 1, which the conversion leaves empty. The waveforms are followed through
    // the patterns in the order the list first plays them, then the others.
    void restart_waveforms(unsigned np) {
        const unsigned nc = layout_.channels;
        std::vector<unsigned> order;
        std::vector<bool> listed(np, false);
        for (unsigned i = 0; i < song_length_; ++i)
            if (const unsigned p = house_[player::ORDER_LIST_OFFSET + i]; !listed[p])
                listed[p] = true, order.push_back(p);
        for (unsigned p = 0; p < np; ++p)
            if (!listed[p]) order.push_back(p);
        std::vector<unsigned> vibrato(nc, 0), tremolo(nc, 0);  // each channel's E4x and E7x value
        for (const unsigned p : order)
            for (unsigned r = 0; r < CLASSIC_ROWS; ++r)
                for (unsigned ch = 0; ch < nc; ++ch) {
                    u8* cell = &house_[player::cell_offset(nc, p, r, ch)];
                    if (starts_note(cell)) {
                        const unsigned sub = waveform_follows(house_.data(), nc, p, r, ch, true) ? EXT_VIBRATO_WAVEFORM
                                             : waveform_follows(house_.data(), nc, p, r, ch, false)
                                                 ? EXT_TREMOLO_WAVEFORM
                                                 : 0;
                        const unsigned wave = sub == EXT_VIBRATO_WAVEFORM ? vibrato[ch] : tremolo[ch];
                        if (sub != 0 && !(wave & 4)) {
                            cell[player::pattern_cell::FX1_COMMAND] = CMD_EXTENDED;
                            cell[player::pattern_cell::FX1_PARAM] = static_cast<u8>(sub << 4 | (wave & 3));
                        }
                    }
                    if (const auto w = waveforms_.find(player::cell_offset(nc, p, r, ch)); w != waveforms_.end())
                        (w->second >> 4 == EXT_VIBRATO_WAVEFORM ? vibrato : tremolo)[ch] = w->second & 0x0F;
                }
    }

    // The classic players keep a pattern loop for each channel; the player has one for all of
    // them. Loops of different channels that share rows would take turns with its one count (two
    // copies of one loop play on for ever, or end the song early): of those, the first channel's
    // is kept, and a loop start inside it that another channel marks is dropped too. Loops that
    // follow each other, in any channels, play as they do in the classic players.
    void one_loop_at_a_time(unsigned np) {
        const unsigned nc = layout_.channels;
        struct Loop {
            unsigned channel, start, end;  // rows, both in the loop
        };
        const auto loop_command = [&](unsigned p, unsigned r, unsigned ch) -> u8* {
            u8* cell = &house_[player::cell_offset(nc, p, r, ch)];
            return cell[player::pattern_cell::FX2_COMMAND] == CMD_EXTENDED &&
                           cell[player::pattern_cell::FX2_PARAM] >> 4 == EXT_PATTERN_LOOP
                       ? cell
                       : nullptr;
        };
        for (unsigned p = 0; p < np; ++p) {
            std::vector<Loop> kept;
            for (unsigned ch = 0; ch < nc; ++ch) {
                unsigned start = 0;
                for (unsigned r = 0; r < CLASSIC_ROWS; ++r) {
                    u8* cell = loop_command(p, r, ch);
                    if (!cell) continue;
                    const unsigned count = cell[player::pattern_cell::FX2_PARAM] & 0x0F;
                    if (count == 0) {
                        start = r;
                        continue;
                    }
                    const auto other = std::find_if(kept.begin(), kept.end(), [&](const Loop& k) {
                        return k.channel != ch && k.start <= r && start <= k.end;
                    });
                    if (other == kept.end()) {
                        kept.push_back({ch, start, r});
                        continue;
                    }
                    note_cell(p, r, ch,
                              format("command E6%X dropped: its loop (rows %u to %u) shares rows with channel %u's "
                                     "(rows %u to %u), and the player has one pattern loop for all channels",
                                     count, start, r, other->channel, other->start, other->end));
                    cell[player::pattern_cell::FX2_COMMAND] = cell[player::pattern_cell::FX2_PARAM] = 0;
                }
            }
            for (unsigned ch = 0; ch < nc; ++ch)
                for (unsigned r = 0; r < CLASSIC_ROWS; ++r) {
                    u8* cell = loop_command(p, r, ch);
                    if (!cell || (cell[player::pattern_cell::FX2_PARAM] & 0x0F) != 0) continue;
                    const auto inside = std::find_if(kept.begin(), kept.end(), [&](const Loop& k) {
                        return k.channel != ch && k.start <= r && r <= k.end;
                    });
                    if (inside == kept.end()) continue;
                    note_cell(p, r, ch,
                              format("command E60 dropped: it would move the start of channel %u's pattern loop "
                                     "(rows %u to %u), and the player has one pattern loop for all channels",
                                     inside->channel, inside->start, inside->end));
                    cell[player::pattern_cell::FX2_COMMAND] = cell[player::pattern_cell::FX2_PARAM] = 0;
                }
        }
    }

    // The player's table of pitches ends at note 90: an arpeggio above it is dropped. Its note is
    // the cell's own, or for a cell without one (or with a delayed one) the highest the channel
    // has anywhere, since any of them may still be sounding: the checker's own bound.
    void bound_arpeggios(unsigned np) {
        const unsigned nc = layout_.channels;
        std::array<unsigned, 32> highest{};
        for (unsigned p = 0; p < np; ++p)
            for (unsigned r = 0; r < CLASSIC_ROWS; ++r)
                for (unsigned ch = 0; ch < nc; ++ch)
                    highest[ch] = std::max<unsigned>(highest[ch], house_[player::cell_offset(nc, p, r, ch)]);
        for (unsigned p = 0; p < np; ++p)
            for (unsigned r = 0; r < CLASSIC_ROWS; ++r)
                for (unsigned ch = 0; ch < nc; ++ch) {
                    u8* cell = &house_[player::cell_offset(nc, p, r, ch)];
                    const u8 command = cell[player::pattern_cell::FX2_COMMAND], param = cell[player::pattern_cell::FX2_PARAM];
                    if (command != CMD_ARPEGGIO || param == 0) continue;
                    // One column: a cell with an arpeggio holds no note delay.
                    const unsigned own = cell[player::pattern_cell::NOTE];
                    const unsigned note = own != 0 ? own : highest[ch];
                    if (note + std::max<unsigned>(param >> 4, param & 15u) <= MAX_ARPEGGIO_NOTE) continue;
                    note_cell(p, r, ch, "command " + classic_name(0, param) + " dropped: the arpeggio rises above the player's highest pitch");
                    cell[player::pattern_cell::FX2_PARAM] = 0;
                }
    }
};

}  // namespace

std::string printable(const std::string& name) {
    std::string shown = name;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return shown;
}

std::vector<Note> names_lost(const Names& names) {
    std::vector<Note> notes;
    if (!names.title.empty())
        notes.push_back({-1, -1, -1, format("title \"%s\" lost: the house format holds no names (%zu bytes)", printable(names.title).c_str(), names.title.size())});
    std::string list;
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < names.samples.size(); ++k) {
        if (names.samples[k].empty()) continue;
        list += format("%s%zu \"%s\"", list.empty() ? "" : ", ", k + 1, printable(names.samples[k]).c_str());
        bytes += names.samples[k].size();
    }
    if (bytes != 0) notes.push_back({-1, -1, -1, format("sample names lost (%zu bytes): ", bytes) + list});
    return notes;
}

Conversion to_house(const std::uint8_t* bytes, std::size_t size) {
    const std::optional<Layout> layout = identify(bytes, size);
    if (!layout) {
        Conversion c;
        c.refusal = looks_like_untagged_classic(bytes, size)
                        ? "looks like a 15-sample classic module, but its size does not match what its header asks "
                          "for, so it cannot be told from other data reliably"
                        : "not a classic module: no known tag at offset 1080";
        return c;
    }
    return ToHouse(bytes, size, *layout).run();
}

// ---- House -> classic.

namespace {

struct ClassicColumn {
    bool keep = false;
    unsigned effect = 0, param = 0;
};

class ToClassic : Converting {
public:
    ToClassic(const u8* bytes, std::size_t size) : in_(bytes), size_(size) {}

    Conversion run(const std::string& title) {
        if (const auto v = module_check::check(in_, size_)) return refuse("not a valid house module: " + v->limit);
        type_ = in_[player::MODULE_TYPE_OFFSET];
        nc_ = in_[player::CHANNELS_MINUS_ONE_OFFSET] + 1u;
        np_ = in_[player::PATTERNS_MINUS_ONE_OFFSET] + 1u;
        song_length_ = 0;
        while (song_length_ < player::ORDER_LIST_SIZE && in_[player::ORDER_LIST_OFFSET + song_length_] != player::ORDER_END)
            ++song_length_;
        if (song_length_ > ORDER_TABLE_SIZE)
            return refuse(format("the order list has %u entries; the classic format holds 128", song_length_));
        unsigned used_patterns = 0;
        for (unsigned i = 0; i < song_length_; ++i)
            used_patterns = std::max(used_patterns, in_[player::ORDER_LIST_OFFSET + i] + 1u);
        if (used_patterns > CLASSIC_PATTERNS)
            return refuse(format("the order list plays pattern %u; the classic format holds 128", used_patterns - 1));

        if (type_ != MODULE_TYPE_4)
            note_module(format("module type %u: the classic players behave as type 4 (one-row effects, "
                               "256-byte sample offsets, F20 a tempo)", type_));
        for (unsigned ch = 0; ch < nc_; ++ch) {
            if (in_[player::PAN_TABLE_OFFSET + ch] != classic_pan(ch)) {
                note_module("pan table dropped: the classic players pan the channels left, right, right, left");
                break;
            }
        }

        const std::string tag = nc_ == 4 ? (used_patterns > 64 ? "M!K!" : "M.K.")
                                : nc_ < 10 ? format("%uCHN", nc_)
                                           : format("%uCH", nc_);
        out_.assign(offsets_for(31).patterns + pattern_bytes(used_patterns, nc_), 0);
        for (std::size_t i = 0; i < TITLE_SIZE && i < title.size(); ++i) out_[i] = static_cast<u8>(title[i]);
        // No loop is a loop length of one word, as the classic trackers write it, empty samples too.
        for (unsigned k = 0; k < 31; ++k) put_be16(&out_[SAMPLE_INFO_OFFSET + k * SAMPLE_INFO_SIZE + INFO_LOOP_LENGTH], 1);
        out_[offsets_for(31).song_length] = static_cast<u8>(song_length_);
        out_[offsets_for(31).song_length + 1] = 0x7F;
        for (unsigned i = 0; i < song_length_; ++i) out_[offsets_for(31).orders + i] = in_[player::ORDER_LIST_OFFSET + i];
        std::copy(tag.begin(), tag.end(), out_.begin() + TAG_OFFSET);

        for (unsigned p = 0; p < used_patterns; ++p)
            for (unsigned r = 0; r < CLASSIC_ROWS; ++r)
                for (unsigned ch = 0; ch < nc_; ++ch)
                    if (!convert_cell(p, r, ch)) return refuse(refusal_);
        if (used_patterns < np_) note_module(format("patterns %u to %u dropped: the order list plays none of them", used_patterns, np_ - 1));
        if (!write_samples()) return refuse(refusal_);

        return converted(std::move(out_));
    }

private:
    const u8* in_;
    std::size_t size_;
    unsigned type_ = 0, nc_ = 0, np_ = 0, song_length_ = 0;
    std::vector<u8> out_;
    // Each channel's vibrato and tremolo waveform (0..3), and whether the waveform has moved
    // since it last started, followed in the patterns' order.
    struct Waveform {
        unsigned wave = 0;
        bool moved = false;
    };
    Waveform vibrato_[32], tremolo_[32];

    bool write_samples() {
        std::size_t data = player::sample_data_offset(nc_, np_);
        for (unsigned k = 0; k < player::SAMPLE_HEADER_COUNT; ++k) {
            const u8* h = in_ + player::sample_header_offset(k);
            const u32 start = read24(h + player::sample_header::DATA_START), end = read24(h + player::sample_header::DATA_END);
            const std::size_t length = end - start;
            const std::size_t at = data;
            data += length;
            if (length == 0) {
                // An empty one keeps a finetune and volume the classic module gave it; the house
                // songs' own (the reference rate, volume 0) are the trackers' 0 and 0.
                if (k >= 31) continue;
                u8* info = &out_[SAMPLE_INFO_OFFSET + k * SAMPLE_INFO_SIZE];
                const u16 rate = player::read16(h + player::sample_header::C4_RATE);
                if (type_ != MODULE_TYPE_2 && rate != NO_SAMPLE_RATE) info[INFO_FINETUNE] = static_cast<u8>(finetune_of_c4_rate(rate) & 0x0F);
                info[INFO_VOLUME] = static_cast<u8>(classic_volume(h[player::sample_header::DEFAULT_VOLUME]));
                continue;
            }
            if (k >= 31) {
                note_module(format("sample %u dropped: the classic format has 31 samples and no cell plays it", k + 1));
                continue;
            }
            u8* info = &out_[SAMPLE_INFO_OFFSET + k * SAMPLE_INFO_SIZE];
            // An odd length is padded to whole words: 65,535 bytes go out as 65,536, which the
            // classic players read whole, and which comes back cut to the 65,535 it was.
            const std::size_t kept = length;
            const std::size_t words = (kept + 1) / 2;
            put_be16(info + INFO_LENGTH, static_cast<unsigned>(words));

            const u16 rate = player::read16(h + player::sample_header::C4_RATE);
            int finetune = 0;
            if (type_ == MODULE_TYPE_2) {
                if (rate != 0) note_module(format("sample %u: the type-2 pitch offset %d is dropped", k + 1, static_cast<std::int16_t>(rate)));
            } else {
                finetune = finetune_of_c4_rate(rate);
                if (c4_rate_of_finetune(finetune) != rate)
                    note_module(format("sample %u: C4 rate %u Hz becomes finetune %d (%u Hz)", k + 1, rate, finetune,
                                       c4_rate_of_finetune(finetune)));
            }
            info[INFO_FINETUNE] = static_cast<u8>(finetune & 0x0F);

            const u8 volume = h[player::sample_header::DEFAULT_VOLUME];
            info[INFO_VOLUME] = static_cast<u8>(classic_volume(volume));
            if (house_level_db(house_volume(info[INFO_VOLUME])) != house_level_db(volume))
                note_module(format("sample %u: volume %u becomes %u of 64 (%u)", k + 1, volume, info[INFO_VOLUME],
                                   house_volume(info[INFO_VOLUME])));

            const u8 mode = h[player::sample_header::VOICE_MODE];
            if (mode != player::VOICE_MODE_ONE_SHOT && mode != player::VOICE_MODE_ONE_SHOT_ALT) {
                const u32 loop_start = read24(h + player::sample_header::LOOP_START);
                const u32 loop_end = read24(h + player::sample_header::LOOP_END);
                if (mode & 0x10) note_module(format("sample %u: the back-and-forth loop plays forward", k + 1));
                if (loop_start % 2 || loop_end % 2)
                    note_module(format("sample %u: the loop %u to %u moves to whole words", k + 1, loop_start, loop_end));
                const unsigned loop_words = loop_end / 2 - loop_start / 2;
                if (loop_words < 2) {
                    note_module(format("sample %u: a loop of %u bytes is too short for the classic format; it plays once", k + 1,
                                       loop_end - loop_start));
                    put_be16(info + INFO_LOOP_LENGTH, 1);
                } else {
                    put_be16(info + INFO_LOOP_START, loop_start / 2);
                    put_be16(info + INFO_LOOP_LENGTH, loop_words);
                }
            } else {
                put_be16(info + INFO_LOOP_LENGTH, 1);
            }
            out_.insert(out_.end(), in_ + at, in_ + at + kept);
            if (kept % 2) out_.push_back(0);
        }
        return true;
    }

    bool convert_cell(unsigned p, unsigned r, unsigned ch) {
        const u8* cell = in_ + player::cell_offset(nc_, p, r, ch);
        unsigned note = cell[player::pattern_cell::NOTE];
        const unsigned instrument = cell[player::pattern_cell::INSTRUMENT];
        if (instrument > 31) {
            refusal_ = format("pattern %u, row %u, channel %u plays instrument %u; the classic format has 31", p, r, ch, instrument);
            return false;
        }
        const bool implied = waveform_restart(p, r, ch);
        ClassicColumn columns[2] = {convert_command(p, r, ch, cell[player::pattern_cell::FX2_COMMAND],
                                                    cell[player::pattern_cell::FX2_PARAM], note),
                                    implied ? ClassicColumn{}
                                            : convert_command(p, r, ch, cell[player::pattern_cell::FX1_COMMAND],
                                                              cell[player::pattern_cell::FX1_PARAM], note)};
        ClassicColumn chosen = columns[0].keep ? columns[0] : columns[1];
        if (columns[0].keep && columns[1].keep)
            note_cell(p, r, ch, "column 1's command " + house_name(cell[player::pattern_cell::FX1_COMMAND], cell[player::pattern_cell::FX1_PARAM]) +
                                    " dropped: the classic format has one effect column");
        unsigned period = 0;
        if (note != 0) {
            period = period_of_note(note);
            if (note_of_period(period) != note)
                note_cell(p, r, ch, format("note %u shares its period %u with note %u in the classic format", note, period, note_of_period(period)));
            else if (period < 113 || period > 856)
                note_cell(p, r, ch, format("note %u (period %u) lies outside the classic three octaves; some players hold it at their edge", note, period));
        }
        u8* c = &out_[offsets_for(31).patterns + ((static_cast<std::size_t>(p) * CLASSIC_ROWS + r) * nc_ + ch) * 4];
        c[0] = static_cast<u8>((instrument & 0xF0) | (period >> 8));
        c[1] = static_cast<u8>(period);
        c[2] = static_cast<u8>((instrument & 0x0F) << 4 | (chosen.keep ? chosen.effect : 0));
        c[3] = static_cast<u8>(chosen.keep ? chosen.param : 0);
        return true;
    }

    // The classic players start the vibrato's and the tremolo's waveform again at every note. A
    // waveform command in column 1 of a note that only starts the channel's waveform again says
    // just that: true, and it is written as nothing. A waveform that goes on over a note into a
    // vibrato or tremolo after it has no classic form, and is noted.
    bool waveform_restart(unsigned p, unsigned r, unsigned ch) {
        const u8* cell = in_ + player::cell_offset(nc_, p, r, ch);
        const u8 fx1 = cell[player::pattern_cell::FX1_COMMAND], fx1_param = cell[player::pattern_cell::FX1_PARAM];
        const bool note = starts_note(cell);
        bool implied = false;
        for (const bool vibrato : {true, false}) {
            Waveform& w = (vibrato ? vibrato_ : tremolo_)[ch];
            const unsigned sub = vibrato ? EXT_VIBRATO_WAVEFORM : EXT_TREMOLO_WAVEFORM;
            const bool restarts = fx1 == CMD_EXTENDED && fx1_param >> 4 == sub && (fx1_param & 3u) == w.wave;
            implied |= note && restarts;
            if (note && !restarts && w.moved && waveform_follows(in_, nc_, p, r, ch, vibrato))
                note_cell(p, r, ch,
                          std::string(vibrato ? "the vibrato" : "the tremolo") +
                              " goes on over this note from where it was; the classic players start it again");
            for (const auto& [command, param] :
                 {std::pair{fx1, fx1_param},
                  std::pair{cell[player::pattern_cell::FX2_COMMAND], cell[player::pattern_cell::FX2_PARAM]}}) {
                if (command == CMD_EXTENDED && param >> 4 == sub) w = {param & 3u, false};
                if (moves_waveform(command, vibrato)) w.moved = true;
            }
        }
        return implied;
    }

    static std::string house_name(unsigned command, unsigned param) { return format("%02X %02X", command, param); }

    // `note` may be cleared when the command makes the note unplayable.
    ClassicColumn convert_command(unsigned p, unsigned r, unsigned ch, unsigned command, unsigned param, unsigned& note) {
        const unsigned x = param >> 4, y = param & 0x0F;
        const auto keep = [](unsigned effect, unsigned value) { return ClassicColumn{true, effect, value}; };
        const auto lost = [&](const std::string& what) { note_cell(p, r, ch, "command " + house_name(command, param) + " " + what); };
        if (command == 0 && param == 0) return {};
        const unsigned slide = y != 0 ? y : x << 4;  // the player lets the low nibble win
        switch (command) {
        case CMD_ARPEGGIO: return keep(0x0, param);
        case CMD_PORTA_UP: return keep(0x1, param);
        case CMD_PORTA_DOWN: return keep(0x2, param);
        case CMD_TONE_PORTA: return keep(0x3, param);
        case CMD_VIBRATO:
            if (y % 2) lost(format("becomes vibrato depth %u, that is %u of the player's steps", (y + 1) / 2, y + 1));
            return keep(0x4, x << 4 | (y + 1) / 2);
        case CMD_TONE_PORTA_VOLUME_SLIDE: return keep(0x5, slide);
        case CMD_VIBRATO_VOLUME_SLIDE: return keep(0x6, slide);
        case CMD_TREMOLO:
            if (y % 4) lost(format("becomes tremolo depth %u, that is %u of the player's steps", (y + 3) / 4, 4 * ((y + 3) / 4)));
            return keep(0x7, x << 4 | (y + 3) / 4);
        case CMD_SAMPLE_OFFSET:
            if (param == 0) return {};  // the start: a classic 900 would repeat the offset before
            if (type_ == MODULE_TYPE_4) return keep(0x9, param);
            if (param * 4 > 0xFF) {
                lost("dropped: an offset past 65,280 bytes has no classic form");
                return {};
            }
            return keep(0x9, param * 4);
        case CMD_VOLUME_SLIDE: return keep(0xA, slide);
        case CMD_POSITION_JUMP: return keep(0xB, param + 1 < song_length_ ? param + 1 : 0);
        case CMD_SET_VOLUME: {
            const unsigned v = classic_volume(static_cast<u8>(param));
            if (house_level_db(house_volume(v)) != house_level_db(param)) lost(format("becomes volume %u of 64 (%u)", v, house_volume(v)));
            return keep(0xC, v);
        }
        case CMD_PATTERN_BREAK:
            if (x * 10 + y >= CLASSIC_ROWS) lost("goes to row 0 of the next entry in the classic players");
            return keep(0xD, param);
        case CMD_EXTENDED: return convert_extended(x, y, lost, note);
        case CMD_SPEED_TEMPO:
            if (param == 0) lost("stops the song in the classic players; the player holds the row");
            if (param == 0x20 && type_ != MODULE_TYPE_4) lost("is tempo 32 in the classic format, not speed 32");
            return keep(0xF, param);
        case CMD_SET_PAN:
            if (param > 15) return {};  // no change of pan: nothing to write
            return keep(0x8, param * 17);
        case CMD_RETRIGGER:
            if (param == 0) return {};
            if (param > 15) {
                lost("dropped: the classic retrigger counts to 15 ticks");
                return {};
            }
            lost(format("restarts the note every %u ticks in the classic format, not once", param));
            return keep(0xE, 0x90 | param);
        }
        return {};  // commands that do nothing in the player
    }

    template <typename Lost>
    ClassicColumn convert_extended(unsigned x, unsigned y, const Lost& lost, unsigned& note) {
        const auto ext = [](unsigned sub, unsigned value) { return ClassicColumn{true, 0xE, sub << 4 | value}; };
        switch (x) {
        case EXT_FINE_PORTA_UP:
        case EXT_FINE_PORTA_DOWN:
        case EXT_PATTERN_LOOP:
        case EXT_FINE_VOLUME_UP:
        case EXT_FINE_VOLUME_DOWN:
        case EXT_PATTERN_DELAY: return ext(x, y);
        case EXT_VIBRATO_WAVEFORM:
        case EXT_TREMOLO_WAVEFORM: return ext(x, y & 3);
        case EXT_SET_C4_RATE: lost("dropped: the classic format sets no sample rate by command"); return {};
        case EXT_RETRIGGER:
            if (y == 0) return {};
            lost(format("restarts the note every %u ticks and keeps its volume in the classic format", y));
            return ext(0x9, y);
        case EXT_NOTE_CUT: return y == 0 ? ClassicColumn{} : ext(x, y);  // a cut at 0 never fires in the player
        case EXT_NOTE_DELAY:
            if (y == 0) {
                if (note != 0) lost("holds its note for ever in the player: the note is dropped");
                note = 0;
                return {};
            }
            return ext(x, y);
        }
        return {};
    }
};

}  // namespace

Conversion to_classic(const std::uint8_t* bytes, std::size_t size, const std::string& title) {
    return ToClassic(bytes, size).run(title);
}

}  // namespace classic_module
