// The modplay program as a user runs it: refusals, exit codes and the two traces. Runs the
// binary from the build directory, where the tests run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "classic_module/classic_builder.h"
#include "player/module_builder.h"

namespace {

namespace fs = std::filesystem;

// What one run leaves behind: the exit code, or -1 when the command did not end by a normal exit,
// and the text of the standard error stream. Standard output goes to the fixture's stdout_text
// instead.
struct Outcome {
    int exit_code;
    std::string stderr_text;
};

// Gives each test its own scratch directory and a way to run a program through the shell. A test
// writes its module files with write, passes their paths to run, then checks the Outcome,
// stdout_text and the files the program left in dir, all before TearDown deletes them.
class Modplay : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so a binary that was not built
        // shows up as this message and not as a row of wrong exit codes.
        ASSERT_TRUE(fs::exists(MODPLAY_BINARY)) << MODPLAY_BINARY << " is built with the tests";
        // The process id keeps test processes running side by side out of each other's files.
        dir = fs::temp_directory_path() / ("modplay_test_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Puts the bytes under dir and returns the full path. An existing file of that name is
    // replaced, which the tests rely on when they reuse a name.
    fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path path = dir / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement; the
        // program started next reads the complete file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    // Runs the binary and waits for it. The arguments reach the shell unquoted, so a space or a
    // shell character in them is interpreted there. The two capture files are overwritten by each
    // run.
    Outcome run(const std::string& args, const char* binary = MODPLAY_BINARY) {
        const fs::path err = dir / "stderr.txt";
        const fs::path out = dir / "stdout.txt";
        const int status = std::system((std::string(binary) + " " + args + " >" + out.string() + " 2>" + err.string()).c_str());
        stdout_text = read(out);
        // std::system returns a wait status and not the exit code itself, so the code has to be
        // unpacked: an exit with 2 arrives as a status from which WEXITSTATUS takes the 2.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(err)};
    }
    // Standard output of the latest run. The next call of run replaces it, so check it before
    // running anything else.
    std::string stdout_text;
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::vector<std::string> lines(const fs::path& path) {
        std::vector<std::string> out;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
};

// The smallest song the traces need: two channels, one pattern, a sample of 100 bytes and one note
// in row 0 of channel 0. The exact numbers in the trace tests follow from these values, so a
// change here changes them too.
std::vector<std::uint8_t> song() {
    return test::ModuleBuilder(4, 2, 1)
        .pans({3, 12})
        .sample(0, {.data_start = 0, .bytes = std::vector<std::uint8_t>(100, 0x40)})
        .cell(0, 0, 0, {.note = 25, .instrument = 1})
        .build();
}

TEST_F(Modplay, RefusesBrokenModulesWithTheLimitAndOffset) {
    std::vector<std::uint8_t> truncated = song();
    // One byte missing at the very end is enough for a refusal.
    truncated.resize(truncated.size() - 1);
    std::vector<std::uint8_t> bad_type = song();
    bad_type[0] = 5;
    for (const auto& [name, bytes] : {std::pair{"truncated.mod", truncated}, std::pair{"type.mod", bad_type}}) {
        const Outcome o = run(write(name, bytes).string() + " --ticks 3");
        EXPECT_EQ(o.exit_code, 2) << name;
        EXPECT_NE(o.stderr_text.find(name), std::string::npos) << o.stderr_text;
        EXPECT_NE(o.stderr_text.find("byte offset"), std::string::npos) << o.stderr_text;
    }
    // The space after the 0 pins the whole number: "offset 0x1c" or "offset 01" would not match.
    EXPECT_NE(run(write("type.mod", bad_type).string()).stderr_text.find("offset 0 "), std::string::npos);
}

TEST_F(Modplay, CommandLineErrors) {
    EXPECT_EQ(run("--help").exit_code, 0);
    const Outcome missing = run((dir / "missing.mod").string());
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.stderr_text.find("missing.mod"), std::string::npos);
    // The path exists here, unlike the one above, but the exit code is the same 1, as opposed to
    // the 2 for a module that was read and refused.
    EXPECT_EQ(run(dir.string()).exit_code, 1);  // a directory is no module
}

// One set of habits for the four programs: a bad command line is one line saying what is wrong
// and "(try --help)", exit 2; a value after '='; "--" before file names that start with '-'.
TEST_F(Modplay, EveryProgramReadsItsCommandLineAlike) {
    // The path is part of several expected messages below, because the programs repeat it as it
    // was given.
    const std::string a = write("a.mod", song()).string();
    const struct {
        const char* program;
        std::string args;
        std::string says;
    } bad[] = {
        {MODPLAY_BINARY, "", "no module file given"},
        {MODPLAY_BINARY, "--bogus " + a, "unknown option '--bogus'"},
        {MODPLAY_BINARY, a + " --ticks 3 --seconds 2", "--seconds, --ticks and --loops exclude each other"},
        {MODPLAY_BINARY, a + " --ticks=x", "--ticks wants a whole number of ticks, 1 or more, not \"x\""},
        {MODPLAY_BINARY, a + " --quiet=1", "--quiet takes no value"},
        {MODPLAY_BINARY, a + " --wav", "--wav needs a value"},
        {MODPLAY_BINARY, a + " --loops 0 --wav w.wav", "--loops 0 plays forever, and a file needs an end: give --loops N, --seconds or --ticks"},
        {MODPLAY_BINARY, a + " --wav " + a, "--wav " + a + " is the input file " + a + ": no output writes over an input"},
#ifdef MODCONVERT_BINARY
        {MODCONVERT_BINARY, "", "give one input and one output file"},
        {MODCONVERT_BINARY, a + " x.mod --bogus", "unknown option '--bogus'"},
        {MODCONVERT_BINARY, a + " " + a, "OUT " + a + " is the input file " + a + ": no output writes over an input"},
#endif
#ifdef INTRO_CAPTURE_BINARY
        {INTRO_CAPTURE_BINARY, "--frames=1-3", "--frames needs --png DIR"},
        {INTRO_CAPTURE_BINARY, "--bogus", "unknown option '--bogus'"},
#endif
#ifdef INTRO_BINARY
        {INTRO_BINARY, "--scale=0", "--scale: '0' is not a whole number from 1 to 12"},
        {INTRO_BINARY, "--mute=yes", "--mute takes no value"},
#endif
    };
    // Some of the bad command lines name the input as the output as well. The copy taken here
    // shows afterwards that the refusal came before the file was opened for writing.
    const std::string before = read(a);
    for (const auto& c : bad) {
        const Outcome o = run(c.args, c.program);
        const std::string name = fs::path(c.program).filename().string();
        EXPECT_EQ(o.exit_code, 2) << name << " " << c.args;
        // Compares the whole text, so a second line or an extra warning fails too. The prefix is
        // the program's file name without its directory.
        EXPECT_EQ(o.stderr_text, name + ": " + c.says + " (try --help)\n") << c.args;
        EXPECT_EQ(stdout_text, "") << c.args;
    }
    EXPECT_EQ(read(a), before) << "the input is left as it was";

    // File names after "--", values after '='.
    write("-dash.mod", song());
    // The cd is needed so that the file name itself starts with '-'; a full path would start with
    // '/'. It affects just the shell that std::system starts. The binary's path is looked up after
    // the cd, so a relative one would not be found.
    const std::string in_dir = "cd " + dir.string() + " && ";
    EXPECT_EQ(std::system((in_dir + MODPLAY_BINARY " --ticks=3 --wav=out.wav -- -dash.mod").c_str()), 0);
    // The plain WAV header takes 44 bytes; a larger file holds sound as well.
    EXPECT_GT(fs::file_size(dir / "out.wav"), 44u);
#ifdef MODCONVERT_BINARY
    EXPECT_EQ(std::system((in_dir + MODCONVERT_BINARY " --title=Dash -- -dash.mod -dash-out.mod >/dev/null").c_str()), 0);
    // The length 5 is given because a string built from the bare literal would stop at the zero
    // byte, and that byte is what shows the title ends after "Dash".
    EXPECT_EQ(read(dir / "-dash-out.mod").substr(0, 5), std::string("Dash\0", 5));
#endif
}

TEST_F(Modplay, ChannelTraceHasOneRowPerChannelAndTick) {
    const fs::path csv = dir / "channels.csv";
    ASSERT_EQ(run(write("a.mod", song()).string() + " --ticks 8 --channels-csv " + csv.string()).exit_code, 0);
    const std::vector<std::string> rows = lines(csv);
    // A header, then two rows for each tick. The row of tick t and channel c is at 1 + (t - 1) * 2
    // + c, so tick 6 of channel 0 is rows[11] and tick 7 is rows[13].
    ASSERT_EQ(rows.size(), 1u + 8 * 2);
    EXPECT_EQ(rows[0],
              "tick,order_index,current_pattern,row_offset,speed,tick_countdown,tick_length,channel,ch_note,"
              "ch_instrument,ch_period,ch_pitch,ch_volume,ch_base_volume,ch_start_offset,ch_pan_pending,tick_fx1,"
              "tick_fx2");
    // The first tick restarted every voice on the empty sample and wrote the pans.
    EXPECT_EQ(rows[1], "1,0,0,0,6,5,23864,0,0,0,0,0,0,0,4294967295,255,TICK_NONE,TICK_NONE");
    EXPECT_EQ(rows[2], "1,0,0,0,6,5,23864,1,0,0,0,0,0,0,4294967295,255,TICK_NONE,TICK_NONE");
    // The sixth tick reads row 0: the note waits for the next tick's voice output.
    EXPECT_EQ(rows[11], "6,0,0,12,6,6,23864,0,25,1,428,12696,255,255,0,255,TICK_NONE,TICK_NONE");
    // The start has been taken: ch_start_offset goes from 0 back to 4294967295, all 32 bits set,
    // the value it had before the note. The row offset stays at 12, two channels of 6 bytes,
    // already past row 0.
    EXPECT_EQ(rows[13], "7,0,0,12,6,5,23864,0,25,1,428,12696,255,255,4294967295,255,TICK_NONE,TICK_NONE");
}

TEST_F(Modplay, RegisterTraceFollowsTheInterrupts) {
    const fs::path log = dir / "gf1.log";
    ASSERT_EQ(run(write("a.mod", song()).string() + " --ticks 7 --gf1-log " + log.string()).exit_code, 0);
    const std::vector<std::string> l = lines(log);
    ASSERT_GT(l.size(), 40u);
    EXPECT_EQ(l[0], "irq 1");
    EXPECT_EQ(l[1], "irq 2");
    // Interrupt 20 ramps down channel 1, whose pan moves far; channel 0's moves too little.
    const auto at20 = std::find(l.begin(), l.end(), "irq 20");
    ASSERT_NE(at20, l.end());
    // The number after "w" is one more than the channel, so channel 1 appears as 2. The range
    // takes in "irq 21" to show that nothing else was written during interrupt 20.
    EXPECT_EQ(std::vector<std::string>(at20 + 1, at20 + 6),
              (std::vector<std::string>{"w 2 0d 03", "w 2 07 0a00", "w 2 08 1400", "w 2 0d 40", "irq 21"}));
    EXPECT_EQ(std::vector<std::string>(at20 + 6, at20 + 14),
              (std::vector<std::string>{"w 1 00 03", "w 1 0a ffff", "w 1 0b fe00", "w 1 04 ffff", "w 1 05 fe00",
                                        "w 1 00 00", "w 1 01 0000", "r 1 8c 07"}));
    // Tick 7 starts the note: position 0, end 99, play once, frequency 12,696 >> 6.
    const std::string text = read(log);
    // The end 99 is written as 99 * 512 = 50,688, hex c600, and 12,696 >> 6 = 198 is hex c6.
    // Register 00 gets 03 before the position and end are set and 00 after them, so the order of
    // the lines matters.
    EXPECT_NE(text.find("w 1 00 03\nw 1 0a 0000\nw 1 0b 0000\nw 1 04 0000\nw 1 05 c600\nw 1 00 00\nw 1 01 00c6\n"),
              std::string::npos);
    // rfind with position 0 can match at the start alone, which makes it a test for a prefix.
    EXPECT_EQ(l.back().rfind("w ", 0), 0u);  // the log ends with the last tick's work
}

// A classic module is told by its content, converted in memory and played; what the player has
// no command for is named by place.
TEST_F(Modplay, ClassicModulesPlayWithTheirLossesNamed) {
    // The same command stands in rows 1, 2 and 5, so the summary has three places to fold into one
    // line and a first place that is not row 0.
    const std::vector<std::uint8_t> classic = test::ClassicBuilder()
                                                  .sample(1, {.bytes = std::vector<std::uint8_t>(200, 0x40)})
                                                  .cell(0, 0, 0, {428, 1})
                                                  .cell(0, 1, 0, {0, 0, 0xE, 0x31})
                                                  .cell(0, 2, 0, {0, 0, 0xE, 0x31})
                                                  .cell(0, 5, 0, {0, 0, 0xE, 0x31})
                                                  .build();
    const fs::path csv = dir / "channels.csv";
    const std::string song_path = write("song.bin", classic).string();
    const Outcome o = run(song_path + " --ticks 6 --channels-csv " + csv.string());
    ASSERT_EQ(o.exit_code, 0) << o.stderr_text;
    // One line for the kind, with its count and first place.
    EXPECT_EQ(std::count(o.stderr_text.begin(), o.stderr_text.end(), '\n'), 1) << o.stderr_text;
    EXPECT_EQ(o.stderr_text.rfind("modplay: " + song_path + ": command E31 dropped", 0), 0u) << o.stderr_text;
    EXPECT_NE(o.stderr_text.find(": 3 places, first pattern 0 row 1 channel 0\n"), std::string::npos) << o.stderr_text;
    // --verbose lists every place; a file named twice is told once.
    const Outcome verbose = run("--verbose --info " + song_path + " " + song_path);
    // Three lines for three places; telling the file again for its second mention would give six.
    EXPECT_EQ(std::count(verbose.stderr_text.begin(), verbose.stderr_text.end(), '\n'), 3) << verbose.stderr_text;
    for (const char* row : {"1", "2", "5"})
        EXPECT_NE(verbose.stderr_text.find(song_path + ": pattern 0, row " + row + ", channel 0: command E31 dropped"), std::string::npos)
            << verbose.stderr_text;
    // The trace still comes from the first run, since the --info run was given no --channels-csv.
    const std::vector<std::string> rows = lines(csv);
    ASSERT_EQ(rows.size(), 1u + 6 * 4);
    // Four channels put tick 6 of channel 0 at 1 + 5 * 4 = 21, and the row offset is 4 * 6 = 24.
    // Period 428 comes out as note 25, as in the house song.
    EXPECT_EQ(rows[21].rfind("6,0,0,24,6,6,23864,0,25,1,428,", 0), 0u) << rows[21];

    const Outcome info = run(write("song.bin", classic).string() + " --info");
    EXPECT_EQ(info.exit_code, 0);
    for (const char* text : {"classic module (M.K.), 4 channels", "orders    1 entries: 0", "length    0:0"})
        EXPECT_NE(stdout_text.find(text), std::string::npos) << text << " in\n" << stdout_text;
}

TEST_F(Modplay, ClassicModulesThatDoNotFitAreRefused) {
    const struct {
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {[] {
             test::ClassicBuilder b;
             // 17 samples of 65,534 bytes make 1,114,078, over the 1,048,576 of 1 MB; 16 would
             // make 1,048,544 and stay just under it.
             for (unsigned k = 1; k <= 17; ++k) b.sample(k, {.bytes = std::vector<std::uint8_t>(65'534, 1)});
             return b.build();
         }(),
         "card's 1 MB"},
        {[] {
             std::vector<std::uint8_t> m = test::ClassicBuilder("", 4, 15).build();
             // The refusal has to name the 15-sample layout even though the file is one byte short
             // of it.
             m.pop_back();
             return m;
         }(),
         "15-sample"},
        {std::vector<std::uint8_t>(5000, 0xEE), "not a module: no known layout"},
        {[] {
             std::vector<std::uint8_t> m = test::ClassicBuilder("XM!!").build();
             const std::string mark = "Extended Module: ";
             // Writes over the first 17 bytes in place, so the size stays that of the classic
             // module and the text at the start has to decide.
             std::copy(mark.begin(), mark.end(), m.begin());
             return m;
         }(),
         "an XM module (FastTracker 2)"},
    };
    for (const auto& c : cases) {
        const Outcome o = run(write("bad.mod", c.bytes).string() + " --ticks 3");
        EXPECT_EQ(o.exit_code, 2) << c.reason;
        EXPECT_NE(o.stderr_text.find("bad.mod: refused: "), std::string::npos) << o.stderr_text;
        EXPECT_NE(o.stderr_text.find(c.reason), std::string::npos) << o.stderr_text;
    }
}

// modconvert both ways: the classic file it writes reads back as the song it came from.
TEST_F(Modplay, ModconvertWritesBothWaysAndListsTheLosses) {
    // Everything here survives the trip except the second effect, so the first conversion has
    // exactly one loss to list.
    const std::vector<std::uint8_t> house = test::ModuleBuilder(4, 4, 1)
                                                .pans({3, 12, 12, 3})
                                                .sample(0, {.data_start = 0, .bytes = std::vector<std::uint8_t>(100, 0x40), .c4_rate = 8131})  // finetune 0
                                                .cell(0, 0, 0, {.note = 25, .instrument = 1, .fx2_command = 0x0E, .fx2_param = 0x52})
                                                .build();
    const fs::path in = write("song.bin", house), classic = dir / "song.mod", back = dir / "back.bin";
    ASSERT_EQ(run(in.string() + " " + classic.string(), MODCONVERT_BINARY).exit_code, 0);
    EXPECT_NE(stdout_text.find("  command 0E 52 dropped"), std::string::npos) << stdout_text;
    EXPECT_NE(stdout_text.find(": pattern 0 row 0 channel 0\n"), std::string::npos) << stdout_text;
    EXPECT_NE(stdout_text.find("1 place changed or lost"), std::string::npos) << stdout_text;
    const std::string mod = read(classic);
    ASSERT_GT(mod.size(), 1084u);
    // The mark follows the 20-byte title, 31 sample headers of 30 bytes, 2 bytes of song data and
    // 128 orders: 20 + 930 + 2 + 128 = 1080.
    EXPECT_EQ(mod.substr(1080, 4), "M.K.");
    // The house format holds no names, so the title is taken from the file name, and on the way
    // back it becomes the loss reported below.
    EXPECT_EQ(mod.substr(0, 4), "song");
    ASSERT_EQ(run(classic.string() + " " + back.string(), MODCONVERT_BINARY).exit_code, 0);
    EXPECT_NE(stdout_text.find("  title \"song\" lost: the house format holds no names (4 bytes)\n1 place changed or lost"),
              std::string::npos) << stdout_text;
    std::vector<std::uint8_t> expected = house;
    // The dropped effect is the one permitted difference: both its bytes come back as zero, and
    // the rest must match byte for byte.
    expected[player::cell_offset(4, 0, 0, 0) + player::pattern_cell::FX2_COMMAND] = 0;
    expected[player::cell_offset(4, 0, 0, 0) + player::pattern_cell::FX2_PARAM] = 0;
    const std::string text = read(back);
    const std::vector<std::uint8_t> again(text.begin(), text.end());
    EXPECT_TRUE(again == expected) << "the round trip gives the module back";

    EXPECT_EQ(run(write("bad.mod", std::vector<std::uint8_t>(5000, 0xEE)).string() + " " + (dir / "x").string(), MODCONVERT_BINARY).exit_code, 2);
    // A sound input whose output directory does not exist gives 1, while the unreadable format
    // above gives 2.
    EXPECT_EQ(run(in.string() + " " + (dir / "missing" / "x.mod").string(), MODCONVERT_BINARY).exit_code, 1);
}

}  // namespace
