// The intro's icon, for the window and the desktop: the logo's crossed hands, square as the
// screen shows them.
#pragma once

#include "hosts/common/frame_image.h"

namespace window {

// A `size` x `size` RGB picture, each pixel the average of the logo's pixels it covers.
hosts::RgbImage intro_icon(int size);

}  // namespace window
