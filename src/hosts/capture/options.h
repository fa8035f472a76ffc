// intro-capture's command line.
#pragma once

#include <string>
#include <vector>

#include "hosts/capture/capture.h"

namespace capture {

// Parses argv into options; on failure returns false with a message in `error`.
// `help` is set for --help.
bool parse_options(const std::vector<std::string>& args, Options& options, bool& help, std::string& error);
bool parse_frame_list(const std::string& text, std::vector<FrameRange>& ranges);
bool parse_key_script(const std::string& text, std::vector<ScriptedKey>& keys);
extern const char* const USAGE;

}  // namespace capture
