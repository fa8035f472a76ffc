#include "hosts/modplay/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace modplay {

namespace {

// The settings found at open, for the restore at exit whatever way it comes.
termios saved_settings;
bool settings_saved = false;

void restore_settings() {
    if (settings_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
}

// A byte of input if one comes within `ms` milliseconds, else -1.
int next_byte(int ms) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN)) return -1;
    unsigned char c = 0;
    return read(STDIN_FILENO, &c, 1) == 1 ? c : -1;
}

unsigned columns() {
    winsize w{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
    return 80;
}

}  // namespace

Terminal::~Terminal() { restore(); }

void Terminal::open(bool status) {
    status_ = status && isatty(STDERR_FILENO);
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_settings) != 0) return;
    if (!settings_saved) {
        settings_saved = true;
        std::atexit(restore_settings);
    }
    termios raw = saved_settings;
    // Keys one at a time and unechoed; Ctrl+C still raises SIGINT, which ends the run cleanly.
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    raw_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

void Terminal::restore() {
    clear_line();
    if (raw_) {
        restore_settings();
        raw_ = false;
    }
}

Key Terminal::read_key() {
    if (!raw_) return Key::NONE;
    const int c = next_byte(0);
    switch (c) {
    case ' ': return Key::PAUSE;
    case 'q':
    case 'Q': return Key::QUIT;
    case 'n':
    case 'N': return Key::NEXT_FILE;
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

void Terminal::show(const std::string& line) {
    if (!status_) return;
    const std::string cut = line.substr(0, columns() - 1);
    std::fprintf(stderr, "\r%s\x1b[K", cut.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Terminal::clear_line() {
    if (!drawn_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

void Terminal::message(const std::string& text) {
    clear_line();
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace modplay
