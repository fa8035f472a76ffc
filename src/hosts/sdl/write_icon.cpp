// intro-icon SIZE FILE: the intro's icon as a PNG file, for the desktop's icon theme (run by the
// build, not installed).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hosts/common/png_writer.h"
#include "hosts/sdl/icon.h"

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 16 || size > 170) {
        std::fprintf(stderr, "Usage: intro-icon SIZE FILE (SIZE 16 to 170)\n");
        return 2;
    }
    const std::string error = hosts::write_png(argv[2], window::intro_icon(size));
    if (error.empty()) return 0;
    std::fprintf(stderr, "intro-icon: %s\n", error.c_str());
    return 1;
}
