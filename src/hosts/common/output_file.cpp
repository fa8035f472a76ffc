#include "hosts/common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hosts/common/stop_signal.h"

namespace hosts {

int open_output_fd(const std::string& path, bool* created) {
    // A new file first, so that we know it is ours to take away again.
    int fd = open_stoppable(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    bool made = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = open_stoppable(path.c_str(), O_WRONLY | O_TRUNC);
    // A name that was taken away between the two tries: once more, as new.
    if (fd < 0 && errno == ENOENT) {
        fd = open_stoppable(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        made = fd >= 0;
    }
    if (created) *created = made;
    return fd;
}

std::FILE* open_output(const std::string& path, bool* created) {
    const int fd = open_output_fd(path, created);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        if (created && *created) ::unlink(path.c_str());
        errno = error;
    }
    return file;
}

void remove_partial(const std::string& path, bool created) {
    struct stat info {};
    if (created && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
}

std::string write_file(const std::string& path, std::string_view bytes) {
    bool created = false;
    std::FILE* file = open_output(path, &created);
    if (!file) return path + ": " + (errno == EINTR ? "interrupted" : std::strerror(errno));
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int write_errno = written ? 0 : (errno != 0 ? errno : EIO);
    const int finish_errno = finish_file(file);
    if (write_errno == 0 && finish_errno == 0) return std::string();
    remove_partial(path, created);
    errno = write_errno != 0 ? write_errno : finish_errno;
    return path + ": " + write_failure(errno);
}

int finish_file(std::FILE* file) {
    errno = 0;
    int error = std::fflush(file) != 0 || std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
    errno = 0;
    if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    return error;
}

std::string write_failure(int error) { return error != 0 ? std::strerror(error) : "write failed"; }

bool same_file(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace hosts
