// libFuzzer entry: any bytes through the module checker and, when it accepts them, the player;
// then through what modplay and modconvert do with a file. The input's last byte says how many
// loops are played and whether the song is skipped in.
#include <cstdio>
#include <cstdlib>

#include "fuzz/module_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string broken = fuzz::run_module_path(data, size, fuzz::FUZZ_TICKS);
    const std::uint8_t last = size ? data[size - 1] : 0;
    if (broken.empty()) broken = fuzz::run_user_path(data, size, 1 + (last & 1), (last & 2) != 0);
    if (!broken.empty()) {
        std::fprintf(stderr, "module path broken: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
