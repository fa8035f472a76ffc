// The display folder's records as one program image.
#pragma once

namespace display {

// Puts the palette work areas and the font slot back to their load values.
void restore_load_values();

}  // namespace display
