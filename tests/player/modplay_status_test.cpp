// modplay's status line fitted to the terminal: what matters most comes first and stays, the
// rest is shortened or left out from the end, the file's name last, from its middle.
#include <gtest/gtest.h>

#include "hosts/modplay/modplay.h"

namespace {

modplay::Status playing() {
    modplay::Status s;
    s.name = "pixelpuszta-1995-final-version.mod";
    s.order_entry = 11;
    s.song_length = 24;
    s.pattern = 10;
    s.row = 42;
    s.speed = 6;
    s.tempo = 125;
    s.seconds = 72.34;
    s.total = 185.0;
    s.levels = {1.0f, 0.3f, 0.0039f, 0.0f};  // 0 dB, -10 dB, below -48 dB, silence
    s.volume = 1.1;
    s.file = 2;
    s.files = 5;
    return s;
}

TEST(StatusLine, FitsTheWidthMostImportantFirst) {
    const struct {
        unsigned width;
        const char* line;
    } cases[] = {
        {199, "1:12.3 / 3:05.0  order 12/24 pat 10 row 42  |####|####|    |    |  speed 6 tempo 125  vol 110%  "
              "file 2 of 5  pixelpuszta-1995-final-version.mod"},
        {139, "1:12.3 / 3:05.0  order 12/24 pat 10 row 42  |####|####|    |    |  speed 6 tempo 125  vol 110%  "
              "file 2 of 5  pixelpuszta-19...l-version.mod"},
        {79, "1:12.3 / 3:05.0  order 12/24 pat 10 row 42  |####|####|    |    |  6/125  110%"},
        {39, "1:12.3 / 3:05.0  12/24 p10 r42  [##  ]"},
        {20, "1:12.3 / 3:05.0"},
    };
    for (const auto& c : cases) {
        const std::string line = modplay::status_line(playing(), c.width);
        EXPECT_EQ(line, c.line) << c.width;
        EXPECT_LE(line.size(), c.width);
    }
}

TEST(StatusLine, StatesTotalsAndManyChannels) {
    modplay::Status s = playing();
    s.paused = true;
    EXPECT_EQ(modplay::status_line(s, 30).rfind("1:12.3 / 3:05.0  paused", 0), 0u);
    s.paused = false;
    s.fading = true;
    s.total.reset();  // not known: the time alone
    EXPECT_EQ(modplay::status_line(s, 50).rfind("1:12.3  fading  order 12/24", 0), 0u) << modplay::status_line(s, 50);
    // One file: no place in a list. Nine channels and more: a column each.
    s.files = 1;
    s.levels.assign(12, 0.0f);
    s.levels[3] = 1.0f;
    const std::string wide = modplay::status_line(s, 200);
    EXPECT_EQ(wide.find("file"), std::string::npos) << wide;
    EXPECT_NE(wide.find("  [   #        ]  "), std::string::npos) << wide;
}

// A classic module's title beside the file's name, and nothing from the file that a terminal
// could take for a control sequence.
TEST(StatusLine, TheNameShownIsTheTitleAndTheFilesName) {
    EXPECT_EQ(modplay::shown_name("song.mod", ""), "song.mod");
    EXPECT_EQ(modplay::shown_name("song.mod", "our own tune"), "song.mod \"our own tune\"");
    EXPECT_EQ(modplay::shown_name("song.mod", "\x1b[2Jgone\x07\xE9"), "song.mod \"?[2Jgone??\"");
}

TEST(StatusLine, KeyHelpInOneLine) {
    for (const unsigned width : {200u, 79u, 39u}) {
        const std::string help = modplay::key_help(width);
        EXPECT_LE(help.size(), width);
        EXPECT_NE(help.find("q"), std::string::npos) << width;
    }
    EXPECT_NE(modplay::key_help(200).find("n/p next/previous file, h help, q quit"), std::string::npos);
}

}  // namespace
