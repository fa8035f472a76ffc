// SIGINT, SIGTERM, SIGHUP and SIGQUIT as a request to stop: the handler only notes the signal,
// and the run looks at the note at its next frame or sample, finishes its files and exits with
// 128 + the signal.
#pragma once

#include <sys/types.h>

namespace hosts {

// Installs the handlers. A second signal while a stop is pending ends the process at once, as
// the signal's default action would, for a run stuck where it cannot look at the note.
void install_stop_signals();

// Notes `signal_number` as a stop, as its arrival would, unless a stop is noted already.
void request_stop(int signal_number);

// The signal that asked to stop, or 0.
int stop_signal();
inline bool stop_requested() { return stop_signal() != 0; }

// 128 + the signal (130 for SIGINT, 143 for SIGTERM): the shell's code for a process ended by it.
int stop_exit_code();

// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT" or "SIGPIPE" (a stop asked for by a write whose
// reader went away) for the noted signal; "" when there is none.
const char* stop_signal_name();

// Forgets a noted signal (for tests that raise one).
void clear_stop_signal();

// `undo` runs, from the signal handler, right before a signal ends the process at once: it must
// be async-signal-safe (the terminal's settings put back, say).
void set_last_words(void (*undo)());
// Runs them: for other fatal handlers.
void say_last_words();

// open(2) for a file that may block in it (a FIFO with no one at the other end, a device): a
// stop signal ends the wait, and the call fails with EINTR. After a stop, files are still
// opened to be finished; a second signal ends a wait then.
int open_stoppable(const char* path, int flags, mode_t mode = 0);

}  // namespace hosts
