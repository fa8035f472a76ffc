#include "hosts/common/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hosts {
namespace {

const char* program_name = "";
bool failure_reported = false;

void check_standard_output() {
    if (failure_reported) return;
    const int error = flush_standard_output();
    if (error == 0) return;
    std::fprintf(stderr, "%s: standard output: %s\n", program_name, std::strerror(error));
    // After main returned or exit() was called: the status becomes a failure.
    std::_Exit(1);
}

}  // namespace

void start_program(const char* program) {
    program_name = program;
    // In order, so that each open takes the lowest free number: the one that was closed.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) std::_Exit(127);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::atexit(check_standard_output);
}

int flush_standard_output() {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    failure_reported = true;
    return errno != 0 ? errno : EIO;
}

}  // namespace hosts
