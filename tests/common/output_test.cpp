// Output files on a full disk, the WAV size limit, and the stop signals.
#include <gtest/gtest.h>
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
