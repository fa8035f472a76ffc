// The window's command line.
#pragma once

#include <string>
#include <vector>

namespace window {

struct Options {
    bool fullscreen = false;
    int width = 960;   // the window's inside, in screen pixels
    int height = 720;
    bool mute = false;
    bool stats = false;  // a line of timing figures on the terminal at the end
    bool exit_at_end = false;  // close the window when the program ends, rather than keep its last screen
};

enum class Parsed { RUN, HELP, VERSION, ERROR };

// On ERROR, `error` says what was wrong.
Parsed parse_options(const std::vector<std::string>& args, Options& options, std::string& error);

extern const char* const USAGE;

}  // namespace window
