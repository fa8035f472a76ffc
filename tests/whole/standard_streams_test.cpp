// Every program as an unlucky user runs it: a standard stream closed or unwritable, an output
// that is a FIFO nobody opens. Nothing the program prints may land in a file it writes, a text
// it could not print is a failure, and a wait in an open gives way to the first stop signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

#if defined(MODPLAY_BINARY)
namespace {

namespace fs = std::filesystem;

const std::string SONG = std::string(PROJECT_SOURCE_DIR) + "/src/assets/data/module_image.bin";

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
    for (const char* program : {CAPTURE_BINARY, MODPLAY_BINARY, MODCONVERT_BINARY
#ifdef INTRO_BINARY
                                , INTRO_BINARY
#endif
         })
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

}  // namespace
#endif
