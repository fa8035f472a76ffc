// modplay --info and modconvert on classic modules, as a user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "classic_module/classic_builder.h"
#include "classic_module/scratch_dir.h"
#include "hosts/classic_module/classic_module.h"

namespace {

namespace fs = std::filesystem;

// Each test starts a real program through the shell and judges it by exit status, captured text
// and the files it leaves in the scratch folder.
class ClassicPrograms : public test::ScratchDir {
protected:
    std::string out, err;
    // Arguments go to the shell as they are, so callers must put single quotes round paths and
    // values with spaces. Each call replaces `out` and `err`, so check them before the next run.
    int run(const std::string& program, const std::string& args) {
        const int status = std::system((program + " " + args + " >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'").c_str());
        out = read(dir / "out");
        err = read(dir / "err");
        // std::system gives a wait status, not an exit code; -1 stands for a shell that did not
        // exit normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(ClassicPrograms, InfoShowsTheClassicValuesNamesAndBothPaces) {
    const std::vector<std::uint8_t> m =
        test::ClassicBuilder()
            .title("credits go here")
            .sample(1, {.bytes = std::vector<std::uint8_t>(64, 0x30), .finetune = -3, .volume = 40, .name = "lead by someone"})
            .sample(2, {.bytes = std::vector<std::uint8_t>(32, 0x30), .finetune = 7, .volume = 64})
            .cell(0, 0, 0, {428, 1})
            .cell(0, 1, 0, {428, 2})
            .build();
    ASSERT_EQ(run(MODPLAY_BINARY, "--info '" + write("song.mod", m).string() + "'"), 0) << err;
    const auto has = [&](const std::string& text) { EXPECT_NE(out.find(text), std::string::npos) << text << " in\n" << out; };
    has("format    classic module (M.K.), 4 channels\ntitle     \"credits go here\"\n");
    has("samples\n  no.  length  loop         volume    fine  rate     name\n");
    char row[160];
    std::snprintf(row, sizeof row, "    1      64  none         40 (%3u)    -3  %4u Hz  \"lead by someone\"\n",
                  classic_module::house_volume(40), classic_module::c4_rate_of_finetune(-3));
    has(row);
    // Sample 2 has no name, so its row must end right after "Hz", with no empty quotes or trailing
    // blanks.
    std::snprintf(row, sizeof row, "    2      32  none         64 (255)     7  %4u Hz\n",
                  classic_module::c4_rate_of_finetune(7));
    has(row);
    // 64 rows at speed 6 and the player's start: the classic pace is 54/55 of the player's time.
    has("length    0:07.9 in the player, 0:07.8 at the classic players' pace");
    // One interrupt in 55 is 1/55 = 0.018, the 1.8 % of the text.
    has("one timer\n          interrupt in 55 to the BIOS, so it plays 1.8 % slower");
}

// What --info prints fits an 80-column terminal: the longest names, a long order list and 32
// channels' pans are broken into lines, and nothing is lost.
TEST_F(ClassicPrograms, InfoFitsAnEightyColumnTerminal) {
    test::ClassicBuilder b("32CH", 32);
    std::vector<std::uint8_t> orders;
    // Odd entries are 1; even ones run from 100 to 126 and start over, so most of the list is
    // wide. Entry 2 is 100 + 1 = 101, and entry 126 is 100 + 63 % 27 = 109.
    for (unsigned i = 0; i < 128; ++i) orders.push_back(static_cast<std::uint8_t>(i % 2 ? 1 : 100 + i / 2 % 27));
    // The title fills all 20 bytes and holds an escape sequence that would clear a terminal if
    // printed raw; its ESC byte must come out as '?'.
    b.title("twenty bytes, \x1b[2J!!").orders(orders);
    for (unsigned k = 1; k <= 31; ++k)
        b.sample(k, {.bytes = std::vector<std::uint8_t>(k == 31 ? 65534 : 64, 0x30),
                     .finetune = -8,
                     .volume = 64,
                     .loop_start = 2,
                     .loop_length = k == 31 ? 65532u : 62u,
                     .name = "a name of 22 bytes \xE9\x07!"});
    b.cell(0, 0, 0, {428, 1});
    ASSERT_EQ(run(MODPLAY_BINARY, "--info '" + write("wide.mod", b.build()).string() + "'"), 0) << err;
    std::istringstream lines(out);
    std::size_t count = 0;
    // getline drops the newline, so 79 counts printed bytes and leaves the last column free.
    for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), 79u) << line;
    // Without this, empty output would pass the width check above.
    EXPECT_GT(count, 40u) << out;
    // The whole order list.
    EXPECT_NE(out.find("orders    128 entries: 100 1 101 1"), std::string::npos) << out;
    // Entries 125 to 127 close the list, which shows that the wrapping dropped no tail.
    EXPECT_NE(out.find(" 1 109 1\n"), std::string::npos) << out;
    // The loop is shown as start and end: 2 + 65532 = 65534, the sample's full length.
    EXPECT_NE(out.find("   31   65534  2-65534      64 (255)    -8"), std::string::npos) << out;
    EXPECT_NE(out.find("\"a name of 22 bytes ?"
                       "?!\"\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("title     \"twenty bytes, ?[2J!!\""), std::string::npos) << out;
}

TEST_F(ClassicPrograms, ModconvertKeepsToTwentyBytesOfTitle) {
    const fs::path house = dir / "song.bin";
    const std::vector<std::uint8_t> m = test::ClassicBuilder().sample(1, {.bytes = std::vector<std::uint8_t>(64, 0x30)}).cell(0, 0, 0, {428, 1}).build();
    ASSERT_EQ(run(MODCONVERT_BINARY, "'" + write("song.mod", m).string() + "' '" + house.string() + "'"), 0) << err;
    EXPECT_EQ(run(MODCONVERT_BINARY, "--title 'twenty-one characters' '" + house.string() + "' '" + (dir / "x.mod").string() + "'"), 2);
    EXPECT_NE(err.find("--title is 21 bytes long; the classic format holds 20"), std::string::npos) << err;
    // The refused title must leave no output file behind.
    EXPECT_FALSE(fs::exists(dir / "x.mod"));
    // A title taken from a long file name is cut, saying what went.
    const fs::path named = dir / "a file name longer than twenty.bin";
    // The copy differs only in name, so the title in the next run can come only from there.
    fs::copy_file(house, named);
    ASSERT_EQ(run(MODCONVERT_BINARY, "'" + named.string() + "' '" + (dir / "y.mod").string() + "'"), 0) << err;
    // The name without its extension has 30 bytes: 20 stay and the last 10 are reported.
    EXPECT_NE(out.find("title cut to its first 20 bytes: \"han twenty\" went"), std::string::npos) << out;
    EXPECT_EQ(read(dir / "y.mod").substr(0, 20), "a file name longer t");
}

}  // namespace
