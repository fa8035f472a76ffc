#include "hosts/common/stop_signal.h"

#include <fcntl.h>

#include <cerrno>
#include <csignal>

namespace hosts {
namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t noted_signal = 0;
void (*volatile last_words)() = nullptr;

extern "C" void note_stop(int signal_number) {
    if (noted_signal != 0) {
        // Everything called here is async-signal-safe.
        say_last_words();
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
        return;
    }
    noted_signal = signal_number;
}

// With `restart`, reads and writes in progress finish and the run stops at its next boundary;
// without it, a call that waits (an open) returns with EINTR.
void install(bool restart) {
    struct sigaction action {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = restart ? SA_RESTART : 0;
    for (const int s : STOP_SIGNALS) sigaction(s, &action, nullptr);
}

bool installed() {
    struct sigaction current {};
    return sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == note_stop;
}

}  // namespace

void install_stop_signals() { install(true); }

void request_stop(int signal_number) {
    if (noted_signal == 0) noted_signal = signal_number;
}

int stop_signal() { return noted_signal; }

int stop_exit_code() { return noted_signal != 0 ? 128 + noted_signal : 0; }

const char* stop_signal_name() {
    switch (noted_signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGPIPE:
        return "SIGPIPE";
    default: return "";
    }
}

void clear_stop_signal() { noted_signal = 0; }

void set_last_words(void (*undo)()) { last_words = undo; }

void say_last_words() {
    if (void (*undo)() = last_words) undo();
}

int open_stoppable(const char* path, int flags, mode_t mode) {
    const bool ours = installed();
    if (ours) install(false);
    // Files are still finished after a stop: only the wait gives way.
    const int fd = ::open(path, flags | O_CLOEXEC, mode);
    const int error = errno;
    if (ours) install(true);
    // A signal of someone else's handler (or none) leaves EINTR to be retried, as before.
    errno = error;
    return fd;
}

}  // namespace hosts
