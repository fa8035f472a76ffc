// SIGINT and SIGTERM as a request to stop: the handler only notes the signal, and the run looks
// at the note at its next frame or sample, finishes its files and exits with 128 + the signal.
#pragma once

namespace hosts {

// Installs the handlers. A second signal while a stop is pending ends the process at once, as
// the signal's default action would, for a run stuck where it cannot look at the note.
void install_stop_signals();

// The signal that asked to stop (SIGINT or SIGTERM), or 0.
int stop_signal();
inline bool stop_requested() { return stop_signal() != 0; }

// 130 for SIGINT, 143 for SIGTERM: the shell's code for a process ended by that signal.
int stop_exit_code();

// Forgets a noted signal (for tests that raise one).
void clear_stop_signal();

}  // namespace hosts
