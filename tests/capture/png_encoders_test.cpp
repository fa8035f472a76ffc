// PNG frames encoded on the worker threads, each read back with libpng: a picture shows its own
// frame whether its bands were compressed for it or taken from the picture before.
#include "hosts/capture/png_encoders.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "hosts/common/frame_image.h"

namespace {

namespace fs = std::filesystem;

struct TestFrame {
    std::vector<machine::u8> pixels;
    std::vector<machine::u8> dac;
    machine::Frame frame() const {
        machine::Frame f{};
        f.width = static_cast<machine::u16>(pixels.size() / 400);
        f.height = 400;
        f.text_mode = f.width == 640;
        f.pixels = pixels.data();
        f.dac = dac.data();
        return f;
    }
};

TestFrame pattern(int width, int seed, int highest) {
    TestFrame t;
    t.pixels.resize(static_cast<std::size_t>(width) * 400);
    for (std::size_t i = 0; i < t.pixels.size(); ++i)
        t.pixels[i] = static_cast<machine::u8>((i / 7 + i / 320 * seed) % (highest + 1));
    t.dac.resize(768);
    for (int i = 0; i < 768; ++i) t.dac[i] = static_cast<machine::u8>((i * seed) & 63);
    return t;
}

TEST(PngEncoders, EveryPictureReadsBackAsItsFrameWhateverBandsItTakesFromTheOneBefore) {
    std::vector<TestFrame> frames;
    frames.push_back(pattern(320, 3, 200));
    frames.push_back(frames.back());  // rows changed in the first band, one in the middle and the last
    for (const int row : {0, 63, 399}) {
        machine::u8& pixel = frames.back().pixels[row * 320 + 17];
        pixel = static_cast<machine::u8>((pixel + 1) % 201);
    }
    frames.push_back(frames.back());  // the same pixels in other colours
    frames.back().dac = pattern(320, 5, 200).dac;
    frames.push_back(pattern(640, 1, 63));  // a text screen: another size, no band to take
    frames.push_back(frames[2]);            // the picture before the text screen again
    frames.push_back(frames.back());        // the highest index only in the last band: a longer palette
    frames.back().pixels[399 * 320] = 255;

    for (const bool four_by_three : {false, true}) {
        SCOPED_TRACE(four_by_three ? "4:3" : "as scanned out");
        const fs::path dir = fs::temp_directory_path() / ("png_encoders_" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::vector<std::shared_ptr<capture::PngEncoders::File>> files;
        {
            capture::PngEncoders encoders(four_by_three, 3);
            for (std::size_t i = 0; i < frames.size(); ++i)
                files.push_back(encoders.write(dir / (std::to_string(i) + ".png"), encoders.encode(frames[i].frame())));
            encoders.wait(*files.back());
            for (const auto& file : files) EXPECT_EQ(file->error(), "");
        }
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "picture " << i);
            const std::string path = dir / (std::to_string(i) + ".png");
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
            EXPECT_EQ(image.colormap_entries, i == 3 ? 64u : i == 5 ? 256u : 201u) << "the palette up to the highest index";
            image.format = PNG_FORMAT_RGB;
            std::string decoded(PNG_IMAGE_SIZE(image), '\0');
            ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr)) << image.message;
            const hosts::RgbImage want = hosts::frame_to_rgb(frames[i].frame(), four_by_three);
            EXPECT_EQ(static_cast<int>(image.width), want.width);
            EXPECT_EQ(static_cast<int>(image.height), want.height);
            EXPECT_TRUE(decoded == want.pixels);
        }
        fs::remove_all(dir);
    }
}

}  // namespace
