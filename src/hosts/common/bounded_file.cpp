/*
 * Reads a whole file into memory without ever holding more than a given number of bytes, and words
 * the reason when it cannot. A regular file's size is tested before reading, and the read loop
 * counts again, since that size may be missing or out of date.
 */
#include "hosts/common/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hosts/common/stop_signal.h"

namespace hosts {

std::string with_thousands(std::uint64_t value) {
    std::string digits = std::to_string(value);
    // Works from the right, so the places still to come do not shift: 1234567 becomes 1234,567 and
    // then 1,234,567.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

bool read_bounded(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes, std::string& error) {
    bytes.clear();
    const std::string too_large = "larger than " + with_thousands(limit) + " bytes";
    const int fd = open_stoppable(path.c_str(), O_RDONLY);
    if (fd < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // The text is taken before close, which may change errno.
        error = std::string("cannot open: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "is a directory";
        ::close(fd);
        return false;
    }
    if (S_ISREG(info.st_mode)) {
        if (static_cast<std::uint64_t>(info.st_size) > limit) {
            error = too_large;
            ::close(fd);
            return false;
        }
        // Only saves reallocations; the loop reads to the end whatever the size said.
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    // Read in steps, so that a device that never ends (or a file that grows) stops at the bound.
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("read failed: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        // Tested before appending; a file of exactly limit bytes still passes.
        if (bytes.size() + static_cast<std::size_t>(n) > limit) {
            error = too_large;
            ::close(fd);
            bytes.clear();
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

}  // namespace hosts
