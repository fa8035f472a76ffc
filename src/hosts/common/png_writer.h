// RGB pictures as PNG files.
#pragma once

#include <string>

#include "hosts/common/frame_image.h"

namespace hosts {

// Returns an empty string on success, else the file and the reason; a picture that could not
// be written whole is removed.
std::string write_png(const std::string& path, const RgbImage& image);

}  // namespace hosts
