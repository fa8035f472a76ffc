// Writes the effects demo module, for modplay: write_effects_demo OUT.mod
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "effects_demo/demo_module.h"

// Builds the demo module in memory and writes it to the path given as the only argument, replacing
// an existing file. Exit status is 0 for success or help, 1 for a file error and 2 for wrong
// usage.
int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::puts("usage: write_effects_demo OUT\n  writes a module that uses every effect command, one a row");
        return 0;
    }
    if (argc != 2) {
        std::fputs("usage: write_effects_demo OUT\n", stderr);
        return 2;
    }
    const std::vector<std::uint8_t> module = effects_demo::demo_module();
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::fprintf(stderr, "write_effects_demo: %s: cannot create: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const bool ok = std::fwrite(module.data(), 1, module.size(), f) == module.size();
    // Closing flushes buffered bytes, so it can fail after a full fwrite. It is tested first so
    // the file is closed either way.
    if ((std::fclose(f) != 0) || !ok) {
        std::fprintf(stderr, "write_effects_demo: %s: write failed\n", argv[1]);
        return 1;
    }
    return 0;
}
