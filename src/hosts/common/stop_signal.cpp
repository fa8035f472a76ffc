#include "hosts/common/stop_signal.h"

#include <csignal>

namespace hosts {
namespace {

volatile std::sig_atomic_t noted_signal = 0;

extern "C" void note_stop(int signal_number) {
    if (noted_signal != 0) {
        // signal() and raise() are async-signal-safe.
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
        return;
    }
    noted_signal = signal_number;
}

}  // namespace

void install_stop_signals() {
    struct sigaction action {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // writes in progress finish; the run stops at its next boundary
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int stop_signal() { return noted_signal; }

int stop_exit_code() { return noted_signal != 0 ? 128 + noted_signal : 0; }

void clear_stop_signal() { noted_signal = 0; }

}  // namespace hosts
