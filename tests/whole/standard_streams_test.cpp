// Every program as an unlucky user runs it: a standard stream closed or unwritable, an output
// that is a FIFO nobody opens, a pipe, two outputs naming one file. Nothing the program prints
// may land in a file it writes, a text it could not print is a failure, a wait in an open gives
// way to the first stop signal, a WAV into a pipe is read to its end, a reader that leaves ends
// the writer quietly, and no output is written over another.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

#if defined(MODPLAY_BINARY)
namespace {

namespace fs = std::filesystem;

const std::string SONG = std::string(PROJECT_SOURCE_DIR) + "/src/assets/data/module_image.bin";

// Every program this build makes (the window's only where SDL was found).
const char* const PROGRAMS[] = {CAPTURE_BINARY, MODPLAY_BINARY, MODCONVERT_BINARY
#ifdef INTRO_BINARY
                                , INTRO_BINARY
#endif
};

class Programs : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("streams_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Starts `args` in the test's folder, standard output to `stdout_path`, standard error kept,
    // and then descriptor `closed` (0, 1 or 2; -1 for none) closed.
    pid_t start(const std::vector<std::string>& args, int closed = -1, const char* stdout_path = "/dev/null") {
        std::vector<std::string> argv_strings = args;
        const std::string err = (dir_ / "stderr.txt").string();
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(125);
            dup2(open(stdout_path, O_WRONLY), 1);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            for (int fd = 3; fd < 64; ++fd) close(fd);
            if (closed >= 0) close(closed);
            std::vector<char*> argv;
            for (auto& a : argv_strings) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }
    // Waits for the child to end (60 s at most); its exit code, 128 + the signal that ended it.
    static int wait_exit(pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "the program did not end";
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    int run(const std::vector<std::string>& args, int closed = -1, const char* stdout_path = "/dev/null") {
        return wait_exit(start(args, closed, stdout_path));
    }
    std::string stderr_text() const { return test::read_file(dir_ / "stderr.txt"); }
    std::string read(const char* name) const { return test::read_file(dir_ / name); }

    fs::path dir_;
};

// Each program writes a file while it prints to standard output and error: with any one of the
// three closed, the file is the same as with all three open.
TEST_F(Programs, AClosedStandardStreamTakesNoOutputFile) {
    const struct {
        std::vector<std::string> args;
        const char* output;
    } cases[] = {
        {{CAPTURE_BINARY, "--keys", "auto:0", "--trace-keys", "out.csv"}, "out.csv"},
        {{CAPTURE_BINARY, "--keys", "auto:0", "--wav", "out.wav"}, "out.wav"},
        {{CAPTURE_BINARY, "--keys", "auto:0"}, "mrvel1_1.nfo"},  // the info file the program writes through DOS
        {{MODCONVERT_BINARY, SONG, "out.mod"}, "out.mod"},
        {{MODPLAY_BINARY, SONG, "--ticks", "200", "--channels-csv", "out.csv"}, "out.csv"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run(c.args), 0) << c.args[0] << ": " << stderr_text();
        const std::string expected = read(c.output);
        ASSERT_FALSE(expected.empty());
        for (const int closed : {0, 1, 2}) {
            fs::remove(dir_ / c.output);
            EXPECT_EQ(run(c.args, closed), 0) << c.args[0] << " with descriptor " << closed << " closed";
            EXPECT_TRUE(read(c.output) == expected) << c.args[0] << " " << c.output << " with descriptor " << closed
                                                    << " closed begins: " << read(c.output).substr(0, 40);
        }
    }
}

// --help, --version, --info and a conversion's report are the program's work: on a full standard
// output each program fails and says so.
TEST_F(Programs, AStandardOutputThatCannotBeWrittenIsAFailure) {
    std::vector<std::vector<std::string>> cases;
    for (const char* program : PROGRAMS)
        for (const char* option : {"--help", "--version"}) cases.push_back({program, option});
    cases.push_back({MODPLAY_BINARY, "--info", SONG});
    cases.push_back({MODCONVERT_BINARY, SONG, "out.mod"});
    cases.push_back({CAPTURE_BINARY, "--keys", "auto:0"});
    for (const auto& args : cases) {
        EXPECT_EQ(run(args, -1, "/dev/full"), 1) << args[0] << " " << args[1];
        const std::string name = fs::path(args[0]).filename().string();
        EXPECT_EQ(stderr_text(), name + ": standard output: No space left on device\n") << args[0] << " " << args[1];
    }
}

// Help is read at a terminal of 80 columns: no line of it may wrap there (79 at most, so that
// the cursor never waits in the last column either).
TEST_F(Programs, EveryHelpFitsAnEightyColumnTerminal) {
    std::vector<std::vector<std::string>> cases;
    for (const char* program : PROGRAMS) cases.push_back({program, "--help"});
    for (const char* script : {"/web.sh", "/test.sh"}) cases.push_back({std::string(PROJECT_SOURCE_DIR) + script, "--help"});
    for (const auto& args : cases) {
        std::ofstream(dir_ / "help.txt").close();  // start() opens standard output without creating it
        ASSERT_EQ(run(args, -1, (dir_ / "help.txt").c_str()), 0) << args[0] << ": " << stderr_text();
        const std::string text = read("help.txt");
        EXPECT_GT(text.size(), 100u) << args[0];
        std::size_t line_number = 1, columns = 0;
        for (const char c : text) {
            if (c == '\n') {
                ++line_number;
                columns = 0;
                continue;
            }
            EXPECT_NE(c, '\t') << args[0] << " line " << line_number << ": a tab's width depends on the terminal";
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;  // one column a character
            if (columns == 80) ADD_FAILURE() << args[0] << " line " << line_number << " is wider than 79 columns";
        }
    }
}

// A FIFO with nobody at its other end keeps an open waiting: the first SIGINT or SIGTERM ends
// the wait and the program, with the code of the signal.
TEST_F(Programs, AnOpenWaitingForAFifoEndsAtTheFirstStopSignal) {
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    const struct {
        std::vector<std::string> args;
        int signal_number, code;
        const char* message;
    } cases[] = {
        {{MODPLAY_BINARY, "--info", "fifo"}, SIGTERM, 143, ""},
        {{MODPLAY_BINARY, SONG, "--wav", "fifo"}, SIGINT, 130, "modplay: stopped by SIGINT after tick 0; kept: nothing\n"},
        {{CAPTURE_BINARY, "--wav", "fifo"}, SIGTERM, 143, "intro-capture: stopped by SIGTERM at frame 0; kept: nothing\n"},
        {{CAPTURE_BINARY, "--trace-frames", "fifo"}, SIGHUP, 129, "intro-capture: stopped by SIGHUP at frame 0; kept: nothing\n"},
    };
    for (const auto& c : cases) {
        const pid_t pid = start(c.args);
        // In the open: the kernel shows where the process waits.
        const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (test::read_file(wchan) != "wait_for_partner" && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(test::read_file(wchan), "wait_for_partner") << c.args[0] << " " << c.args[1] << " is not waiting in the open";
        kill(pid, c.signal_number);
        EXPECT_EQ(wait_exit(pid), c.code) << c.args[0] << " " << c.args[1] << ": " << stderr_text();
        EXPECT_EQ(stderr_text(), c.message) << c.args[0] << " " << c.args[1];
    }
}

// The sound into a pipe, which cannot seek back to the header at the end: sox, ffmpeg and
// Python's wave module read it to its end, sample for sample what the same run writes to a file.
TEST_F(Programs, AWavIntoAPipeIsReadToItsEnd) {
    const std::string python_wave =
        "python3 -c 'import sys, wave; sys.stdout.buffer.write(wave.open(sys.stdin.buffer).readframes(1 << 30))'";
    const std::string modplay = MODPLAY_BINARY " " + SONG + " --seconds 5 -q --wav ";
    const std::string capture = CAPTURE_BINARY " --quiet --keys auto:0 --wav ";
    const struct {
        std::string writer, reader;
    } cases[] = {
        {modplay, "sox -V1 -t wav - -t raw -"},
        {modplay, "ffmpeg -v error -f wav -i - -f s16le -"},
        {modplay, python_wave},
        {capture, python_wave},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer + "| " + c.reader);
        ASSERT_EQ(std::system(("cd " + dir_.string() + " && " + c.writer + "file.wav").c_str()), 0);
        const std::string file = read("file.wav");
        std::ofstream(dir_ / "pipe.sh") << c.writer << "/dev/stdout 2>err.txt | " << c.reader << " >read.raw\n"
                                        << "exit ${PIPESTATUS[0]}\n";
        const int status = std::system(("cd " + dir_.string() + " && bash pipe.sh").c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << read("err.txt");
        EXPECT_EQ(read("err.txt"), "");
        ASSERT_GT(file.size(), 44u);
        const std::string raw = read("read.raw");
        EXPECT_EQ(raw.size(), file.size() - 44);
        EXPECT_TRUE(raw == file.substr(44)) << "the samples read differ from the file's";
    }
}

// A reader that has what it wants and goes (`| head -c 1000`): the writer stops at once and
// quietly, as a writer to a pipe does, with 141 (128 + SIGPIPE); the file written beside it is
// finished, and holds only the little that came before. How little depends on when the reader
// is scheduled: a reader that comes late finds the pipe full (64 KB, some 1,600 rows of a frame
// trace: 23 s of sound beside it), so each bound is far from a whole run, not tight to a quick one.
TEST_F(Programs, AReaderThatLeavesEndsTheWriterQuietly) {
    constexpr std::size_t SECOND_OF_SOUND = 44'100 * 4;
    const struct {
        std::string writer;
        const char* beside;
        std::size_t most;  // bytes beside: a whole run makes far more
    } cases[] = {
        // 600 s asked for: 106 MB of sound, a channel table of 30 MB.
        {MODPLAY_BINARY " " + SONG + " --seconds 600 --wav /dev/stdout --channels-csv beside.csv", "beside.csv", 2'000'000},
        {MODPLAY_BINARY " " + SONG + " --seconds 600 --channels-csv /dev/stdout --wav beside.wav", "beside.wav",
         45 * SECOND_OF_SOUND},
        // The whole intro: 93 s of sound, a frame trace of 220 KB.
        {CAPTURE_BINARY " --quiet --wav /dev/stdout --trace-frames beside.csv", "beside.csv", 100'000},
        {CAPTURE_BINARY " --quiet --trace-frames /dev/stdout --wav beside.wav", "beside.wav", 45 * SECOND_OF_SOUND},
    };
    for (const bool late_reader : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.writer + (late_reader ? ", the reader late" : ""));
            // Late: it reads only after a second, when the pipe has long been full (any lateness
            // must pass; this one is the worst case).
            const std::string reader = late_reader ? "(sleep 1; head -c 1000 >/dev/null)" : "head -c 1000 >/dev/null";
            const std::string command =
                "cd " + dir_.string() + " && " + c.writer + " 2>err.txt | " + reader + "; exit ${PIPESTATUS[0]}";
            const int status = std::system(("bash -c '" + command + "'").c_str());
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 141);
            EXPECT_EQ(read("err.txt"), "");
            const std::string beside = read(c.beside);
            if (fs::path(c.beside).extension() == ".wav") {
                test::expect_whole_wav(beside, 1);
            } else {
                ASSERT_FALSE(beside.empty());
                EXPECT_EQ(beside.back(), '\n') << "the file ends inside a line";
            }
            EXPECT_LT(beside.size(), c.most) << "the writer went on after the reader left";
        }
}

// Two outputs that lead to one file, by any name or link, or to standard output beside the
// intro's text, are refused before anything is written: the one line names both. /dev/null
// takes any number of them.
TEST_F(Programs, TwoOutputsNamingOneFileAreRefused) {
    std::ofstream(dir_ / "there.wav") << "kept";
    fs::create_symlink("there.wav", dir_ / "link.wav");
    fs::create_symlink("new.wav", dir_ / "link-to-new.wav");
    fs::create_hard_link(dir_ / "there.wav", dir_ / "hard.wav");
    fs::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "stdout.txt") << "kept";
    const std::string same = " name the same file: each output needs a file of its own (try --help)\n";
    const struct {
        std::vector<std::string> args;
        std::string message;
        const char* standard_output = "/dev/null";
    } cases[] = {
        {{MODPLAY_BINARY, SONG, "--seconds", "1", "--wav", "new.wav", "--gf1-log", "new.wav"},
         "modplay: --wav new.wav and --gf1-log new.wav" + same},
        {{MODPLAY_BINARY, SONG, "--seconds", "1", "--channels-csv", "./sub/../new.wav", "--wav", "new.wav"},
         "modplay: --wav new.wav and --channels-csv ./sub/../new.wav" + same},
        {{MODPLAY_BINARY, SONG, "--seconds", "1", "--wav", "new.wav", "--gf1-log", "link-to-new.wav"},
         "modplay: --wav new.wav and --gf1-log link-to-new.wav" + same},
        {{MODPLAY_BINARY, SONG, "--seconds", "1", "--wav", "there.wav", "--channels-csv", "link.wav"},
         "modplay: --wav there.wav and --channels-csv link.wav" + same},
        {{CAPTURE_BINARY, "--wav", "new.wav", "--trace-frames", "new.wav"},
         "intro-capture: --wav new.wav and --trace-frames new.wav" + same},
        {{CAPTURE_BINARY, "--trace-keys", "hard.wav", "--screen-text", "there.wav"},
         "intro-capture: --screen-text there.wav and --trace-keys hard.wav" + same},
        {{CAPTURE_BINARY, "--png", "new.wav", "--video", dir_.string() + "/new.wav"},
         "intro-capture: --png new.wav and --video " + dir_.string() + "/new.wav" + same},
        {{CAPTURE_BINARY, "--wav", "/dev/stdout"},
         "intro-capture: --wav /dev/stdout and the copy of the DOS text on standard output (--quiet leaves it out)" +
             same,
         "stdout.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(run(c.args, -1, (dir_ / c.standard_output).c_str()), 2);
        EXPECT_EQ(stderr_text(), c.message);
        EXPECT_FALSE(fs::exists(dir_ / "new.wav"));
        EXPECT_EQ(read("there.wav"), "kept");
        EXPECT_EQ(read("stdout.txt"), "kept");
    }
    EXPECT_EQ(run({MODPLAY_BINARY, SONG, "--seconds", "1", "--wav", "/dev/null", "--gf1-log", "/dev/null"}), 0)
        << stderr_text();
    EXPECT_EQ(run({CAPTURE_BINARY, "--keys", "auto:0", "--wav", "/dev/null", "--trace-frames", "/dev/null"}), 0)
        << stderr_text();
}

}  // namespace
#endif
