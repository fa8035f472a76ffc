#include "hosts/common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "hosts/common/stop_signal.h"

namespace hosts {

int open_output_fd(const std::string& path, bool* created) {
    // A new file first, so that we know it is ours to take away again. Making one never waits
    // (a FIFO is a name that is there already), so this open needs no stop signal to end it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
    const int fd = open_output_fd(path, &created);
    if (fd < 0) return path + ": " + (errno == EINTR ? "interrupted" : std::strerror(errno));
    // Straight to the descriptor: a whole file in one write, as a PNG run writes thousands.
    int write_errno = 0;
    for (std::size_t at = 0; at < bytes.size() && write_errno == 0;) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n > 0) at += static_cast<std::size_t>(n);
        else if (n == 0) write_errno = EIO;
        else if (errno != EINTR) write_errno = errno;
    }
    const int finish_errno = ::close(fd) == 0 ? 0 : errno;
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
    return reader_went_away(error) ? 0 : error;
}

bool reader_went_away(int error, std::FILE* file) {
    if (error != EPIPE) return false;
    request_stop(SIGPIPE);
    if (file) std::clearerr(file);
    return true;
}

std::string write_failure(int error) { return error != 0 ? std::strerror(error) : "write failed"; }

bool same_file(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

namespace {

// Where an output leads: the file that is there, or the place a new one would be made.
struct Destination {
    bool exists = false;
    bool character_device = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string place;  // for a file not there yet
};

Destination destination_of(std::string path) {
    Destination d;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        d.exists = true;
        d.character_device = S_ISCHR(info.st_mode);
        d.device = info.st_dev;
        d.inode = info.st_ino;
        return d;
    }
    // A link to a name not there yet: the file is made where it points.
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) break;
        const std::filesystem::path to(std::string(target, static_cast<std::size_t>(n)));
        path = to.is_absolute() ? to.string() : (std::filesystem::path(path).parent_path() / to).string();
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    d.place = std::filesystem::weakly_canonical(absolute, error).string();
    if (error) d.place = absolute.lexically_normal().string();
    while (d.place.size() > 1 && d.place.back() == '/') d.place.pop_back();
    return d;
}

std::string named(const NamedOutput& output) {
    return !output.words.empty() ? output.words : output.option + " " + output.path;
}

}  // namespace

std::string same_output_twice(const std::vector<NamedOutput>& outputs) {
    std::vector<Destination> seen;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        seen.push_back(outputs[i].path.empty() ? Destination{} : destination_of(outputs[i].path));
        const Destination& d = seen.back();
        if (outputs[i].path.empty() || d.character_device) continue;
        for (std::size_t j = 0; j < i; ++j) {
            const Destination& e = seen[j];
            if (outputs[j].path.empty() || e.exists != d.exists) continue;
            if (d.exists ? e.device == d.device && e.inode == d.inode : e.place == d.place)
                return named(outputs[j]) + " and " + named(outputs[i]) +
                       " name the same file: each output needs a file of its own";
        }
    }
    return {};
}

}  // namespace hosts
