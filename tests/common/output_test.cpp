// Output files on a full disk, the WAV size limit, frames as indexed PNGs, and the stop signals.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <vector>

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

TEST(StopSignals, ASignalIsNotedWithItsExitCode) {
    hosts::install_stop_signals();
    for (const auto& [signal_number, code] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        hosts::clear_stop_signal();
        EXPECT_FALSE(hosts::stop_requested());
        std::raise(signal_number);
        EXPECT_EQ(hosts::stop_signal(), signal_number);
        EXPECT_EQ(hosts::stop_exit_code(), code);
    }
    hosts::clear_stop_signal();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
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
