// Frames of the machine as PNG pictures.
#pragma once

#include <cstdint>
#include <string>

#include "machine/machine.h"

namespace hosts {

// The frame as the monitor shows it, 8-bit RGB. With `four_by_three` the picture is scaled to
// 640 x 480 (nearest pixel), the shape of the screen; otherwise it keeps the scanned-out size.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::string pixels;  // width * height * 3 bytes
};
RgbImage frame_to_rgb(const machine::Frame& frame, bool four_by_three);

// Returns an empty string on success, else the reason.
std::string write_png(const std::string& path, const RgbImage& image);

}  // namespace hosts
