// Bounded input files and strict command-line numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "hosts/common/bounded_file.h"
#include "hosts/common/numbers.h"

namespace {

namespace fs = std::filesystem;

// The directory name holds only the process id, so the tests in one process share one path. Each
// starts empty because the previous object's destructor removed the tree. Two objects alive at
// once would share the directory, and the first one destroyed would delete the other's files.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("input_test_" + std::to_string(getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// The stream is a temporary, so it is flushed and closed at the end of the statement, and the file
// is complete on return. Opening truncates, which lets a caller reuse one name for several sizes.
void write_bytes(const fs::path& path, std::size_t count) {
    std::ofstream(path, std::ios::binary) << std::string(count, 'x');
}

TEST(BoundedRead, RegularFilesUpToTheBoundAreReadWholeLargerOnesRefused) {
    TempDir dir;
    // The bound is inclusive: with a limit of 100, 100 bytes pass and 101 are refused.
    const struct {
        std::size_t size;
        bool ok;
    } cases[] = {{0, true}, {99, true}, {100, true}, {101, false}, {1'000'000, false}};
    for (const auto& c : cases) {
        const fs::path file = dir.path / "f";
        write_bytes(file, c.size);
        // Three stale bytes go in so that the size checks prove they are dropped: the empty file
        // must give 0 bytes, not 3, and a refusal must leave nothing.
        std::vector<std::uint8_t> bytes{1, 2, 3};
        std::string error;
        EXPECT_EQ(hosts::read_bounded(file, 100, bytes, error), c.ok) << c.size;
        if (c.ok) {
            EXPECT_EQ(bytes.size(), c.size);
        } else {
            EXPECT_EQ(error, "larger than 100 bytes");
            EXPECT_TRUE(bytes.empty());
        }
    }
}

TEST(BoundedRead, ADeviceWithoutEndStopsAtTheBound) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    // The device never reports an end, so only counting the bytes read can stop this call.
    EXPECT_FALSE(hosts::read_bounded("/dev/zero", 20'971'520, bytes, error));
    EXPECT_EQ(error, "larger than 20,971,520 bytes");
    EXPECT_TRUE(bytes.empty());
}

TEST(BoundedRead, AFifoIsReadToItsEndWithinTheBound) {
    TempDir dir;
    const fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
    // thread and can be joined only after the read.
    std::thread writer([&] {
        std::FILE* f = std::fopen(fifo.c_str(), "wb");
        std::fputs("twelve bytes", f);
        std::fclose(f);
    });
    std::vector<std::uint8_t> bytes;
    std::string error;
    // This is EXPECT rather than ASSERT because an early return would destroy a joinable thread,
    // which terminates the program.
    EXPECT_TRUE(hosts::read_bounded(fifo, 100, bytes, error)) << error;
    writer.join();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "twelve bytes");
}

TEST(BoundedRead, DirectoriesAndMissingFilesAreRefusedWithTheReason) {
    TempDir dir;
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(hosts::read_bounded(dir.path, 100, bytes, error));
    EXPECT_EQ(error, "is a directory");
    EXPECT_FALSE(hosts::read_bounded(dir.path / "none", 100, bytes, error));
    EXPECT_EQ(error, "cannot open: No such file or directory");
}

// The maximum itself is accepted, and leading zeros do not mean octal: "007" is 7.
// 18446744073709551616 is one more than 64 bits can hold, so it must be refused rather than wrap
// to 0.
TEST(Numbers, WholeNumbersAreDecimalDigitsWithinTheirBound) {
    const struct {
        const char* text;
        std::uint64_t max;
        bool ok;
        std::uint64_t value;
    } cases[] = {
        {"0", 10, true, 0},
        {"10", 10, true, 10},
        {"007", 10, true, 7},
        {"11", 10, false, 0},
        {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, false, 0},
        {"99999999999999999999999", UINT64_MAX, false, 0},
        {"", 10, false, 0},
        {"0x10", 100, false, 0},
        {"+1", 10, false, 0},
        {"-1", 10, false, 0},
        {" 1", 10, false, 0},
        {"1 ", 10, false, 0},
        {"1e1", 100, false, 0},
        {"1.0", 10, false, 0},
    };
    for (const auto& c : cases) {
        // No row expects 12345, so finding it afterwards shows that a refused text left the output
        // untouched.
        std::uint64_t value = 12345;
        EXPECT_EQ(hosts::parse_whole(c.text, c.max, value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : 12345u) << '"' << c.text << '"';
    }
}

TEST(Numbers, DecimalFractionsHaveNoSignExponentOrHexadecimal) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"2", true, 2},           {"0.5", true, 0.5},       {".5", true, 0.5},       {"2.", true, 2},
        {"160", true, 160},       {"1000", true, 1000},     {"1000.000000001", false, 0},
        {"0.123456789", true, 0.123456789},                 {"0.1234567891", false, 0},
        {"", false, 0},           {".", false, 0},          {"0x10", false, 0},      {"1e3", false, 0},
        {"-1", false, 0},         {"+1", false, 0},         {"inf", false, 0},       {"nan", false, 0},
        {"7.7e12", false, 0},     {"7700000000000", false, 0},                       {"1.2.3", false, 0},
        {"1,5", false, 0},        {" 1", false, 0},
    };
    for (const auto& c : cases) {
        double value = -1;
        EXPECT_EQ(hosts::parse_decimal(c.text, 1000, value), c.ok) << '"' << c.text << '"';
        // The value is compared only on success; this test sets no rule for what a refusal leaves
        // in it.
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
    }
}

}  // namespace
