// The terminal while a module plays: single keys read without Enter from standard input, and one
// status line redrawn in place on standard error. Each only when that stream is a terminal; the
// terminal's settings come back on every way out: the end, a stop signal, any other signal that
// ends the process, and Ctrl+Z (they are set for single keys again after `fg`). Both only while
// the program is in the terminal's foreground: started with & or sent on with `bg`, it plays on
// and leaves the terminal to the shell until `fg`.
#pragma once

#include <string>

namespace modplay {

enum class Key { NONE, PAUSE, QUIT, NEXT_FILE, PREVIOUS_FILE, PREVIOUS_ENTRY, NEXT_ENTRY, VOLUME_UP, VOLUME_DOWN, HELP };

class Terminal {
public:
    Terminal() = default;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal();

    // Raw keys when standard input is a terminal; the status line when standard error is one and
    // `status` is wanted.
    void open(bool status);
    // Puts the terminal back as it was, clearing the status line.
    void restore();

    bool reads_keys() const { return raw_wanted_; }
    bool shows_status() const { return status_; }

    // The next key waiting, or Key::NONE.
    Key read_key();
    // The columns a status line may take: one less than the terminal's width (read at open and
    // again after each SIGWINCH), so that the cursor never wraps.
    unsigned columns();
    // Draws `line` over the last one, cut to columns().
    void show(const std::string& line);
    void clear_line();
    // Leaves the status line drawn on the screen: the next one starts on a line of its own.
    void keep_line();
    // Prints a message on its own line, above the status line.
    void message(const std::string& text);

private:
    bool raw_wanted_ = false;  // keys are read while the terminal is ours (in the foreground)
    bool raw_ = false;         // the single-key settings are in place
    bool status_ = false;
    bool drawn_ = false;
    unsigned columns_ = 79;
};

}  // namespace modplay
