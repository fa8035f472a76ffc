#include "hosts/modplay/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "hosts/common/stop_signal.h"

namespace modplay {

namespace {

// The settings the terminal had when it was last handed to us, for the restore at exit whatever
// way it comes.
termios saved_settings;
termios raw_settings;
volatile std::sig_atomic_t settings_saved = 0;
// Set by SIGCONT: whoever ran meanwhile (the shell) may have changed the settings.
volatile std::sig_atomic_t continued = 0;

// Whether the terminal on `fd` is ours: we are in its foreground. In the background it is the
// shell's, and a change of its settings, or a line drawn there, would stop us (SIGTTOU) or
// garble what the shell shows. Async-signal-safe.
bool owns(int fd) { return tcgetpgrp(fd) == getpgrp(); }

// Async-signal-safe: called from the handlers as well. Only while the terminal is ours.
void restore_settings() {
    if (settings_saved && owns(STDIN_FILENO)) tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
}

// Takes the terminal as it is handed to us (at the start, or after `fg`), to give it back so,
// and sets it for single keys. Settings without line mode are our own, put back by a shell that
// restores a job's settings after SIGSTOP (which cannot be caught): the ones kept before stay.
bool take_terminal() {
    termios now{};
    if (tcgetattr(STDIN_FILENO, &now) != 0) return false;
    if (!settings_saved || (now.c_lflag & ICANON)) {
        settings_saved = 0;  // a handler meanwhile leaves the terminal alone
        saved_settings = now;
        settings_saved = 1;
    }
    raw_settings = saved_settings;
    // Keys one at a time and unechoed; Ctrl+C still raises SIGINT, which ends the run cleanly.
    raw_settings.c_lflag &= ~(ICANON | ECHO);
    raw_settings.c_cc[VMIN] = 0;
    raw_settings.c_cc[VTIME] = 0;
    return tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings) == 0;
}

// A signal that ends the process: the terminal back as it was, then the signal's own action.
extern "C" void on_fatal_signal(int signal_number) {
    restore_settings();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Ctrl+Z: the terminal back as it was, the status line away, and stopped; after `fg` the
// single-key settings come back at the next key read.
extern "C" void on_suspend(int) {
    const int saved_errno = errno;
    restore_settings();
    static const char clear[] = "\r\x1b[K";
    if (owns(STDERR_FILENO) && write(STDERR_FILENO, clear, sizeof clear - 1) < 0) {
    }
    // SIGSTOP, which stops also a process whose group has no shell to resume it (where the
    // kernel drops SIGTSTP).
    std::raise(SIGSTOP);
    continued = 1;
    errno = saved_errno;
}

extern "C" void on_continue(int) { continued = 1; }

void install(int signal_number, void (*handler)(int), int flags) {
    struct sigaction current {};
    // Only where nothing else (a debugger's or a sanitizer's handler, an ignored signal) is set.
    if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal_number, &action, nullptr);
}

void install_handlers() {
    // Every signal whose default ends the process, beside SIGINT, SIGTERM, SIGHUP and SIGQUIT,
    // which end the run in order (hosts/common/stop_signal.h), and SIGPIPE, which is ignored.
    for (const int s : {SIGABRT, SIGALRM, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP, SIGUSR1, SIGUSR2,
                        SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGSTKFLT, SIGPWR})
        install(s, on_fatal_signal, 0);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) install(s, on_fatal_signal, 0);
    install(SIGTSTP, on_suspend, SA_RESTART);
    install(SIGCONT, on_continue, SA_RESTART);
    // A stop signal that comes twice ends the process at once: the terminal first.
    hosts::set_last_words(restore_settings);
}

// A byte of input if one comes within `ms` milliseconds, else -1.
int next_byte(int ms) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN)) return -1;
    unsigned char c = 0;
    return read(STDIN_FILENO, &c, 1) == 1 ? c : -1;
}

// Set by SIGWINCH: the terminal's width is read again before the next status line.
volatile std::sig_atomic_t resized = 1;

void note_resize(int) { resized = 1; }

}  // namespace

Terminal::~Terminal() { restore(); }

void Terminal::open(bool status) {
    status_ = status && isatty(STDERR_FILENO);
    if (status_) {
        struct sigaction action {};
        action.sa_handler = note_resize;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGWINCH, &action, nullptr);
    }
    // Started in the background (`modplay song.mod &`), the keys wait for `fg`.
    if (!isatty(STDIN_FILENO) || raw_wanted_) return;
    static bool installed = false;
    if (!installed) {
        installed = true;
        std::atexit(restore_settings);
        install_handlers();
    }
    raw_wanted_ = true;
    raw_ = owns(STDIN_FILENO) && take_terminal();
}

void Terminal::restore() {
    clear_line();
    if (raw_wanted_) {
        restore_settings();
        raw_wanted_ = raw_ = false;
    }
}

Key Terminal::read_key() {
    if (!raw_wanted_) return Key::NONE;
    if (continued) {
        // Back from a stop: the shell has had the terminal, and the line drawn is gone (Ctrl+Z)
        // or behind the shell's.
        continued = 0;
        raw_ = false;
        drawn_ = false;
    }
    // In the background (started with &, or after Ctrl+Z and `bg`) the keys are the shell's:
    // none are read then, and the single-key settings come once the program is in the
    // foreground (`fg`).
    if (!owns(STDIN_FILENO)) {
        raw_ = false;
        return Key::NONE;
    }
    if (!raw_ && !(raw_ = take_terminal())) return Key::NONE;
    const int c = next_byte(0);
    switch (c) {
    case ' ': return Key::PAUSE;
    case 'q':
    case 'Q': return Key::QUIT;
    case 'n':
    case 'N': return Key::NEXT_FILE;
    case 'p':
    case 'P': return Key::PREVIOUS_FILE;
    case 'h':
    case 'H':
    case '?': return Key::HELP;
    case '+':
    case '=': return Key::VOLUME_UP;
    case '-':
    case '_': return Key::VOLUME_DOWN;
    case 0x1B: {
        // Esc alone ends; Esc [ C and Esc [ D (or Esc O C/D) are the arrow keys.
        const int second = next_byte(30);
        if (second < 0) return Key::QUIT;
        if (second != '[' && second != 'O') return Key::NONE;
        const int third = next_byte(30);
        if (third == 'C') return Key::NEXT_ENTRY;
        if (third == 'D') return Key::PREVIOUS_ENTRY;
        return Key::NONE;
    }
    default: return Key::NONE;
    }
}

unsigned Terminal::columns() {
    if (resized) {
        resized = 0;
        winsize w{};
        columns_ = ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 1 ? w.ws_col - 1u : 79u;
    }
    return columns_;
}

void Terminal::show(const std::string& line) {
    if (!status_) return;
    // In the background the line would land amid the shell's; it is drawn again after `fg`.
    if (!owns(STDERR_FILENO)) {
        drawn_ = false;
        return;
    }
    const std::string cut = line.substr(0, columns());
    std::fprintf(stderr, "\r%s\x1b[K", cut.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Terminal::clear_line() {
    if (!drawn_ || !owns(STDERR_FILENO)) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

void Terminal::keep_line() {
    if (!drawn_ || !owns(STDERR_FILENO)) return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    drawn_ = false;
}

void Terminal::message(const std::string& text) {
    clear_line();
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace modplay
