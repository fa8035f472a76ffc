// Pictures as PNG files: the machine's frames as 8-bit indexed colour (the DAC is the palette),
// other pictures as RGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/frame_image.h"
#include "machine/machine.h"

namespace hosts {

// A picture's rows are compressed in bands, each on its own: nothing in one band refers to
// another, and each ends on a byte boundary. Frames are written by the thousand and most differ
// from the one before in a few rows, so a band that repeats goes into the next file as it is.
struct PngBand {
    std::string deflated;     // deflate blocks, none of them the last; empty if compression failed
    std::uint32_t adler = 1;  // Adler-32 of the band's bytes as the picture holds them
    std::size_t size = 0;     // those bytes: for each row a filter byte and the row
    int highest = 0;          // the highest byte of the rows (of an indexed picture: its palette's last index)
};

// A band shows this many rows of a frame (more at 4:3).
inline constexpr int FRAME_BAND_ROWS = 8;
inline int frame_bands(const machine::Frame& frame) { return (frame.height + FRAME_BAND_ROWS - 1) / FRAME_BAND_ROWS; }

// Band `band` of a frame's picture, scaled to 640 x 480 with `four_by_three`.
PngBand deflate_frame_band(const machine::Frame& frame, bool four_by_three, int band);

// The PNG file of a frame's picture from its bands, in order, with the DAC as the palette up to
// the highest index the picture uses (a text screen uses 64); the same colours as frame_to_rgb
// gives. Empty if a band could not be compressed.
std::string frame_png(const machine::Frame& frame, bool four_by_three, const std::vector<const PngBand*>& bands);

// A frame as a PNG file's bytes, all its bands compressed here.
std::string encode_frame_png(const machine::Frame& frame, bool four_by_three);

// An RGB picture as a PNG file, as write_file (output_file.h) reports.
std::string write_png(const std::string& path, const RgbImage& image);

}  // namespace hosts
