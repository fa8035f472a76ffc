#include "hosts/common/output_file.h"

#include <cerrno>
#include <cstring>

namespace hosts {

int finish_file(std::FILE* file) {
    errno = 0;
    int error = std::fflush(file) != 0 || std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
    errno = 0;
    if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    return error;
}

std::string write_failure(int error) { return error != 0 ? std::strerror(error) : "write failed"; }

}  // namespace hosts
