// Whole runs of the intro on a fresh machine, as intro-capture makes them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "hosts/capture/capture.h"
#include "hosts/capture/options.h"

namespace {

namespace fs = std::filesystem;

// Each test runs in a directory of its own, since the intro writes its info file to the current one.
class WholeRun : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("whole_run_" + std::to_string(::getpid()) + "_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    static capture::Options quiet_auto() {
        capture::Options options;
        options.echo_console = false;
        options.auto_delay = machine::PIT_HZ / 10;
        return options;
    }

    static std::string read_file(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path previous_;
    fs::path dir_;
};

struct TraceRow {
    std::uint64_t frame;
    std::string mode;
};

std::vector<TraceRow> read_trace(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "frame,mode,start_address,dac_crc32,image_crc32");
    std::vector<TraceRow> rows;
    while (std::getline(in, line)) {
        const auto a = line.find(',');
        const auto b = line.find(',', a + 1);
        rows.push_back({std::stoull(line.substr(0, a)), line.substr(a + 1, b - a - 1)});
    }
    return rows;
}

TEST_F(WholeRun, RunsTheTimelineAndWritesTheInfoFile) {
    capture::Options options = quiet_auto();
    options.trace_frames_path = "t.csv";
    options.screen_text_path = "s.txt";
    const capture::Result result = capture::run(options);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.return_code, 0);

    const std::string info = read_file("mrvel1_1.nfo");
    EXPECT_EQ(info, std::string(reinterpret_cast<const char*>(assets::InfoText), assets::INFO_TEXT_SIZE));

    // The start-up line, then the credits, as the console saw them; no "$" shown.
    EXPECT_EQ(result.console.find("\nINITIALIZING GUS SOUND SYSTEM....."), 0u);
    EXPECT_NE(result.console.find("Credits:"), std::string::npos);
    EXPECT_EQ(result.console.find('$'), std::string::npos);

    // The text screen at exit holds the credits from its second line.
    const std::string screen = read_file("s.txt");
    const std::string credits(assets::CreditsText.data() + 2, assets::CREDITS_TEXT_SIZE - 3);
    std::string expected_screen_start = "\n";
    for (char c : credits)
        if (c != '\r') expected_screen_start += c;
    EXPECT_EQ(screen.substr(0, expected_screen_start.size()), expected_screen_start);

    // Text mode, then graphics, then text mode again, each one stretch.
    const std::vector<TraceRow> rows = read_trace("t.csv");
    ASSERT_EQ(rows.size(), result.frames);
    std::vector<std::string> stretches;
    std::vector<std::uint64_t> lengths;
    for (const TraceRow& row : rows) {
        if (stretches.empty() || stretches.back() != row.mode) {
            stretches.push_back(row.mode);
            lengths.push_back(0);
        }
        ++lengths.back();
    }
    ASSERT_EQ(stretches, (std::vector<std::string>{"text", "graphics", "text"}));
    // The closing music fade alone is 255 frames of text mode.
    EXPECT_EQ(lengths[2], 255u);
    // The title and logo waits before the pages: 84 + 12 x 29 + 20 + 4 + 17 + 660 + 60 + 150 + 16 + 32.
    EXPECT_GE(lengths[1], 1391u);
}

TEST_F(WholeRun, AnExistingInfoFileIsTruncatedAndRewritten) {
    { std::ofstream(dir_ / "mrvel1_1.nfo") << std::string(20'000, 'x'); }
    const capture::Result result = capture::run(quiet_auto());
    EXPECT_EQ(result.return_code, 0);
    EXPECT_EQ(fs::file_size(dir_ / "mrvel1_1.nfo"), assets::INFO_TEXT_SIZE);
    EXPECT_EQ(read_file(dir_ / "mrvel1_1.nfo").substr(0, 100),
              std::string(reinterpret_cast<const char*>(assets::InfoText), 100));
}

// Only a plain file can stand at the info file's name. Anything else there (a directory, a
// FIFO with or without a reader, a link to a device) is not written to, the intro does not
// wait for it, and the run ends as when the file cannot be created.
TEST_F(WholeRun, AnInfoFileThatCannotBeCreatedIsSkippedSilently) {
    const fs::path name = dir_ / "mrvel1_1.nfo";
    const struct {
        const char* what;
        bool fifo_reader;
        void (*make)(const fs::path&);
        fs::file_type type;
    } cases[] = {
        {"directory", false, [](const fs::path& p) { fs::create_directories(p); }, fs::file_type::directory},
        {"FIFO without a reader", false, [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, fs::file_type::fifo},
        {"FIFO with a reader", true, [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, fs::file_type::fifo},
        {"link to a device", false, [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, fs::file_type::character},
    };
    for (const auto& c : cases) {
        c.make(name);
        const int reader = c.fifo_reader ? open(name.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        capture::Options options = quiet_auto();
        options.trace_frames_path = "t.csv";
        const capture::Result result = capture::run(options);
        EXPECT_EQ(result.return_code, 0) << c.what;
        EXPECT_EQ(fs::status(name).type(), c.type) << c.what;
        EXPECT_NE(result.console.find("Credits:"), std::string::npos) << c.what;
        const std::vector<TraceRow> rows = read_trace("t.csv");
        std::uint64_t trailing_text = 0;
        for (auto it = rows.rbegin(); it != rows.rend() && it->mode == "text"; ++it) ++trailing_text;
        EXPECT_EQ(trailing_text, 255u) << c.what;  // the music still fades
        if (reader >= 0) {
            char byte;
            EXPECT_LE(read(reader, &byte, 1), 0) << c.what << ": the info text went into the FIFO";
            close(reader);
        }
        fs::remove_all(name);
    }
}

TEST_F(WholeRun, TheSameKeysGiveTheSameFramesAndSamples) {
    capture::Options options = quiet_auto();
    options.trace_frames_path = "a.csv";
    options.wav_path = "a.wav";
    capture::run(options);
    options.trace_frames_path = "b.csv";
    options.wav_path = "b.wav";
    capture::run(options);
    EXPECT_EQ(read_file("a.csv"), read_file("b.csv"));
    EXPECT_EQ(read_file("a.wav"), read_file("b.wav"));
    EXPECT_GT(fs::file_size("a.wav"), 44u + 44'100u * 4 * 30);
}

}  // namespace

namespace capture_user {

std::vector<std::uint64_t> read_key_waits(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "wait,frame");
    std::vector<std::uint64_t> frames;
    for (std::uint64_t n = 1; std::getline(in, line); ++n) {
        EXPECT_EQ(line.substr(0, line.find(',')), std::to_string(n));
        frames.push_back(std::stoull(line.substr(line.find(',') + 1)));
    }
    return frames;
}

}  // namespace capture_user

// The README's recipe: the key waits of an automatic run, each answered two seconds later by a
// script, show every page; the second run waits at the same places, give or take the frame a
// scripted key lands on.
TEST_F(WholeRun, TheKeyWaitTraceMakesAScriptThatShowsEveryPage) {
    capture::Options automatic;
    automatic.echo_console = false;
    automatic.trace_keys_path = "keys.csv";
    ASSERT_TRUE(capture::run(automatic).ok);
    const std::vector<std::uint64_t> waits = capture_user::read_key_waits("keys.csv");
    ASSERT_EQ(waits.size(), 19u);  // one prompt per page
    for (std::size_t i = 1; i < waits.size(); ++i) EXPECT_GT(waits[i], waits[i - 1] + 140);

    std::string script;
    for (const std::uint64_t frame : waits) script += (script.empty() ? "" : ",") + std::to_string(frame + 140) + ":space";
    capture::Options scripted;
    scripted.echo_console = false;
    scripted.trace_keys_path = "keys2.csv";
    ASSERT_TRUE(capture::parse_key_script(script, scripted.script));
    scripted.auto_keys = false;
    const capture::Result result = capture::run(scripted);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();  // no wait outlived the script
    const std::vector<std::uint64_t> again = capture_user::read_key_waits("keys2.csv");
    ASSERT_EQ(again.size(), waits.size());
    for (std::size_t i = 0; i < waits.size(); ++i) EXPECT_LE(again[i] - waits[i], 1u) << "wait " << i + 1;
}

// A frame that shows the picture of the one before is written as the same file; one that
// changed is not. The trace tells which is which (its CRCs of the DAC and the picture).
TEST_F(WholeRun, AnUnchangedFrameIsTheSamePictureFileAsTheOneBefore) {
    capture::Options options = quiet_auto();
    options.png_dir = "frames";
    options.trace_frames_path = "t.csv";
    ASSERT_TRUE(capture::parse_frame_list("0-150", options.png_frames));  // text, then the title
    ASSERT_TRUE(capture::run(options).ok);
    std::ifstream trace("t.csv");
    std::string line;
    std::getline(trace, line);
    std::vector<std::string> shown;  // mode, start address and CRCs of frames 0..150
    while (std::getline(trace, line) && shown.size() <= 150) shown.push_back(line.substr(line.find(',')));
    ASSERT_EQ(shown.size(), 151u);
    int same = 0, different = 0;
    for (int f = 1; f <= 150; ++f) {
        char a[40], b[40];
        std::snprintf(a, sizeof a, "frames/frame-%06d.png", f - 1);
        std::snprintf(b, sizeof b, "frames/frame-%06d.png", f);
        const bool unchanged = shown[f] == shown[f - 1];
        EXPECT_EQ(read_file(a) == read_file(b), unchanged) << "frame " << f;
        (unchanged ? same : different) += 1;
    }
    EXPECT_GT(same, 0);
    EXPECT_GT(different, 0);
}

TEST_F(WholeRun, FramesPastTheEndOfTheRunAreNamedInAWarning) {
    capture::Options options = quiet_auto();
    options.png_dir = "frames";
    ASSERT_TRUE(capture::parse_frame_list("3,99990-99999,123456", options.png_frames));
    const capture::Result result = capture::run(options);
    ASSERT_TRUE(result.ok);
    const std::string last = std::to_string(result.frames - 1);
    EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                   "--frames: frames 99990-99999 lie past the end of the run (frames 0-" + last + "): no picture for them",
                                   "--frames: frame 123456 lies past the end of the run (frames 0-" + last + "): no picture for them"}));
    EXPECT_TRUE(fs::exists("frames/frame-000003.png"));
}
