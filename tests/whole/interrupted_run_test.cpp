// intro-capture as a user runs it, stopped by a signal or writing to a full disk: every output
// it keeps is whole, nothing temporary stays, and the exit code says what happened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "machine/machine.h"

namespace {

namespace fs = std::filesystem;

class CaptureBinary : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("capture_binary_" + std::to_string(::getpid()) + "_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    test::ChildExit run(const std::vector<std::string>& args, int signal_number = 0, std::function<bool()> ready = {},
                        const char* stdout_path = "/dev/null", bool to_group = false) {
        std::vector<std::string> all{CAPTURE_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        return test::run_child(all, dir_, stdout_path, signal_number, ready, to_group);
    }

    std::uintmax_t size_of(const char* name) const { return test::file_size_or_0(dir_ / name); }
    std::string read(const fs::path& path) const { return test::read_file(dir_ / path); }

    fs::path dir_;
};

// Runs with every kind of output, long enough (a minute of machine time before the first page
// turns) to be stopped while the sound and the frames are being written.
TEST_F(CaptureBinary, AStopSignalFinishesEveryOutputAndExitsWithTheSignalsCode) {
    for (const auto& [signal_number, code, name] : {std::tuple{SIGINT, 130, "SIGINT"}, std::tuple{SIGTERM, 143, "SIGTERM"},
                                                    std::tuple{SIGHUP, 129, "SIGHUP"}, std::tuple{SIGQUIT, 131, "SIGQUIT"}}) {
        const test::ChildExit exit = run({"--quiet", "--keys", "auto:60", "--wav", "out.wav", "--trace-frames", "t.csv", "--png",
                               "frames", "--frames", "0-100000", "--screen-text", "s.txt"},
                              signal_number, [&] { return size_of("out.wav") > 2'000'000 && size_of("t.csv") > 2'000; });
        EXPECT_EQ(exit.code, code) << name << ": " << exit.stderr_text;
        EXPECT_NE(exit.stderr_text.find(std::string("stopped by ") + name + " at frame "), std::string::npos) << exit.stderr_text;
        EXPECT_NE(exit.stderr_text.find("kept: out.wav ("), std::string::npos) << exit.stderr_text;

        test::expect_whole_wav(read("out.wav"), 44'100);

        const std::string csv = read("t.csv");
        ASSERT_FALSE(csv.empty());
        EXPECT_EQ(csv.back(), '\n') << "the trace ends inside a line";
        std::istringstream lines(csv);
        std::size_t rows = 0;
        for (std::string line; std::getline(lines, line); ++rows)
            EXPECT_EQ(std::count(line.begin(), line.end(), ','), 4) << "line " << rows << ": " << line;

        std::size_t pngs = 0;
        for (const auto& entry : fs::directory_iterator(dir_ / "frames")) {
            const std::string png = read(entry.path());
            ASSERT_GE(png.size(), 12u) << entry.path();
            EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND") << entry.path() << " is cut short";
            ++pngs;
        }
        EXPECT_EQ(pngs + 1, rows) << "a frame in the trace without its picture, or the other way";
        // The frame it stopped at is the first one not traced.
        const std::string at = std::string("stopped by ") + name + " at frame ";
        const auto where = exit.stderr_text.find(at);
        if (where != std::string::npos) {
            EXPECT_EQ(std::stoul(exit.stderr_text.substr(where + at.size())), rows - 1);
        }
        const std::string screen = read("s.txt");
        EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 25) << "the text screen is not whole";
        for (const char* name : {"frames", "out.wav", "t.csv", "s.txt"}) fs::remove_all(dir_ / name);
    }
}

// Ctrl+C at a terminal goes to intro-capture's whole process group: ffmpeg, which encodes the
// video, must not die of it before intro-capture has ended the video.
TEST_F(CaptureBinary, AStoppedVideoIsFinishedAndItsTemporaryFilesRemoved) {
    if (std::system("ffmpeg -hide_banner -loglevel quiet -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    const test::ChildExit exit = run({"--quiet", "--keys", "auto:60", "--video", "v.mp4"}, SIGINT,
                          [&] { return size_of("v.mp4.audio.wav") > 4'000'000; }, "/dev/null", true);
    EXPECT_EQ(exit.code, 130) << exit.stderr_text;
    EXPECT_NE(exit.stderr_text.find("kept: v.mp4"), std::string::npos) << exit.stderr_text;
    const std::string video = read("v.mp4");
    ASSERT_GT(video.size(), 1000u);
    EXPECT_EQ(video.substr(4, 4), "ftyp");
    for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_EQ(entry.path().filename(), "v.mp4");
}

// Each output on a device that takes no byte: the run stops at the first failed write, names
// the file and the reason, and exits with 1. The PNG case finds /dev/full at the first frame's
// name; no later frame is tried, and the device stays.
TEST_F(CaptureBinary, AFullDiskStopsTheRunAtTheFirstFailedWrite) {
    fs::create_directories(dir_ / "frames");
    fs::create_symlink("/dev/full", dir_ / "frames" / "frame-000000.png");
    const struct {
        std::vector<std::string> args;
        const char* stdout_path;
        const char* message;
    } cases[] = {
        {{"--screen-text", "/dev/full"}, "/dev/null", "intro-capture: /dev/full: No space left on device\n"},
        {{"--trace-frames", "/dev/full"}, "/dev/null", "intro-capture: /dev/full: No space left on device\n"},
        {{"--wav", "/dev/full"}, "/dev/null", "intro-capture: /dev/full: No space left on device\n"},
        {{"--png", "frames"}, "/dev/null",
         "intro-capture: frames/frame-000000.png: No space left on device: the disk is full at frame 0; the frames before it are written\n"},
        {{}, "/dev/full", "intro-capture: standard output: No space left on device\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--keys", "auto:0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::ChildExit exit = run(args, 0, {}, c.stdout_path);
        EXPECT_EQ(exit.code, 1) << c.message;
        EXPECT_NE(exit.stderr_text.find(c.message), std::string::npos) << exit.stderr_text;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "frames"), fs::directory_iterator()), 1);
    struct stat info {};
    ASSERT_EQ(stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// PNG frames are encoded ahead on other threads; a failed write still ends every file at its
// frame: the frames before it written, its trace row the last, the sound up to its retrace. Frame
// 1430 is in the logo's fade, where every frame is a new picture still being encoded when the
// next frames come.
TEST_F(CaptureBinary, AFailedPngWriteEndsEveryFileAtItsFrame) {
    constexpr int FAILING = 1430;
    fs::create_directories(dir_ / "frames");
    fs::create_symlink("/dev/full", dir_ / "frames" / "frame-001430.png");
    const test::ChildExit exit =
        run({"--keys", "auto:0", "--png", "frames", "--trace-frames", "t.csv", "--wav", "out.wav"});
    EXPECT_EQ(exit.code, 1);
    EXPECT_NE(exit.stderr_text.find("frames/frame-001430.png: No space left on device: the disk is full at frame 1430"),
              std::string::npos) << exit.stderr_text;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "frames"), fs::directory_iterator()), FAILING + 1);
    EXPECT_TRUE(fs::exists(dir_ / "frames" / "frame-001429.png"));
    const std::string csv = read("t.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + FAILING + 1);
    EXPECT_EQ(csv.substr(csv.rfind('\n', csv.size() - 2) + 1, 5), "1430,");
    // The samples due when the failing frame's retrace begins, two lines before the frame ends.
    const std::uint64_t dots = (FAILING + 1) * machine::DOTS_PER_FRAME - machine::RETRACE_LINES * machine::DOTS_PER_LINE;
    const std::string wav = read("out.wav");
    test::expect_whole_wav(wav, 0);
    EXPECT_NEAR(static_cast<double>(wav.size() - 44) / 4, static_cast<double>(dots) * machine::AUDIO_HZ / machine::DOT_HZ, 1.0);
}

// PNG files are written ahead of the sound and the trace that come before them in the run. When
// one of those fails (the WAV here: it grows past the size a file may have), the pictures
// written ahead of it are taken away: every file ends at that frame.
TEST_F(CaptureBinary, AFailedWriteTakesAwayThePicturesWrittenAheadOfIt) {
    const test::ChildExit exit = test::run_child(
        {"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 3000 && exec \"$0\" \"$@\"", CAPTURE_BINARY, "--keys", "auto:0", "--png",
         "frames", "--trace-frames", "t.csv", "--wav", "out.wav"},
        dir_);
    EXPECT_EQ(exit.code, 1);
    EXPECT_NE(exit.stderr_text.find("out.wav: File too large"), std::string::npos) << exit.stderr_text;
    const std::string csv = read("t.csv");
    const auto rows = static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n'));
    ASSERT_GT(rows, 100u);
    std::size_t pngs = 0;
    for (const auto& entry : fs::directory_iterator(dir_ / "frames")) {
        ++pngs;
        EXPECT_LT(std::stoul(entry.path().filename().string().substr(6)), rows - 1) << entry.path() << " lies past the trace";
    }
    EXPECT_EQ(pngs + 1, rows) << "a frame in the trace without its picture, or the other way";
}

TEST_F(CaptureBinary, MalformedNumbersAndEmptyNamesAreRefused) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--keys", "auto:0x10"}, {"--keys", "auto:1e3"}, {"--keys", "auto:7.7e12"}, {"--keys", "0x10:space"},
             {"--keys", "1000000000000:space"}, {"--wav", ""}, {"--png", ""}, {"--trace-frames", ""},
             {"--screen-text", ""}, {"--video", ""}, {"--keys", "auto:1300", "--wav", "w.wav"}}) {
        const test::ChildExit exit = run(args);
        EXPECT_EQ(exit.code, 2) << args[0] << " " << args[1];
        EXPECT_NE(exit.stderr_text.find(" (try --help)\n"), std::string::npos) << exit.stderr_text;
    }
    EXPECT_FALSE(fs::exists(dir_ / "w.wav"));
}

}  // namespace
