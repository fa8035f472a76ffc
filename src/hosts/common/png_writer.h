// RGB pictures as PNG files.
#pragma once

#include <string>

#include "hosts/common/frame_image.h"

namespace hosts {

// Returns an empty string on success, else the reason.
std::string write_png(const std::string& path, const RgbImage& image);

}  // namespace hosts
