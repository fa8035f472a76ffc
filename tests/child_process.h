// A program of the project run as a user runs it: in a folder, with its standard error kept,
// and, for the tests of interrupted runs, sent a signal once the test says it is ready.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace test {

struct ChildExit {
    int code = -1;  // the exit code, or -1 when the child did not exit by itself
    std::string stderr_text;
};

// Runs `args` (the program first) in `dir`, standard output to `stdout_path`, in a process group
// of its own. When `ready` turns true, sends `signal_number` to the child, or with `to_group` to
// its whole group, as a Ctrl+C at a terminal does. Kills it after 60 s.
inline ChildExit run_child(const std::vector<std::string>& args, const std::filesystem::path& dir,
                           const char* stdout_path = "/dev/null", int signal_number = 0,
                           const std::function<bool()>& ready = {}, bool to_group = false) {
    const std::filesystem::path err = dir / ("stderr-" + std::to_string(getpid()) + ".txt");
    std::vector<std::string> argv_strings = args;
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (chdir(dir.c_str()) != 0) _exit(125);
        const int out = open(stdout_path, O_WRONLY);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(e, 2);
        std::vector<char*> argv;
        for (auto& a : argv_strings) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool signalled = signal_number == 0;
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (!signalled && ready()) {
            kill(to_group ? -pid : pid, signal_number);
            signalled = true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << args[0] << " did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(signalled) << args[0] << " ended before it was ready for the signal";
    ChildExit exit;
    exit.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err);
    exit.stderr_text.assign(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(err);
    return exit;
}

inline std::uintmax_t file_size_or_0(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::uint32_t le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
                                      static_cast<unsigned char>(b[at + 2]) << 16 |
                                      static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}

// A reader's view of a 16-bit stereo WAV: its chunk sizes must describe the file as it is, and
// it must hold at least `min_frames` of sound.
inline void expect_whole_wav(const std::string& wav, std::uint32_t min_frames) {
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
    EXPECT_GE(le32(wav, 40) / 4, min_frames);
    EXPECT_EQ(le32(wav, 40) % 4, 0u);
}

}  // namespace test
