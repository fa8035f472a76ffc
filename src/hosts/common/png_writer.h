// Pictures as PNG files: the machine's frames as 8-bit indexed colour (the DAC is the palette),
// other pictures as RGB.
#pragma once

#include <string>

#include "hosts/common/frame_image.h"
#include "machine/machine.h"

namespace hosts {

// A frame as a PNG file's bytes: its palette indices, scaled to 640 x 480 with `four_by_three`,
// and the DAC as the palette; the same colours as frame_to_rgb gives. Compressed for speed:
// frames are written by the thousand.
std::string encode_frame_png(const machine::Frame& frame, bool four_by_three);

// An RGB picture as a PNG file, as write_file (output_file.h) reports.
std::string write_png(const std::string& path, const RgbImage& image);

}  // namespace hosts
