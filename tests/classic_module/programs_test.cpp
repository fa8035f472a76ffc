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

class ClassicPrograms : public test::ScratchDir {
protected:
    std::string out, err;
    int run(const std::string& program, const std::string& args) {
        const int status = std::system((program + " " + args + " >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'").c_str());
        out = read(dir / "out");
        err = read(dir / "err");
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
    has("volume    finetune  rate     name\n");
    char row[160];
    std::snprintf(row, sizeof row, "               1      64  none          40 (%3u)        -3  %4u Hz  \"lead by someone\"\n",
                  classic_module::house_volume(40), classic_module::c4_rate_of_finetune(-3));
    has(row);
    std::snprintf(row, sizeof row, "               2      32  none          64 (255)         7  %4u Hz\n", classic_module::c4_rate_of_finetune(7));
    has(row);
    // 64 rows at speed 6 and the player's start: the classic pace is 54/55 of the player's time.
    has("length    0:07.9 in the player, 0:07.8 at the classic players' pace");
    has("one timer interrupt in 55 to the BIOS: it plays 1.8 % slower");
}

TEST_F(ClassicPrograms, ModconvertKeepsToTwentyBytesOfTitle) {
    const fs::path house = dir / "song.bin";
    const std::vector<std::uint8_t> m = test::ClassicBuilder().sample(1, {.bytes = std::vector<std::uint8_t>(64, 0x30)}).cell(0, 0, 0, {428, 1}).build();
    ASSERT_EQ(run(MODCONVERT_BINARY, "'" + write("song.mod", m).string() + "' '" + house.string() + "'"), 0) << err;
    EXPECT_EQ(run(MODCONVERT_BINARY, "--title 'twenty-one characters' '" + house.string() + "' '" + (dir / "x.mod").string() + "'"), 2);
    EXPECT_NE(err.find("--title is 21 bytes long; the classic format holds 20"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "x.mod"));
    // A title taken from a long file name is cut, saying what went.
    const fs::path named = dir / "a file name longer than twenty.bin";
    fs::copy_file(house, named);
    ASSERT_EQ(run(MODCONVERT_BINARY, "'" + named.string() + "' '" + (dir / "y.mod").string() + "'"), 0) << err;
    EXPECT_NE(out.find("title cut to its first 20 bytes: \"han twenty\" went"), std::string::npos) << out;
    EXPECT_EQ(read(dir / "y.mod").substr(0, 20), "a file name longer t");
}

}  // namespace
