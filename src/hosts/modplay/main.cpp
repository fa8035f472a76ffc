// modplay FILE [--seconds S | --ticks N] [--wav OUT] [--channels-csv OUT] [--gf1-log OUT]
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hosts/modplay/modplay.h"

int main(int argc, char** argv) {
    modplay::Options options;
    bool help = false;
    std::string error;
    if (!modplay::parse_options(std::vector<std::string>(argv + 1, argv + argc), options, help, error)) {
        std::fprintf(stderr, "modplay: %s\n%s", error.c_str(), modplay::USAGE);
        return modplay::EXIT_FAILED;
    }
    if (help) {
        std::fputs(modplay::USAGE, stdout);
        return modplay::EXIT_OK;
    }
    options.progress = isatty(STDERR_FILENO);
    const modplay::Result result = modplay::run(options);
    if (result.exit_code != modplay::EXIT_OK) std::fprintf(stderr, "modplay: %s\n", result.error.c_str());
    return result.exit_code;
}
