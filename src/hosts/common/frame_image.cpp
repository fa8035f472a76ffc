/*
 * Turns a frame of palette indices into a picture, as full-colour bytes or still as indices, at
 * the frame's own size or scaled. Both forms pick their source pixels with the same rounded-down
 * division, so they agree pixel for pixel. For full colour, a table built from the frame's DAC
 * once per picture turns each index into bytes.
 */
#include "hosts/common/frame_image.h"

#include <cstring>
#include <vector>

namespace hosts {

ImageSize image_size(const machine::Frame& frame, bool four_by_three) {
    return four_by_three ? ImageSize{640, 480} : ImageSize{frame.width, frame.height};
}

namespace {

// Visits rows [first, last) of the scaled picture, each pixel as the index of the frame pixel it
// shows.
template <typename Put>
void scale_nearest(const machine::Frame& frame, ImageSize size, int first, int last, Put put) {
    std::vector<int> source_x(static_cast<std::size_t>(size.width));
    // Worked out once here rather than again for each row. Rounding down repeats pixels: 320 wide
    // shown at 640, x = 6 and x = 7 both give column 3.
    for (int x = 0; x < size.width; ++x) source_x[x] = x * frame.width / size.width;
    for (int y = first; y < last; ++y) {
        const machine::u8* row = frame.pixels + static_cast<std::size_t>(y * frame.height / size.height) * frame.width;
        for (int x = 0; x < size.width; ++x) put(row[source_x[x]]);
    }
}

}  // namespace

void dac_to_rgb(const machine::u8* dac, std::uint8_t out[256 * 3]) {
    for (int i = 0; i < 256 * 3; ++i) out[i] = dac_to_8bit(dac[i]);
}

void frame_to_pixels(const machine::Frame& frame, ImageSize size, int channels, std::uint8_t* out) {
    std::uint8_t rgb[256 * 3];
    dac_to_rgb(frame.dac, rgb);
    std::uint8_t colours[256][4];
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) colours[i][c] = rgb[i * 3 + c];
        colours[i][3] = 0xFF;
    }
    scale_nearest(frame, size, 0, size.height, [&](machine::u8 index) {
        for (int c = 0; c < channels; ++c) out[c] = colours[index][c];
        out += channels;
    });
}

// Rounds up, to undo the rounding down in scale_nearest: with 400 rows shown as 480, frame row 5
// gives (2400 + 399) / 400 = 6, and picture row 6 leads back to 6 * 400 / 480 = 5. Passing
// frame.height gives size.height, the end of a range.
int first_image_row(const machine::Frame& frame, ImageSize size, int frame_row) {
    return static_cast<int>((static_cast<long>(frame_row) * size.height + frame.height - 1) / frame.height);
}

void frame_rows_to_indices(const machine::Frame& frame, ImageSize size, int first, int last, std::uint8_t* out) {
    if (size.width == frame.width) {  // rows as they are, or repeated: no column to pick
        for (int y = first; y < last; ++y, out += size.width)
            std::memcpy(out, frame.pixels + static_cast<std::size_t>(y * frame.height / size.height) * frame.width, size.width);
        return;
    }
    scale_nearest(frame, size, first, last, [&](machine::u8 index) { *out++ = index; });
}

RgbImage frame_to_rgb(const machine::Frame& frame, bool four_by_three) {
    const ImageSize size = image_size(frame, four_by_three);
    RgbImage image;
    image.width = size.width;
    image.height = size.height;
    image.pixels.resize(static_cast<std::size_t>(size.width) * size.height * 3);
    frame_to_pixels(frame, size, 3, reinterpret_cast<std::uint8_t*>(image.pixels.data()));
    return image;
}

}  // namespace hosts
