// Output files on a full disk, the WAV size limit, frames as indexed PNGs, and the stop signals.
#include <gtest/gtest.h>
#include <png.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "hosts/common/output_file.h"
#include "hosts/common/png_writer.h"
#include "hosts/common/stop_signal.h"
#include "hosts/common/wav_writer.h"

namespace {

TEST(WavWriter, AFullDiskFailsWithTheReason) {
    // /dev/full takes the open and refuses every byte.
    hosts::WavWriter wav;
    ASSERT_TRUE(wav.open("/dev/full", 44'100));
    const std::vector<std::int16_t> samples(2 * 44'100, 1000);
    bool wrote = true;
    for (int i = 0; i < 4 && wrote; ++i) wrote = wav.write(samples.data(), 44'100);
    EXPECT_FALSE(wrote && wav.close());
    wav.close();
    EXPECT_EQ(wav.error(), "No space left on device");
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

// Runs `body` in a child process whose files cannot grow past `bytes` (a write past it fails with
// EFBIG, as one on a full disk fails with ENOSPC; one that crosses it is cut short).
void with_file_size_limit(rlim_t bytes, const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        body();
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::uint32_t le32_at(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file fills up part way into the buffer, even part way into a frame: the header says what the
// file holds, whole frames only.
TEST(WavWriter, OnAFullFileTheHeaderSaysWhatReachedIt) {
    const auto path = std::filesystem::temp_directory_path() / ("wav_full_" + std::to_string(getpid()) + ".wav");
    for (const rlim_t limit : {rlim_t{44 + 4 * 10'000 + 2}, rlim_t{300'000}}) {
        SCOPED_TRACE(limit);
        with_file_size_limit(limit, [&] {
            hosts::WavWriter wav;
            if (!wav.open(path, 44'100)) std::_Exit(3);
            const std::vector<std::int16_t> samples(2 * 44'100, 1000);
            bool wrote = true;
            for (int i = 0; i < 10 && wrote; ++i) wrote = wav.write(samples.data(), 44'100);
            const bool closed = wav.close();
            std::_Exit(!closed && wav.error() == "File too large" ? 0 : 4);
        });
        const std::string wav = read_all(path);
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(wav.size() % 4, 0u) << "no part of a frame";
        EXPECT_GE(wav.size(), limit - 3);
        EXPECT_EQ(le32_at(wav, 4), wav.size() - 8);
        EXPECT_EQ(le32_at(wav, 40), wav.size() - 44);
    }
    std::filesystem::remove(path);
}

// A whole-file output that could not be written whole is taken away when this program made it;
// a file that was there before keeps its name (its old contents are gone either way).
TEST(OutputFile, APartialFileIsRemovedOnlyWhenTheProgramCreatedIt) {
    const auto dir = std::filesystem::temp_directory_path() / ("partial_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "old.bin") << "there before";
    with_file_size_limit(50'000, [&] {
        const std::string bytes(100'000, 'x');
        const bool both_failed = hosts::write_file(dir / "new.bin", bytes) == (dir / "new.bin").string() + ": File too large" &&
                                 !hosts::write_file(dir / "old.bin", bytes).empty();
        std::_Exit(both_failed ? 0 : 5);
    });
    EXPECT_FALSE(std::filesystem::exists(dir / "new.bin"));
    EXPECT_TRUE(std::filesystem::exists(dir / "old.bin"));
    std::filesystem::remove_all(dir);
}

TEST(WavWriter, RefusesSoundPastTheFormatsSizeLimitBeforeWritingIt) {
    const auto path = std::filesystem::temp_directory_path() / ("wav_limit_" + std::to_string(getpid()) + ".wav");
    hosts::WavWriter wav;
    ASSERT_TRUE(wav.open(path, 44'100));
    const std::int16_t two[4] = {1, 2, 3, 4};
    EXPECT_TRUE(wav.write(two, 2));
    // The count alone decides: the samples are not read.
    EXPECT_FALSE(wav.write(nullptr, hosts::WavWriter::MAX_FRAMES - 1));
    EXPECT_EQ(wav.error(), "the sound would pass the 4 GiB size limit of the WAV format");
    EXPECT_FALSE(wav.write(two, 1));  // nothing after the first failure
    EXPECT_FALSE(wav.close());
    EXPECT_EQ(wav.frames(), 2u);
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 8u);  // what came before the refusal is kept
    std::filesystem::remove(path);
}

TEST(PngWriter, AFullDiskLeavesNoPartialPictureAndTheDeviceAlone) {
    hosts::RgbImage image;
    image.width = 64;
    image.height = 64;
    image.pixels.assign(64 * 64 * 3, '\x7f');
    EXPECT_EQ(hosts::write_png("/dev/full", image), "/dev/full: No space left on device");
    struct stat info {};
    ASSERT_EQ(stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// A screenshot as libpng reads it back: its size and every pixel, in rows of odd length too.
TEST(PngWriter, AnRgbPictureReadsBackPixelForPixel) {
    const auto path = std::filesystem::temp_directory_path() / ("rgb_" + std::to_string(getpid()) + ".png");
    hosts::RgbImage image;
    image.width = 33;
    image.height = 7;
    for (int i = 0; i < image.width * image.height * 3; ++i) image.pixels += static_cast<char>(i * 37 % 251);
    ASSERT_EQ(hosts::write_png(path, image), "");
    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&read, path.c_str()));
    read.format = PNG_FORMAT_RGB;
    std::string decoded(PNG_IMAGE_SIZE(read), '\0');
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, decoded.data(), 0, nullptr));
    EXPECT_EQ(read.width, 33u);
    EXPECT_EQ(read.height, 7u);
    EXPECT_TRUE(decoded == image.pixels);
    std::filesystem::remove(path);
}

// A frame's PNG as any reader sees it: the colours of frame_to_rgb, pixel for pixel, at both
// sizes; stored as palette indices with the palette cut after the highest index used.
TEST(PngWriter, AFrameIsAnIndexedPictureWithTheColoursOfItsRgbImage) {
    for (const int highest : {255, 63}) {
        std::vector<machine::u8> pixels(320 * 400);
        std::vector<machine::u8> dac(768);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<machine::u8>((i * 7 + i / 320) % (highest + 1));
        for (int i = 0; i < 768; ++i) dac[i] = static_cast<machine::u8>((i * 5) & 63);
        machine::Frame frame{};
        frame.width = 320;
        frame.height = 400;
        frame.pixels = pixels.data();
        frame.dac = dac.data();
        for (const bool four_by_three : {false, true}) {
            SCOPED_TRACE(testing::Message() << "highest index " << highest << (four_by_three ? ", 4:3" : ", as scanned out"));
            const std::string png = hosts::encode_frame_png(frame, four_by_three);
            ASSERT_GT(png.size(), 33u);
            EXPECT_EQ(png[25], 3) << "colour type: indexed";
            const std::size_t plte = png.find("PLTE");
            ASSERT_NE(plte, std::string::npos);
            const auto length = static_cast<unsigned char>(png[plte - 2]) << 8 | static_cast<unsigned char>(png[plte - 1]);
            EXPECT_EQ(length, 3 * (highest + 1));

            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
            image.format = PNG_FORMAT_RGB;
            std::string decoded(PNG_IMAGE_SIZE(image), '\0');
            ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr));
            const hosts::RgbImage rgb = hosts::frame_to_rgb(frame, four_by_three);
            EXPECT_EQ(static_cast<int>(image.width), rgb.width);
            EXPECT_EQ(static_cast<int>(image.height), rgb.height);
            EXPECT_TRUE(decoded == rgb.pixels);
        }
    }
}

TEST(StopSignals, ASignalIsNotedWithItsExitCodeAndName) {
    hosts::install_stop_signals();
    const struct {
        int signal_number, code;
        const char* name;
    } cases[] = {{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}, {SIGHUP, 129, "SIGHUP"}, {SIGQUIT, 131, "SIGQUIT"}};
    for (const auto& c : cases) {
        hosts::clear_stop_signal();
        EXPECT_FALSE(hosts::stop_requested());
        std::raise(c.signal_number);
        EXPECT_EQ(hosts::stop_signal(), c.signal_number);
        EXPECT_EQ(hosts::stop_exit_code(), c.code);
        EXPECT_STREQ(hosts::stop_signal_name(), c.name);
    }
    hosts::clear_stop_signal();
    for (const auto& c : cases) std::signal(c.signal_number, SIG_DFL);
}

// An open that waits for the other end of a FIFO ends at the first stop signal.
TEST(StopSignals, AnOpenWaitingForAFifoEndsAtTheFirstSignal) {
    EXPECT_EXIT(
        {
            const std::string fifo = std::filesystem::temp_directory_path() / ("fifo_" + std::to_string(getpid()));
            mkfifo(fifo.c_str(), 0600);
            hosts::install_stop_signals();
            // Nobody opens the other end; SIGTERM comes from a timer (before or during the wait).
            sigevent event {};
            event.sigev_notify = SIGEV_SIGNAL;
            event.sigev_signo = SIGTERM;
            timer_t timer {};
            itimerspec in_a_moment {};
            in_a_moment.it_value.tv_nsec = 200'000'000;
            if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0 || timer_settime(timer, 0, &in_a_moment, nullptr) != 0)
                std::_Exit(2);
            const int fd = hosts::open_stoppable(fifo.c_str(), O_WRONLY);
            const bool interrupted = fd < 0 && errno == EINTR && hosts::stop_signal() == SIGTERM;
            unlink(fifo.c_str());
            std::_Exit(interrupted ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(StopSignals, ASecondSignalEndsTheProcessAtOnce) {
    EXPECT_EXIT(
        {
            hosts::install_stop_signals();
            std::raise(SIGTERM);
            std::raise(SIGINT);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGINT), "");
}

}  // namespace
