/*
 * Turns the text of a score into an order list, pan positions and patterns, or throws ScoreError
 * naming the place. split_statements cuts the text into keyword statements, and Parser::run takes
 * them in file order, so a phrase must be defined before the first channel line that reaches it.
 * expand flattens a channel line into plain tokens, and fill_channel writes these into the rows
 * while place_note settles the instrument and volume of each note. The track state those two share
 * restarts with every channel line.
 */
#include "score.h"

#include <cctype>
#include <optional>
#include <sstream>

namespace song {
namespace {

// The song stays inside these notes, so that every instrument is played near the pitch it was
// made for and every arpeggio stays inside the pitch table.
constexpr int LOWEST_NOTE = 14, HIGHEST_NOTE = 46;
constexpr int MAX_PHRASE_DEPTH = 16;
// One above 0x0F, the largest command a single hex digit can give, so it cannot collide with a
// command written in hex.
constexpr std::uint8_t SET_PAN = 0x10;

// One word of a channel line or phrase. transpose sums, in semitones, the shifts of the phrases it
// came through; line is where the word was written, so an error inside a phrase points at its def,
// not at its use.
struct Token {
    std::string text;
    int transpose;
    int line;
};

// lines runs parallel to args: lines[i] is the source line of args[i], which lies below the
// keyword's own line when the statement continues.
struct Statement {
    std::string keyword;  // "order", "pan", "def", "pattern", "ch0".."ch3"
    std::vector<std::string> args;
    std::vector<int> lines;
    int line;
};

// Never returns, and callers lean on that: run indexes st.args and fill_channel dereferences a
// note right after a check that ends here.
[[noreturn]] void fail(const std::string& where, const std::string& what) { throw ScoreError(where + ": " + what); }

bool is_keyword(const std::string& w) {
    return w == "order" || w == "pan" || w == "def" || w == "pattern" ||
           (w.size() == 3 && w.rfind("ch", 0) == 0 && w[2] >= '0' && w[2] <= '3');
}

// Six digits give at most 999999, so stoi cannot overflow, nor can row + rows in fill_channel.
int parse_int(const std::string& s, const std::string& where) {
    if (s.empty() || s.size() > 6) fail(where, "\"" + s + "\" is not a number");
    // stoi alone would read "12x" as 12 and accept a leading sign.
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) fail(where, "\"" + s + "\" is not a number");
    return std::stoi(s);
}

int parse_hex(const std::string& s, const std::string& where) {
    if (s.empty()) fail(where, "missing hex digits");
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) fail(where, "\"" + s + "\" is not hex");
    return std::stoi(s, nullptr, 16);
}

// Note names: letter, optional # or b, module octave digit. C1 is note 13, A3 note 46.
std::optional<int> parse_note(const std::string& s) {
    // Semitones above C, indexed from the letter A.
    static const int semitone[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    if (s.size() < 2 || s[0] < 'A' || s[0] > 'G') return std::nullopt;
    int n = semitone[s[0] - 'A'];
    std::size_t i = 1;
    if (s[i] == '#')
        ++n, ++i;
    else if (s[i] == 'b')
        --n, ++i;
    // Exactly one character must be left. For "C#" i is 2 and i + 1 differs from the size, so s[i]
    // is not examined as a digit.
    if (i + 1 != s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
    // F#2 gives 2 * 12 + 6 + 1 = 31.
    return (s[i] - '0') * 12 + n + 1;
}

// An effect: command digit and two parameter digits in hex, or P and a pan position 00..0F.
void parse_effect(const std::string& fx, Cell& cell, const std::string& where) {
    if (fx.size() != 3) fail(where, "an effect is three hex digits, command and parameter: \"" + fx + "\"");
    cell.param = static_cast<std::uint8_t>(parse_hex(fx.substr(1), where));
    // P is tested before the command digit is parsed, because it is not hex. P08 becomes command
    // 0x10 with parameter 8.
    if (fx[0] == 'P') {
        if (cell.param > 15) fail(where, "pan position " + fx.substr(1) + " above 0F");
        cell.command = SET_PAN;
        return;
    }
    cell.command = static_cast<std::uint8_t>(parse_hex(fx.substr(0, 1), where));
}

std::vector<Statement> split_statements(const std::string& text, const std::string& file) {
    std::vector<Statement> out;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
        // A comment is a word that begins with '#'; inside a word '#' is a sharp.
        for (std::size_t i = 0; i < raw.size(); ++i)
            if (raw[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(raw[i - 1])))) {
                raw.erase(i);
                break;
            }
        std::istringstream words(raw);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        if (is_keyword(w[0])) {
            out.push_back({w[0], {w.begin() + 1, w.end()}, {}, line});
            out.back().lines.assign(w.size() - 1, line);
        } else {
            // Order, pan and pattern cannot run on to the next line. A long order list repeats its
            // keyword, since run appends every order line to the same list.
            if (out.empty() || (out.back().keyword != "def" && out.back().keyword.rfind("ch", 0) != 0))
                fail(file + ":" + std::to_string(line),
                     "\"" + w[0] + "\" begins no statement (order, pan, def, pattern, ch0..ch3)");
            for (auto& s : w) {
                out.back().args.push_back(s);
                out.back().lines.push_back(line);
            }
        }
    }
    return out;
}

// instrument and level are what the score asks for; emitted_instrument and base_volume are what
// the cells written so far have set. place_note compares the two pairs.
struct ChannelTrack {
    std::string instrument;       // the current @name
    int level = -1;               // !xx, -1 for the instrument's own volume
    int emitted_instrument = -1;  // last instrument written into a cell of this pattern
    int base_volume = -1;         // the volume a note without instrument returns to; -1 unknown
};

class Parser {
public:
    Parser(const std::string& file, const std::map<std::string, InstrumentInfo>& instruments)
        : file_(file), instruments_(instruments) {}

    // Patterns are gathered by number and may come in any sequence; the checks that need the whole
    // text wait until the loop is done. A def between channel lines leaves the current pattern
    // open.
    Score run(const std::string& text) {
        Score score;
        std::map<int, Pattern> patterns;
        std::map<int, std::array<bool, CHANNELS>> seen;
        int pattern = -1;
        for (const auto& st : split_statements(text, file_)) {
            const std::string where = file_ + ":" + std::to_string(st.line);
            if (st.keyword == "order") {
                for (const auto& a : st.args) {
                    const int p = parse_int(a, where);
                    if (p > 254) fail(where, "order entry " + a + " above 254");
                    score.order.push_back(static_cast<std::uint8_t>(p));
                }
            } else if (st.keyword == "pan") {
                if (st.args.size() != CHANNELS) fail(where, "pan needs one position per channel");
                for (unsigned c = 0; c < CHANNELS; ++c) {
                    const int p = parse_int(st.args[c], where);
                    if (p > 15) fail(where, "pan position " + st.args[c] + " above 15");
                    score.pan[c] = static_cast<std::uint8_t>(p);
                }
            } else if (st.keyword == "def") {
                // The equals sign must be a word of its own: in "def riff = C2 E2" args[0] is the
                // name and the body starts at args[2].
                if (st.args.size() < 2 || st.args[1] != "=") fail(where, "write def NAME = tokens");
                if (phrases_.count(st.args[0])) fail(where, "phrase " + st.args[0] + " defined twice");
                std::vector<Token> body;
                for (std::size_t i = 2; i < st.args.size(); ++i) body.push_back({st.args[i], 0, st.lines[i]});
                // Stored unexpanded, so a phrase may name one defined later, as long as both stand
                // before the channel line that uses them.
                phrases_[st.args[0]] = body;
            } else if (st.keyword == "pattern") {
                if (st.args.size() != 1) fail(where, "write pattern NUMBER");
                pattern = parse_int(st.args[0], where);
                if (pattern > 254) fail(where, "pattern number above 254");
                if (patterns.count(pattern)) fail(where, "pattern " + st.args[0] + " defined twice");
                patterns[pattern] = Pattern{};
                seen[pattern] = {};
            } else {
                if (pattern < 0) fail(where, st.keyword + " outside a pattern");
                const unsigned c = static_cast<unsigned>(st.keyword[2] - '0');
                if (seen[pattern][c])
                    fail(where, "pattern " + std::to_string(pattern) + " has two " + st.keyword + " lines");
                seen[pattern][c] = true;
                std::vector<Token> tokens;
                for (std::size_t i = 0; i < st.args.size(); ++i) tokens.push_back({st.args[i], 0, st.lines[i]});
                fill_channel(patterns[pattern], pattern, c, tokens, where);
            }
        }
        if (score.order.empty()) fail(file_, "no order list");
        // Finding each number below the count proves there are no gaps: patterns 0, 1 and 3 count
        // three, and 2 is reported missing. It also makes the index in score.patterns equal the
        // pattern number.
        for (int p = 0; p < static_cast<int>(patterns.size()); ++p) {
            if (!patterns.count(p))
                fail(file_, "pattern " + std::to_string(p) + " missing (patterns are numbered from 0 without gaps)");
            for (unsigned c = 0; c < CHANNELS; ++c)
                if (!seen[p][c])
                    fail(file_, "pattern " + std::to_string(p) + " has no ch" + std::to_string(c) + " line");
            score.patterns.push_back(patterns[p]);
        }
        // Checked last because an order line may stand before the patterns it names.
        for (auto o : score.order)
            if (o >= score.patterns.size())
                fail(file_, "order names pattern " + std::to_string(o) + ", which is not defined");
        return score;
    }

private:
    // Appends tokens to out in playing order. Shifts add up: if phrase a holds $b+3 and is used as
    // $a+2, the notes of b rise by 5. Tokens with @ or ! pass through like notes, so one set
    // inside a phrase stays in force after it.
    void expand(const std::vector<Token>& in, int transpose, int depth, std::vector<Token>& out) {
        for (const auto& t : in) {
            if (t.text[0] != '$') {
                out.push_back({t.text, t.transpose + transpose, t.line});
                continue;
            }
            const std::string where = file_ + ":" + std::to_string(t.line);
            if (depth >= MAX_PHRASE_DEPTH) fail(where, "phrases nest too deep (a phrase that names itself?)");
            // $name, $name+N or $name-N, then an optional *COUNT.
            std::string s = t.text.substr(1);
            int times = 1, shift = 0;
            // The count is cut off before the shift, or parse_int would be handed "5*2". $riff-5*2
            // gives times 2, shift -5 and the name riff; a count of 0 gives no tokens. A phrase
            // name must therefore not contain *, + or -.
            if (auto star = s.find('*'); star != std::string::npos) {
                times = parse_int(s.substr(star + 1), where);
                s.erase(star);
            }
            if (auto sign = s.find_first_of("+-"); sign != std::string::npos) {
                shift = parse_int(s.substr(sign + 1), where) * (s[sign] == '-' ? -1 : 1);
                s.erase(sign);
            }
            auto it = phrases_.find(s);
            if (it == phrases_.end()) fail(where, "no phrase named " + s);
            for (int k = 0; k < times; ++k) expand(it->second, t.transpose + transpose + shift, depth + 1, out);
        }
    }

    void fill_channel(Pattern& pat, int pattern, unsigned channel, const std::vector<Token>& given,
                      const std::string& statement_where) {
        std::vector<Token> tokens;
        expand(given, 0, 0, tokens);
        ChannelTrack& track = tracks_[channel];
        track = ChannelTrack{};  // a pattern can be reached from anywhere: nothing carries over
        unsigned row = 0;
        for (const auto& t : tokens) {
            const std::string where = file_ + ":" + std::to_string(t.line);
            const std::string s = t.text;
            if (s == "|") continue;
            if (s[0] == '@') {
                if (!instruments_.count(s.substr(1))) fail(where, "no instrument named " + s.substr(1));
                track.instrument = s.substr(1);
                continue;
            }
            if (s[0] == '!') {
                track.level = s.size() == 1 ? -1 : parse_hex(s.substr(1), where);
                if (track.level > 255) fail(where, "level above FF");
                continue;
            }
            // head[,effect][:rows][=held effect]
            std::string head = s, fx, len, held;
            // The parts are cut off from right to left: "C2,A01:4=A02" leaves held A02, len 4, fx
            // A01 and head C2. Parts in another sequence end up inside a neighbour, whose parser
            // refuses them.
            if (auto eq = head.find('='); eq != std::string::npos) {
                held = head.substr(eq + 1);
                head.erase(eq);
            }
            if (auto colon = head.find(':'); colon != std::string::npos) {
                len = head.substr(colon + 1);
                head.erase(colon);
            }
            if (auto comma = head.find(','); comma != std::string::npos) {
                fx = head.substr(comma + 1);
                head.erase(comma);
            }
            const unsigned rows = len.empty() ? 1 : static_cast<unsigned>(parse_int(len, where));
            if (rows == 0) fail(where, "a length of 0 rows");
            const std::string cell_where = where + ": pattern " + std::to_string(pattern) + " row " +
                                           std::to_string(row) + " channel " + std::to_string(channel);
            // At row 60 a length of 4 just fits and 5 fails. Testing before any write keeps
            // pat[row + r] inside the pattern.
            if (row + rows > ROWS) fail(cell_where, "\"" + s + "\" runs past row 63");

            Cell cell;
            if (!fx.empty()) {
                parse_effect(fx, cell, cell_where);
                // place_note would still count 000 as an effect and, at a !level, leave the
                // instrument out because of it.
                if (cell.command == 0 && cell.param == 0) fail(cell_where, "effect 000 is no effect");
            }
            // Silence is the volume command with 0, so it takes up the effect column itself.
            if (head == "^") {
                if (!fx.empty()) fail(cell_where, "^ (silence) takes no effect");
                cell.command = 0x0C;
                cell.param = 0;
            } else if (head != ".") {
                auto note = parse_note(head);
                if (!note) fail(cell_where, "\"" + head + "\" is not a note, \".\" or \"^\"");
                // The range applies after transposing: A3 is allowed as written, but 47 in a
                // phrase shifted by 1 is not.
                const int n = *note + t.transpose;
                if (n < LOWEST_NOTE || n > HIGHEST_NOTE)
                    fail(cell_where, "note " + std::to_string(n) + " outside the song's range " +
                                         std::to_string(LOWEST_NOTE) + ".." + std::to_string(HIGHEST_NOTE));
                cell.note = static_cast<std::uint8_t>(n);
                place_note(cell, track, !fx.empty(), cell_where);
            }
            // Must follow place_note, which sets base_volume to the instrument's own volume; a
            // volume command in the same cell overrides that. With an own volume of 48 and !20, a
            // plain note leaves 48 there, and its command 0x0C then makes it 32.
            if (cell.command == 0x0C) track.base_volume = cell.param;
            pat[row][channel] = cell;
            if (!held.empty()) {
                Cell hold;
                parse_effect(held, hold, cell_where);
                if (hold.command == 0x0C) track.base_volume = hold.param;
                // The held effect starts on the second row. Without one, those rows keep what
                // Pattern{} gave them.
                for (unsigned r = 1; r < rows; ++r) pat[row + r][channel] = hold;
            }
            row += rows;
        }
        if (row != ROWS)
            fail(statement_where, "pattern " + std::to_string(pattern) + " ch" + std::to_string(channel) + " holds " +
                                      std::to_string(row) + " rows; a pattern has 64");
    }

    // Which instrument and volume a note cell carries. A cell has one effect column, so a note
    // that carries an effect cannot also set its volume: it leaves the instrument out and so
    // plays at the volume last set, which must then be the level asked for.
    void place_note(Cell& cell, ChannelTrack& track, bool has_effect, const std::string& where) {
        if (track.instrument.empty()) fail(where, "note before any @instrument");
        const InstrumentInfo& info = instruments_.at(track.instrument);
        const bool slide = cell.command == 0x03 || cell.command == 0x05;
        const bool same = track.emitted_instrument == static_cast<int>(info.number);
        // Say the own volume is 48 and the level !20. After a plain C2, base_volume is 32, so
        // D2,A01 passes and goes out without an instrument. With ^ between them base_volume is 0
        // and the note is refused; a change of @ between them fails the instrument test.
        if (slide || (has_effect && track.level >= 0)) {
            if (!same)
                fail(where, "a sliding note or a note with an effect at a !level needs a plain note of @" +
                                track.instrument + " before it in this pattern");
            if (!slide && track.base_volume != track.level)
                fail(where,
                     "note with an effect plays at the last set volume, not at the !level: put a plain note first");
            return;
        }
        // Plain notes get here, and notes with an effect but no !level. Writing the instrument
        // brings back its own volume, so base_volume follows it.
        cell.instrument = static_cast<std::uint8_t>(info.number);
        track.emitted_instrument = static_cast<int>(info.number);
        track.base_volume = info.default_volume;
        // A level equal to the instrument's own volume needs no command and leaves the effect
        // column free.
        if (!has_effect && track.level >= 0 && track.level != info.default_volume) {
            cell.command = 0x0C;
            cell.param = static_cast<std::uint8_t>(track.level);
        }
    }

    std::string file_;
    // A reference, so the caller's map must outlive the Parser. at() in place_note finds its entry
    // because fill_channel has already refused unknown names.
    const std::map<std::string, InstrumentInfo>& instruments_;
    std::map<std::string, std::vector<Token>> phrases_;
    std::array<ChannelTrack, CHANNELS> tracks_;
};

}  // namespace

// Each call makes its own Parser, so no phrases carry over from one score to the next.
Score parse_score(const std::string& text, const std::string& file_name,
                  const std::map<std::string, InstrumentInfo>& instruments) {
    return Parser(file_name, instruments).run(text);
}

}  // namespace song
