// write_fuzz_seeds DIR: the fuzzer's seed modules as files in DIR; prints the largest input the
// fuzzer is to make (the largest house module a card holds).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz/module_path.h"
#include "fuzz/seeds.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: write_fuzz_seeds DIR\n", stderr);
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    for (const auto& [name, bytes] : fuzz::seed_modules()) {
        std::ofstream out(std::filesystem::path(argv[1]) / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "write_fuzz_seeds: %s: cannot write\n", name.c_str());
            return 1;
        }
    }
    std::printf("%zu\n", fuzz::LARGEST_INPUT);
    return 0;
}
