// modplay given what no module file should be, stopped by a signal, or writing to a full disk:
// it refuses before reading too much, plays the position-jump reproducers safely, finishes what
// it writes and says why it stopped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;

const std::string SONG = std::string(PROJECT_SOURCE_DIR) + "/src/assets/data/module_image.bin";
const std::string REGRESSION = std::string(PROJECT_SOURCE_DIR) + "/tests/fuzz/regression/";

// Gives each test a directory of its own, made before and deleted after it. The player gets
// relative names such as out.wav, and the tests look for them under dir_.
class UntrustedModplay : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes running side by side apart.
        // Removing the path first clears what an interrupted run with the same id may have left.
        dir_ = fs::temp_directory_path() / ("modplay_untrusted_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Puts the player's binary in front, so args holds just what a user would type after it.
    // Signal 0 and an empty ready are for runs that end by themselves.
    test::ChildExit run(const std::vector<std::string>& args, int signal_number = 0, std::function<bool()> ready = {}) {
        std::vector<std::string> all{MODPLAY_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        return test::run_child(all, dir_, "/dev/null", signal_number, ready);
    }

    fs::path dir_;
};

// Each crashed or played garbage before the player bounded the song position.
TEST_F(UntrustedModplay, ThePositionJumpReproducersPlayToTheirEnd) {
    const struct {
        const char* name;
        // Exclusive bound for the pattern column: 17 admits 0 to 16, and 1 admits pattern 0 alone.
        unsigned patterns;
    } cases[] = {{"jump_to_entry_naming_pattern_254.mod", 1},
                 {"jump_ff_past_the_order_list.mod", 1},
                 {"jump_to_pattern_200_of_17.mod", 17},
                 {"jump_to_entry_255_then_off_the_list.mod", 2}};
    for (const auto& [name, patterns] : cases) {
        const test::ChildExit exit = run({REGRESSION + name, "--ticks", "400", "--channels-csv", "c.csv"});
        EXPECT_EQ(exit.code, 0) << name << ": " << exit.stderr_text;
        // Every row the trace shows lies in a pattern of the module, on an entry of the list.
        std::ifstream csv(dir_ / "c.csv");
        std::string line;
        // Drops the first line uncounted, so rows counts the lines after it and stoul isn't given
        // that line.
        std::getline(csv, line);
        std::size_t rows = 0;
        for (; std::getline(csv, line); ++rows) {
            // Cuts out the second and third fields. For "0,5,3,7" the commas are at 1, 3 and 5, so
            // the fields are "5" and "3". Each search starts after the comma found before it, so
            // the order of the three matters.
            const auto a = line.find(','), b = line.find(',', a + 1), c = line.find(',', b + 1);
            EXPECT_LT(std::stoul(line.substr(a + 1, b - a - 1)), 256u) << name << ": " << line;
            EXPECT_LT(std::stoul(line.substr(b + 1, c - b - 1)), patterns) << name << ": " << line;
        }
        // With 400 ticks asked for, this needs more than one line per tick on average, so an empty
        // or cut-off trace can't pass by skipping the loop's checks.
        EXPECT_GT(rows, 400u) << name;
    }
}

// A file larger than any module is refused before it is read whole: a device without end, and a
// 200 MB file (sparse, so the test writes nothing). A FIFO is read to its end within the bound.
TEST_F(UntrustedModplay, InputIsReadOnlyUpToTheLargestModule) {
    const fs::path big = dir_ / "big.mod";
    { std::ofstream(big) << ""; }
    // resize_file needs an existing file, hence the empty one written and closed just before.
    fs::resize_file(big, 200'000'000);
    for (const std::string& file : {std::string("/dev/zero"), big.string()}) {
        const test::ChildExit exit = run({file, "--ticks", "10", "--wav", "out.wav"});
        EXPECT_EQ(exit.code, 2) << file;
        EXPECT_NE(exit.stderr_text.find(file + ": refused: larger than 19,914,787 bytes"), std::string::npos)
            << exit.stderr_text;
    }
    const fs::path fifo = dir_ / "song.fifo";
    // Asserted before the thread starts: returning from the test with an unjoined thread would end
    // the whole test program.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
    // thread while run() starts the player. Closing the stream at the lambda's end is what gives
    // the player its end of file.
    std::thread feeder([&] {
        std::ofstream out(fifo, std::ios::binary);
        out << test::read_file(SONG);
    });
    const test::ChildExit exit = run({fifo.string(), "--ticks", "50", "--wav", "out.wav"});
    feeder.join();
    EXPECT_EQ(exit.code, 0) << exit.stderr_text;
    test::expect_whole_wav(test::read_file(dir_ / "out.wav"), 44'100 / 2);
}

#ifdef MODCONVERT_BINARY
// The converter reads through the same bound and checks its one output.
TEST_F(UntrustedModplay, TheConverterRefusesEndlessInputAndReportsAFullDisk) {
    // Calls run_child directly, since run() would put the player's binary in front.
    test::ChildExit exit = test::run_child({MODCONVERT_BINARY, "/dev/zero", "out.mod"}, dir_);
    EXPECT_EQ(exit.code, 2);
    EXPECT_NE(exit.stderr_text.find("/dev/zero: refused: larger than 19,914,787 bytes"), std::string::npos)
        << exit.stderr_text;
    EXPECT_FALSE(fs::exists(dir_ / "out.mod"));
    // A real module this time, so reading succeeds and the failure comes from the output. That is
    // code 1, where refused input gives 2.
    exit = test::run_child({MODCONVERT_BINARY, SONG, "/dev/full"}, dir_);
    EXPECT_EQ(exit.code, 1);
    EXPECT_NE(exit.stderr_text.find("modconvert: /dev/full: No space left on device"), std::string::npos)
        << exit.stderr_text;
}
#endif

TEST_F(UntrustedModplay, AStopSignalFinishesEveryFileAndExitsWithTheSignalsCode) {
    // The codes follow the shell's custom of 128 plus the signal number: SIGINT is 2 and gives
    // 130, SIGTERM is 15 and gives 143.
    for (const auto& [signal_number, code, name] : {std::tuple{SIGINT, 130, "SIGINT"}, std::tuple{SIGTERM, 143, "SIGTERM"},
                                                    std::tuple{SIGHUP, 129, "SIGHUP"}, std::tuple{SIGQUIT, 131, "SIGQUIT"}}) {
        // A leftover out.wav from the round before is already over 2,000,000 bytes and would make
        // ready true at once, before the new player has written anything.
        for (const char* f : {"out.wav", "c.csv", "g.log"}) fs::remove(dir_ / f);
        const test::ChildExit exit =
            run({SONG, "--seconds", "20000", "--wav", "out.wav", "--channels-csv", "c.csv", "--gf1-log", "g.log"},
                signal_number, [&] { return test::file_size_or_0(dir_ / "out.wav") > 2'000'000; });
        EXPECT_EQ(exit.code, code) << name << ": " << exit.stderr_text;
        // The text stops before the tick number, which depends on when the signal lands.
        EXPECT_NE(exit.stderr_text.find(std::string("modplay: stopped by ") + name + " after tick "), std::string::npos)
            << exit.stderr_text;
        EXPECT_NE(exit.stderr_text.find("kept: out.wav ("), std::string::npos) << exit.stderr_text;
        test::expect_whole_wav(test::read_file(dir_ / "out.wav"), 44'100);
        for (const char* trace : {"c.csv", "g.log"}) {
            const std::string text = test::read_file(dir_ / trace);
            // Must be an assert, because back() on an empty string is undefined.
            ASSERT_FALSE(text.empty()) << trace;
            EXPECT_EQ(text.back(), '\n') << trace << " ends inside a line";
        }
    }
}

TEST_F(UntrustedModplay, AFullDiskStopsThePlayAtTheFirstFailedWrite) {
    for (const char* option : {"--wav", "--channels-csv", "--gf1-log"}) {
        // One output option per run, so a failure is tied to that writer.
        const test::ChildExit exit = run({SONG, "--seconds", "20", option, "/dev/full"});
        EXPECT_EQ(exit.code, 1) << option;
        EXPECT_NE(exit.stderr_text.find("modplay: /dev/full: No space left on device\n"), std::string::npos)
            << option << ": " << exit.stderr_text;
    }
    // /dev/full must still be a character device afterwards: a player that deleted or replaced its
    // failed output would have harmed the device node.
    struct stat info {};
    ASSERT_EQ(stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST_F(UntrustedModplay, MalformedValuesAndTooLongRendersAreRefused) {
    // Covers hexadecimal, exponent, negative and space-led numbers, empty names, and values that
    // parse but ask for too much, such as 7700000000000 seconds.
    const struct {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{SONG, "--seconds", "0x10"}, 2},   {{SONG, "--seconds", "7.7e12"}, 2}, {{SONG, "--seconds", "7700000000000"}, 2},
        {{SONG, "--seconds", "-1"}, 2},     {{SONG, "--ticks", "1e3"}, 2},      {{SONG, "--ticks", " 5"}, 2},
        {{SONG, "--wav", ""}, 2},           {{SONG, "--channels-csv", ""}, 2},  {{""}, 2},
        {{SONG, "--seconds", "25000", "--wav", "w.wav"}, 2},
        {{SONG, "--ticks", "3000000", "--wav", "w.wav"}, 2},
    };
    for (const auto& c : cases) {
        const test::ChildExit exit = run(c.args);
        EXPECT_EQ(exit.code, c.code) << c.args.back() << ": " << exit.stderr_text;
    }
    // Both overlong renders name w.wav, so its absence shows they were refused without leaving an
    // output file behind.
    EXPECT_FALSE(fs::exists(dir_ / "w.wav"));
}

}  // namespace
