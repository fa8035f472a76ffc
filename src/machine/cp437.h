// Code page 437 to Unicode, for what leaves the machine as text.
#pragma once

#include <string>

#include "machine/machine.h"

namespace machine {

// The character the screen shows for a code (0x01..0x1F as the PC's graphic symbols).
char32_t cp437_glyph(u8 code);
void append_utf8(std::string& out, char32_t c);

}  // namespace machine
