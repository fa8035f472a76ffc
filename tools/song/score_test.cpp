// The score language: rows, phrases, volumes and the errors a musician sees.
#include "score.h"

#include <gtest/gtest.h>

namespace {

using song::Cell;

const std::map<std::string, song::InstrumentInfo> INSTRUMENTS = {{"bass", {1, 255}}, {"hat", {6, 128}}};

// A score of one pattern whose channel 0 is `ch0`; the other channels stay empty.
std::string one_pattern(const std::string& defs, const std::string& ch0) {
    return "order 0\npan 3 12 12 3\n" + defs + "\npattern 0\nch0 " + ch0 + "\nch1 .:64\nch2 .:64\nch3 .:64\n";
}

song::Score parse(const std::string& text) { return song::parse_score(text, "t.score", INSTRUMENTS); }

std::string error_of(const std::string& text) {
    try {
        parse(text);
    } catch (const song::ScoreError& e) {
        return e.what();
    }
    return "";
}

bool same(const Cell& a, const Cell& b) {
    return a.note == b.note && a.instrument == b.instrument && a.command == b.command && a.param == b.param;
}

TEST(Score, TokensFillRowsWithNotesEffectsAndHeldEffects) {
    const auto s = parse(one_pattern("def up = @bass A1 C2:2", "$up $up+3 .:3 E2:2=447 A1,30A A1,P0B .:50 ^"));
    ASSERT_EQ(s.patterns.size(), 1u);
    const auto& p = s.patterns[0];
    const struct {
        unsigned row;
        Cell cell;
    } expected[] = {
        {0, {22, 1, 0, 0}},  // A1 is note 22
        {1, {25, 1, 0, 0}},  // C2, two rows
        {2, {}},
        {3, {25, 1, 0, 0}},  // the phrase three semitones up: C2, D#2
        {4, {28, 1, 0, 0}},
        {9, {29, 1, 0, 0}},  // E2, then its vibrato on the row it lasts
        {10, {0, 0, 4, 0x47}},
        {11, {22, 0, 3, 0x0A}},  // a slide keeps the instrument of the note it slides from
        {12, {22, 1, 0x10, 0x0B}},  // P sets the pan position: command 10h
        {13, {}},
        {63, {0, 0, 0x0C, 0}},  // ^ is volume 0
    };
    for (const auto& e : expected)
        EXPECT_TRUE(same(p[e.row][0], e.cell))
            << "row " << e.row << ": note " << int(p[e.row][0].note) << " instrument " << int(p[e.row][0].instrument)
            << " effect " << int(p[e.row][0].command) << "/" << int(p[e.row][0].param);
    EXPECT_EQ(s.order, std::vector<std::uint8_t>{0});
    EXPECT_EQ(s.pan[1], 12);
}

TEST(Score, LevelsSetTheVolumeOfPlainNotesAndAreKeptByNotesWithEffects) {
    const auto s = parse(one_pattern("", "!40 @bass A1 A1,037 !  A1 @hat A3 .:60"));
    const auto& p = s.patterns[0];
    EXPECT_TRUE(same(p[0][0], {22, 1, 0x0C, 0x40}));  // plain note at the level
    EXPECT_TRUE(same(p[1][0], {22, 0, 0x00, 0x37}));  // no instrument: plays at the volume last set
    EXPECT_TRUE(same(p[2][0], {22, 1, 0, 0}));        // ! returns to the instrument's own volume
    EXPECT_TRUE(same(p[3][0], {46, 6, 0, 0}));
}

TEST(Score, ErrorsNameTheLineAndTheCell) {
    const struct {
        std::string text, message;
    } cases[] = {
        {one_pattern("", "@bass A1:63"), "t.score:5: pattern 0 ch0 holds 63 rows; a pattern has 64"},
        {one_pattern("", "@bass .:60 A1:5"), "t.score:5: pattern 0 row 60 channel 0: \"A1:5\" runs past row 63"},
        {one_pattern("", "@bass .:10 C1 .:53"),
         "t.score:5: pattern 0 row 10 channel 0: note 13 outside the song's range 14..46"},
        {one_pattern("", "!40 @bass A1,447 .:63"),
         "t.score:5: pattern 0 row 0 channel 0: a sliding note or a note with an effect at a !level needs a plain note "
         "of @bass before it in this pattern"},
        {one_pattern("", "@drum A1 .:63"), "t.score:5: no instrument named drum"},
        {one_pattern("", "$nothing .:64"), "t.score:5: no phrase named nothing"},
        {one_pattern("def a = $a", "$a .:64"), "phrases nest too deep"},
        {one_pattern("", "@bass H1 .:63"),
         "t.score:5: pattern 0 row 0 channel 0: \"H1\" is not a note, \".\" or \"^\""},
        {one_pattern("", "@bass A1,47 .:63"), "an effect is three hex digits"},
        {one_pattern("", "@bass A1,P10 .:63"), "pan position 10 above 0F"},
        {"order 1\npan 3 12 12 3\npattern 0\nch0 .:64\nch1 .:64\nch2 .:64\nch3 .:64\n",
         "order names pattern 1, which is not defined"},
        {"order 0\npattern 0\nch0 .:64\nch1 .:64\nch2 .:64\n", "pattern 0 has no ch3 line"},
    };
    for (const auto& c : cases) {
        const std::string got = error_of(c.text);
        EXPECT_NE(got.find(c.message), std::string::npos) << "expected \"" << c.message << "\", got \"" << got << "\"";
    }
}

TEST(Score, CommentsStartAWordButASharpInsideOneIsANote) {
    const auto s = parse(one_pattern("# a comment line", "@bass C#2 .:63   # trailing comment"));
    EXPECT_EQ(s.patterns[0][0][0].note, 26);
}

}  // namespace
