// DOS file handles on files of the current directory, and the return code of function 4Ch.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "machine/internal.h"

namespace machine {
namespace {

constexpr u16 FIRST_HANDLE = 5;  // 0..4 are the standard devices
constexpr u16 ERROR_PATH_NOT_FOUND = 3;
constexpr u16 ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr u16 ERROR_ACCESS_DENIED = 5;
constexpr u16 ERROR_INVALID_HANDLE = 6;

std::array<std::FILE*, 20> files{};
bool has_exited = false;
u8 exit_code = 0;

std::FILE** slot(u16 handle) {
    if (handle < FIRST_HANDLE || handle >= files.size() || !files[handle]) return nullptr;
    return &files[handle];
}

}  // namespace

void dos_reset() {
    for (auto& file : files) {
        if (file) std::fclose(file);
        file = nullptr;
    }
    has_exited = false;
    exit_code = 0;
}

void dos_set_return_code(u8 code) {
    has_exited = true;
    exit_code = code;
}

bool exited() { return has_exited; }
u8 return_code() { return exit_code; }

}  // namespace machine

namespace platform {

DosResult dos_create(const char* asciiz_name, u16) {
    using namespace machine;
    u16 handle = FIRST_HANDLE;
    while (handle < files.size() && files[handle]) ++handle;
    if (handle == files.size()) return {true, ERROR_TOO_MANY_OPEN_FILES};
    // A DOS file is a plain file: a FIFO, a device or a directory standing at the name cannot be
    // created over. Opened without blocking and truncated only once it is known to be plain.
    const int fd = ::open(asciiz_name, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return {true, errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::ftruncate(fd, 0) != 0 ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return {true, ERROR_ACCESS_DENIED};
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        return {true, ERROR_ACCESS_DENIED};
    }
    files[handle] = file;
    return {false, handle};
}

DosResult dos_write(u16 handle, const void* data, u16 count) {
    using namespace machine;
    std::FILE** file = slot(handle);
    if (!file) return {true, ERROR_INVALID_HANDLE};
    const std::size_t written = std::fwrite(data, 1, count, *file);
    if (written == 0 && count != 0) return {true, ERROR_ACCESS_DENIED};
    return {false, static_cast<u16>(written)};
}

DosResult dos_close(u16 handle) {
    using namespace machine;
    std::FILE** file = slot(handle);
    if (!file) return {true, ERROR_INVALID_HANDLE};
    const bool failed = std::fclose(*file) != 0;
    *file = nullptr;
    return {failed, static_cast<u16>(failed ? ERROR_ACCESS_DENIED : 0)};
}

void dos_exit(u8 return_code) { machine::dos_set_return_code(return_code); }

}  // namespace platform
