// libFuzzer entry: any bytes through the module checker and, when it accepts them, the player.
#include <cstdio>
#include <cstdlib>

#include "fuzz/module_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string broken = fuzz::run_module_path(data, size, fuzz::FUZZ_TICKS);
    if (!broken.empty()) {
        std::fprintf(stderr, "module path broken: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
