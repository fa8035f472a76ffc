// The fuzzer's corpus as an ordinary test: the seeds, and every input that once broke the
// module path, run through it again with the module before an inaccessible page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/module_path.h"
#include "fuzz/seeds.h"
#include "hosts/classic_module/module_file.h"
#include "hosts/module_check/module_check.h"

namespace {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzCorpus, EverySeedIsAcceptedAndPlaysWithinItsBounds) {
    for (const auto& [name, bytes] : fuzz::seed_modules()) {
        const module_file::Loaded loaded = module_file::load_bytes(name, bytes);
        EXPECT_EQ(loaded.exit_code, module_file::LOADED) << loaded.error;
        EXPECT_LE(bytes.size(), fuzz::LARGEST_INPUT) << name << " is past what the fuzzer makes";
        EXPECT_EQ(fuzz::run_module_path(bytes.data(), bytes.size(), fuzz::FUZZ_TICKS), "") << name;
        EXPECT_EQ(fuzz::run_user_path(bytes.data(), bytes.size(), 2, true), "") << name;
    }
}

TEST(FuzzCorpus, EveryRegressionInputRunsWithinItsBounds) {
    unsigned files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_REGRESSION_DIR)) {
        const std::vector<std::uint8_t> bytes = read_file(entry.path());
        EXPECT_EQ(fuzz::run_module_path(bytes.data(), bytes.size(), fuzz::FUZZ_TICKS), "") << entry.path();
        EXPECT_EQ(fuzz::run_user_path(bytes.data(), bytes.size(), 1, false), "") << entry.path();
        ++files;
    }
    EXPECT_GT(files, 0u) << "no regression inputs in " << FUZZ_REGRESSION_DIR;
}

// The reproducers of the position-jump faults are valid modules by every limit of the format:
// only the player can make them safe, and the replay above plays them.
TEST(FuzzCorpus, TheJumpReproducersPassTheChecker) {
    for (const char* name : {"jump_to_entry_naming_pattern_254.mod", "jump_ff_past_the_order_list.mod",
                             "jump_to_pattern_200_of_17.mod", "jump_to_entry_255_then_off_the_list.mod"}) {
        const std::vector<std::uint8_t> bytes = read_file(std::filesystem::path(FUZZ_REGRESSION_DIR) / name);
        ASSERT_FALSE(bytes.empty()) << name;
        const auto violation = module_check::check(bytes.data(), bytes.size());
        EXPECT_FALSE(violation) << name << ": " << violation->limit;
    }
}

}  // namespace
