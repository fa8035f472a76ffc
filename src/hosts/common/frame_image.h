// A scanned-out frame as the monitor shows it: 8-bit colour, optionally scaled to the screen's 4:3
// shape. Every host that shows or stores pictures goes through here, so a PNG, a video frame and
// the browser's canvas have the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/machine.h"

namespace hosts {

// The 8-bit value of a 6-bit DAC component (0 -> 0, 63 -> 255, nearest in between).
constexpr std::uint8_t dac_to_8bit(std::uint8_t component) {
    return static_cast<std::uint8_t>(((component & 0x3F) * 255 + 31) / 63);
}

struct ImageSize {
    int width = 0;
    int height = 0;
};

// 640 x 480 with `four_by_three` (the screen's shape), else the frame's own size.
ImageSize image_size(const machine::Frame& frame, bool four_by_three);

// Scales the frame to `size` by nearest pixel and writes it row by row, `channels` bytes a pixel:
// 3 for RGB, 4 for RGBA (opaque). `out` holds width * height * channels bytes.
void frame_to_pixels(const machine::Frame& frame, ImageSize size, int channels, std::uint8_t* out);

// Rows [first, last) of the same pixels as palette indices, one byte each, for pictures that
// carry the DAC as their palette: `out` holds (last - first) * width bytes.
void frame_rows_to_indices(const machine::Frame& frame, ImageSize size, int first, int last, std::uint8_t* out);

// The first row of the scaled picture that shows frame row `frame_row` (or a later one): the rows
// showing frame rows [a, b) are [first_image_row(a), first_image_row(b)).
int first_image_row(const machine::Frame& frame, ImageSize size, int frame_row);

// The DAC as 256 colours of 8-bit R, G, B.
void dac_to_rgb(const machine::u8* dac, std::uint8_t out[256 * 3]);

struct RgbImage {
    int width = 0;
    int height = 0;
    std::string pixels;  // width * height * 3 bytes
};
RgbImage frame_to_rgb(const machine::Frame& frame, bool four_by_three);

}  // namespace hosts
