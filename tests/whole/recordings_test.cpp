// Every recording the project makes, byte for byte: the built-in song and the effects demo through
// modplay's machinery, and the intro's whole run through intro-capture's, with their WAVs and the
// frame trace held by CRC-32. A change to the card, the clock or the scan-out that moves one
// sample or one pixel shows up here; a deliberate change of the song updates these numbers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "hosts/capture/capture.h"
#include "hosts/modplay/modplay.h"
#include "tools/effects_demo/demo_module.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t SONG_WAV_CRC = 0x630DDD99;          // the built-in song, 160 s
constexpr std::uint32_t EFFECTS_DEMO_WAV_CRC = 0xF3B137CA;  // the effects demo, 200 ticks
constexpr std::uint32_t INTRO_WAV_CRC = 0xB241922A;         // the whole run, --keys auto
constexpr std::uint32_t INTRO_TRACE_CRC = 0x3CC06907;       // its --trace-frames file

class Recordings : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        dir_ = fs::temp_directory_path() /
               ("recordings_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);  // the intro writes its info file here
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    static std::uint32_t crc_of_file(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        EXPECT_FALSE(bytes.empty()) << path;
        return capture::crc32_of(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }

    fs::path previous_;
    fs::path dir_;
};

struct SongCase {
    const char* name;
    std::vector<std::uint8_t> (*module)();
    double seconds;
    std::uint64_t ticks;
    std::uint32_t wav_crc;
};

// The README's commands: `modplay module_image.bin --seconds 160 --wav` and the effects demo
// for 200 ticks.
TEST_F(Recordings, ModplayWavsStayByteForByte) {
    const SongCase cases[] = {
        {"built-in song, 160 s",
         [] { return std::vector<std::uint8_t>(assets::ModuleImage, assets::ModuleImage + assets::MODULE_IMAGE_SIZE); }, 160, 0,
         SONG_WAV_CRC},
        {"effects demo, 200 ticks", [] { return effects_demo::demo_module(); }, 60, 200, EFFECTS_DEMO_WAV_CRC},
    };
    for (const SongCase& c : cases) {
        modplay::Options options;
        options.seconds = c.seconds;
        options.ticks = c.ticks;
        options.wav_path = "song.wav";
        const modplay::Result result = modplay::play(c.module(), options);
        ASSERT_EQ(result.exit_code, modplay::EXIT_OK) << c.name << ": " << result.error;
        EXPECT_EQ(crc_of_file("song.wav"), c.wav_crc) << c.name << std::hex << ": got 0x" << crc_of_file("song.wav");
    }
}

// `intro-capture --keys auto --wav --trace-frames`: the sound and every frame of the whole run.
TEST_F(Recordings, TheIntrosWholeRunStaysByteForByte) {
    capture::Options options;  // --keys auto: Space two seconds after each wait for a key begins
    options.echo_console = false;
    options.wav_path = "intro.wav";
    options.trace_frames_path = "frames.csv";
    const capture::Result result = capture::run(options);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.return_code, 0);
    EXPECT_EQ(crc_of_file("intro.wav"), INTRO_WAV_CRC) << std::hex << "got 0x" << crc_of_file("intro.wav");
    EXPECT_EQ(crc_of_file("frames.csv"), INTRO_TRACE_CRC) << std::hex << "got 0x" << crc_of_file("frames.csv");
}

// Frames are asked for only when something uses them; the sound must not depend on it.
TEST_F(Recordings, TheIntrosSoundIsTheSameWithoutFrames) {
    capture::Options options;
    options.echo_console = false;
    options.wav_path = "intro.wav";
    const capture::Result result = capture::run(options);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(crc_of_file("intro.wav"), INTRO_WAV_CRC) << std::hex << "got 0x" << crc_of_file("intro.wav");
}

}  // namespace
