// modplay as a listener meets it: aloud through the audio device (SDL's disk driver stands in for a
// sound card), the status line and keys through a pseudo-terminal, no terminal, no device, and
// the song's own length. Runs the binary from the build directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "classic_module/classic_builder.h"
#include "player/module_builder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Two patterns at speed 6, about 15 seconds: time enough for keys.
std::vector<std::uint8_t> long_song() {
    test::ModuleBuilder b(4, 4, 2);
    b.orders({0, 1}).pans({3, 12, 12, 3}).sample(0, {.data_start = 0, .bytes = std::vector<std::uint8_t>(2000, 0x50)});
    for (unsigned p = 0; p < 2; ++p)
        for (unsigned r = 0; r < 64; r += 4) b.cell(p, r, r / 4 % 4, {.note = static_cast<std::uint8_t>(25 + r / 4), .instrument = 1});
    return b.build();
}

// Entries 0, 1, 2 (patterns 0, 1, 0) at speed 1 and tempo 255: the order list comes back to
// entry 0 after 192 rows, two seconds.
std::vector<std::uint8_t> short_song() {
    std::vector<std::uint8_t> saw(3000);
    for (std::size_t i = 0; i < saw.size(); ++i) saw[i] = static_cast<std::uint8_t>(i * 4);
    return test::ModuleBuilder(4, 2, 2)
        .orders({0, 1, 0})
        .sample(0, {.data_start = 0, .bytes = saw, .voice_mode = 0x08, .loop_start = 0, .loop_end = 3000})
        .cell(0, 0, 0, {.note = 25, .instrument = 1, .fx1_command = 0x0F, .fx1_param = 0xFF, .fx2_command = 0x0F, .fx2_param = 0x01})
        .cell(1, 10, 1, {.note = 32, .instrument = 1})
        .build();
}

class Listening : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        ASSERT_TRUE(fs::exists(MODPLAY_BINARY));
        dir = fs::temp_directory_path() / ("modplay_listen_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    int shell(const std::string& command) {
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string disk_audio() const { return "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + (dir / "played.raw").string() + " "; }
};

// modplay on a pseudo-terminal (120 columns unless told), its sound going to a file.
class Terminal {
public:
    Terminal(const fs::path& module, const fs::path& audio_file) : Terminal({module.string()}, audio_file, 120) {}
    Terminal(const std::vector<std::string>& args, const fs::path& audio_file, unsigned short columns) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", audio_file.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(MODPLAY_BINARY)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(MODPLAY_BINARY, argv.data());
            _exit(127);
        }
        slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
    }
    // An interactive bash with job control instead, for modplay started from it as a user does;
    // its line editing off, so that the terminal is in line mode with echo while it waits.
    struct InAShell {};
    Terminal(InAShell, const fs::path& audio_file) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 120;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", audio_file.c_str(), 1);
            setenv("PS1", "$ ", 1);
            setenv("HISTFILE", "/dev/null", 1);
            execl("/bin/bash", "bash", "--norc", "--noprofile", "--noediting", "-i", nullptr);
            _exit(127);
        }
        slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
    }
    // A new width, as a terminal window resized: the kernel sends SIGWINCH.
    void resize(unsigned short columns) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        ioctl(master_, TIOCSWINSZ, &size);
    }
    const std::string& output() const { return output_; }
    // Every status line drawn, from each carriage return to the erase that ends it.
    std::vector<std::string> status_lines() const {
        std::vector<std::string> lines;
        for (std::size_t end = output_.find("\x1b[K"); end != std::string::npos; end = output_.find("\x1b[K", end + 1)) {
            const std::size_t start = output_.rfind('\r', end);
            if (start != std::string::npos && end > start + 1) lines.push_back(output_.substr(start + 1, end - start - 1));
        }
        return lines;
    }
    ~Terminal() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (slave_ >= 0) ::close(slave_);
        ::close(master_);
    }

    // Reads until `text` shows after everything already seen; false after `seconds`.
    bool wait_for(const std::string& text, double seconds = 5) {
        const std::size_t from = seen_;
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) {
            const std::size_t at = output_.find(text, from);
            if (at != std::string::npos) {
                seen_ = at + text.size();
                return true;
            }
            pump(20);
        }
        return false;
    }
    // Reads until `n` status lines have been drawn after everything that was waiting to be read
    // (modplay redraws every tenth of a second, after the keys that came by then); false after
    // `seconds`.
    bool wait_for_redraws(int n, double seconds = 5) {
        while (pump(0)) {
        }
        seen_ = output_.size();
        for (int i = 0; i < n; ++i)
            if (!wait_for("\x1b[K", seconds)) return false;
        return true;
    }
    void send(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
    // The last complete status line drawn.
    std::string last_status() {
        pump(150);
        const std::size_t end = output_.rfind("\x1b[K");
        const std::size_t start = output_.rfind('\r', end == std::string::npos ? 0 : end);
        return end == std::string::npos || start == std::string::npos ? "" : output_.substr(start + 1, end - start - 1);
    }
    // The exit code, or -1 when the program is still running after `seconds`.
    int wait_exit(double seconds) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            pump(20);
        }
        return -1;
    }
    // The terminal's settings as the program left them.
    termios settings() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }
    bool keys_one_at_a_time() const { return !(settings().c_lflag & (ICANON | ECHO)); }
    bool as_it_was() const { return (settings().c_lflag & (ICANON | ECHO)) == (ICANON | ECHO); }
    // Waits until `state` holds, reading what the program draws meanwhile; false after `seconds`.
    bool wait_until(const std::function<bool()>& state, double seconds = 5) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (!state()) {
            if (Clock::now() > until) return false;
            pump(10);
        }
        return true;
    }
    void signal(int signal_number) { kill(pid_, signal_number); }
    // Reads until `text` and a number after it show after everything already seen; the number,
    // or -1 after `seconds`.
    long wait_for_number(const std::string& text, double seconds = 5) {
        const std::size_t from = seen_;
        long number = -1;
        wait_until(
            [&] {
                for (std::size_t at = output_.find(text, from); at != std::string::npos;
                     at = output_.find(text, at + 1)) {
                    const std::size_t digits = at + text.size();
                    std::size_t end = digits;
                    while (end < output_.size() && std::isdigit(static_cast<unsigned char>(output_[end]))) ++end;
                    if (end > digits && end < output_.size()) {
                        number = std::stol(output_.substr(digits, end - digits));
                        seen_ = end;
                        return true;
                    }
                }
                return false;
            },
            seconds);
        return number;
    }
    // Everything read from the terminal since `wait_for` last found its text.
    std::string unseen() const { return output_.substr(seen_); }
    // Waits until the program has stopped (Ctrl+Z, SIGSTOP); false after `seconds`.
    bool wait_stopped(double seconds = 5) {
        return wait_until([&] {
            int status = 0;
            return waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_ && WIFSTOPPED(status);
        }, seconds);
    }
    // What a shell does while a job is stopped: the terminal back in line mode with echo.
    void as_a_shell_leaves_it() {
        termios t = settings();
        t.c_lflag |= ICANON | ECHO;
        tcsetattr(slave_, TCSANOW, &t);
    }

private:
    pid_t pid_ = -1;
    int master_ = -1, slave_ = -1;
    bool exited_ = false;
    std::string output_;
    std::size_t seen_ = 0;

    // Reads what comes within `ms` milliseconds; false when nothing came.
    bool pump(int ms) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
        return n > 0;
    }
};

TEST_F(Listening, StatusLineAndKeysOnATerminal) {
    const fs::path module = write("song.mod", long_song());
    Terminal t(module, dir / "played.raw");
    ASSERT_TRUE(t.wait_for("order 1/2 pat 0 row")) << t.last_status();
    const std::string status = t.last_status();
    EXPECT_NE(status.find("speed 6 tempo 125"), std::string::npos) << status;
    EXPECT_NE(status.find("vol 100%"), std::string::npos) << status;
    EXPECT_NE(status.find("song.mod"), std::string::npos) << status;
    // Keys come unechoed and without Enter.
    EXPECT_FALSE(t.settings().c_lflag & (ICANON | ECHO));

    t.send(" ");
    ASSERT_TRUE(t.wait_for("paused"));
    const std::string held = t.last_status().substr(0, 6);
    ASSERT_TRUE(t.wait_for_redraws(4));
    EXPECT_EQ(t.last_status().substr(0, 6), held) << "the clock stands while paused";
    t.send(" ");
    t.send("+");
    EXPECT_TRUE(t.wait_for("vol 110%"));
    t.send("--");
    EXPECT_TRUE(t.wait_for("vol 90%"));
    t.send("\x1b[C");
    EXPECT_TRUE(t.wait_for("order 2/2 pat 1")) << t.last_status();
    t.send("\x1b[D");
    EXPECT_TRUE(t.wait_for("order 1/2 pat 0")) << t.last_status();
    // Two keys within one row go two entries on: from entry 1 past the last entry to entry 1 again.
    t.send("\x1b[C\x1b[C");
    ASSERT_TRUE(t.wait_for_redraws(4));
    EXPECT_NE(t.last_status().find("order 1/2 pat 0"), std::string::npos) << t.last_status();

    t.send("q");
    EXPECT_EQ(t.wait_exit(3), 0);
    EXPECT_EQ(t.settings().c_lflag & (ICANON | ECHO), tcflag_t{ICANON | ECHO}) << "the terminal is restored";
}

// A classic module's title stands beside its file's name.
TEST_F(Listening, AClassicModulesTitleStandsBesideItsName) {
    const std::vector<std::uint8_t> m = test::ClassicBuilder()
                                            .title("a song by us")
                                            .orders({0, 0})
                                            .sample(1, {.bytes = std::vector<std::uint8_t>(2000, 0x50)})
                                            .cell(0, 0, 0, {428, 1})
                                            .build();
    Terminal t(write("tune.mod", m), dir / "played.raw");
    EXPECT_TRUE(t.wait_for("tune.mod \"a song by us\"")) << t.last_status();
    t.send("q");
    EXPECT_EQ(t.wait_exit(3), 0);
}

// A one-note module on one channel: that channel's meter full, the others empty, while the note
// sounds; the meters read the sound, so when it ends they empty.
TEST_F(Listening, MetersShowWhatEachVoiceSounds) {
    std::vector<std::uint8_t> square(512);
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = i % 64 < 32 ? 0x60 : 0xA0;
    const fs::path module = write("one.mod", test::ModuleBuilder(4, 4, 1)
                                                 .sample(0, {.data_start = 0, .bytes = square, .voice_mode = 0x08,
                                                             .loop_start = 0, .loop_end = 512})
                                                 .cell(0, 0, 0, {.note = 25, .instrument = 1})
                                                 .cell(0, 32, 0, {.fx2_command = 0x0C, .fx2_param = 0})
                                                 .build());
    Terminal t({module.string()}, dir / "played.raw", 120);
    EXPECT_TRUE(t.wait_for("|####|    |    |    |")) << t.last_status();
    // Volume 0 at row 32: every meter empty.
    EXPECT_TRUE(t.wait_for("row 33  |    |    |    |    |")) << t.last_status();
    t.send("q");
    EXPECT_EQ(t.wait_exit(3), 0);
}

// The status line fits the terminal: at 40, 80 and 200 columns each line drawn fits, and it
// holds what matters most; a resized terminal gets lines of its new width.
TEST_F(Listening, TheStatusLineFitsTheTerminal) {
    const fs::path a = write("first-of-the-two-songs.mod", long_song()), b = write("b.mod", short_song());
    const struct {
        unsigned short columns;
        std::vector<std::string> shows, leaves_out;
    } cases[] = {
        {40, {" / 0:", "order 1/2 pat 0 row"}, {"|", "speed", "file", ".mod"}},
        {80, {" / 0:", "order 1/2 pat 0 row", "|    |"}, {"speed", "first-of"}},
        {200, {" / 0:", "order 1/2 pat 0 row", "|    |", "speed 6 tempo 125", "vol 100%", "file 1 of 2", "first-of-the-two-songs.mod"}, {}},
    };
    for (const auto& c : cases) {
        Terminal t({a.string(), b.string()}, dir / "played.raw", c.columns);
        ASSERT_TRUE(t.wait_for("0:01.")) << c.columns << ": " << t.last_status();
        const std::string status = t.last_status();
        for (const std::string& text : c.shows) EXPECT_NE(status.find(text), std::string::npos) << c.columns << ": " << status;
        for (const std::string& text : c.leaves_out) EXPECT_EQ(status.find(text), std::string::npos) << c.columns << ": " << status;
        if (c.columns == 40) {
            t.resize(200);
            EXPECT_TRUE(t.wait_for("first-of-the-two-songs.mod")) << t.last_status();
        }
        t.send("q");
        EXPECT_EQ(t.wait_exit(3), 0);
        for (const std::string& line : t.status_lines()) EXPECT_LT(line.size(), c.columns == 40 ? 200u : c.columns) << line;
    }
}

// A file's last status line stays on the screen when it ends, fading first; n, p and h; and
// --loops 0 plays on past the song's end, with no total to show.
TEST_F(Listening, FilesEndWithTheirLastStatusLineAndTheKeysMoveInTheList) {
    const fs::path a = write("a.mod", short_song()), b = write("b.mod", long_song());
    Terminal t({a.string(), b.string()}, dir / "played.raw", 200);
    ASSERT_TRUE(t.wait_for("fading")) << t.last_status();
    // The short song's end: its line is left with a newline, never erased, and the next file's
    // lines come below it.
    ASSERT_TRUE(t.wait_for("file 2 of 2")) << t.last_status();
    const std::string& out = t.output();
    const std::size_t second = out.find("file 2 of 2");
    const std::size_t last_of_first = out.rfind("file 1 of 2", second);
    ASSERT_NE(last_of_first, std::string::npos);
    const std::size_t kept_end = out.find("\x1b[K", last_of_first);
    EXPECT_EQ(out.substr(kept_end, 5), "\x1b[K\r\n") << "the first file's last line is kept";
    const std::string kept = out.substr(out.rfind('\r', last_of_first) + 1, kept_end);
    EXPECT_EQ(kept.substr(0, 6), kept.substr(9, 6)) << "it ended at its total: " << kept;
    EXPECT_EQ(kept.substr(6, 11), " / 0:03.5  ") << "2 seconds of song and 1.5 of fade: " << kept;
    t.send("h");
    EXPECT_TRUE(t.wait_for("n/p next/previous file"));
    t.send("p");
    EXPECT_TRUE(t.wait_for("file 1 of 2")) << t.last_status();
    t.send("n");
    EXPECT_TRUE(t.wait_for("file 2 of 2")) << t.last_status();
    t.send("q");
    EXPECT_EQ(t.wait_exit(3), 0);
    const std::size_t last = t.output().rfind("\x1b[K");
    EXPECT_EQ(t.output().substr(last, 5), "\x1b[K\r\n") << "q leaves the last line on the screen";

    Terminal forever({a.string(), "--loops", "0"}, dir / "played.raw", 200);
    EXPECT_TRUE(forever.wait_for("0:05.", 15)) << "plays on past its 2 seconds: " << forever.last_status();
    EXPECT_EQ(forever.last_status().find(" / "), std::string::npos) << "no total: " << forever.last_status();
    forever.send("q");
    EXPECT_EQ(forever.wait_exit(3), 0);
}

TEST_F(Listening, CtrlCEndsWithTheTerminalRestored) {
    const fs::path module = write("song.mod", long_song());
    Terminal t(module, dir / "played.raw");
    ASSERT_TRUE(t.wait_for("order 1/2"));
    t.send("\x03");
    EXPECT_EQ(t.wait_exit(3), 130);
    EXPECT_EQ(t.settings().c_lflag & (ICANON | ECHO), tcflag_t{ICANON | ECHO}) << "the terminal is restored";
}

// Ctrl+Z (SIGTSTP) puts the terminal back before the program stops; SIGSTOP cannot be caught,
// and the shell puts it back then. After `fg` (SIGCONT) keys are single again: q ends it.
TEST_F(Listening, SuspendedAndResumedTheKeysWorkAgain) {
    const fs::path module = write("song.mod", long_song());
    for (const int stop : {SIGTSTP, SIGSTOP}) {
        SCOPED_TRACE(stop == SIGTSTP ? "SIGTSTP" : "SIGSTOP");
        Terminal t(module, dir / "played.raw");
        ASSERT_TRUE(t.wait_for("order 1/2"));
        ASSERT_TRUE(t.keys_one_at_a_time());
        t.signal(stop);
        ASSERT_TRUE(t.wait_stopped());
        if (stop == SIGTSTP) {
            EXPECT_TRUE(t.as_it_was()) << "the terminal is restored before the program stops";
        }
        t.as_a_shell_leaves_it();
        t.signal(SIGCONT);
        EXPECT_TRUE(t.wait_until([&] { return t.keys_one_at_a_time(); })) << "single keys again after fg";
        t.send("q");
        EXPECT_EQ(t.wait_exit(3), 0);
        EXPECT_TRUE(t.as_it_was());
    }
}

// Started in the background from a shell (`modplay song.mod &`), with `stty tostop` as some
// users have it: it plays on without drawing its line amid the shell's (which would stop it
// with SIGTTOU) and leaves the terminal's settings alone; after `fg` it draws its line and takes
// single keys. Ctrl+Z gives the terminal back and stops it, `bg` plays on in the background
// again, `fg` brings the keys back, and at the end the terminal is as the shell had it.
TEST_F(Listening, StartedInTheBackgroundItTakesKeysAfterFg) {
    const fs::path module = write("song.mod", long_song());
    const fs::path played = dir / "played.raw";
    Terminal t(Terminal::InAShell{}, played);
    ASSERT_TRUE(t.wait_for("$ ", 20)) << t.output();
    // Playing on: the sound device takes more sound, and the process is not stopped.
    const auto playing_on = [&] {
        const std::uintmax_t from = fs::exists(played) ? fs::file_size(played) : 0;
        return t.wait_until([&] { return fs::exists(played) && fs::file_size(played) > from + 44'100 * 4; }, 10);
    };
    const auto state = [](long pid) {
        const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t at = stat.rfind(") ");
        return at == std::string::npos ? '?' : stat[at + 2];
    };
    // In the background: playing on, unstopped, the terminal untouched and no line drawn.
    long pid = -1;
    const auto in_the_background = [&](const char* when) {
        EXPECT_TRUE(playing_on()) << when << ": " << t.unseen();
        EXPECT_NE(state(pid), 'T') << when << ": " << t.unseen();
        EXPECT_TRUE(t.as_it_was()) << when;
        EXPECT_EQ(t.unseen().find("order 1/2"), std::string::npos) << when << ", a status line: " << t.unseen();
    };
    const auto fg = [&](const char* when) {
        t.send("fg\n");
        ASSERT_TRUE(t.wait_for("fg"));
        EXPECT_TRUE(t.wait_for("order 1/2")) << when << ": " << t.unseen();
        EXPECT_TRUE(t.wait_until([&] { return t.keys_one_at_a_time(); })) << when << ": no single keys";
    };
    t.send("stty tostop; " + std::string(MODPLAY_BINARY) + " " + module.string() + " & echo pid=$!\n");
    pid = t.wait_for_number("pid=");
    ASSERT_GT(pid, 0) << t.output();
    in_the_background("started with &");
    fg("after fg");

    t.send("\x1a");  // Ctrl+Z
    EXPECT_TRUE(t.wait_until([&] { return state(pid) == 'T'; })) << t.unseen();
    EXPECT_TRUE(t.as_it_was()) << "the terminal is given back before the program stops";
    ASSERT_TRUE(t.wait_for("$ ")) << t.unseen();
    t.send("bg\n");
    ASSERT_TRUE(t.wait_for("$ ")) << t.unseen();
    in_the_background("after Ctrl+Z and bg");
    fg("after the second fg");
    t.send("q");
    ASSERT_TRUE(t.wait_for("$ ")) << t.unseen();
    t.send("echo exit=$?\n");
    EXPECT_EQ(t.wait_for_number("exit="), 0) << t.output();
    EXPECT_TRUE(t.as_it_was());
}

// Every signal that ends the program leaves the terminal as it was: the stop signals through
// the end of the run, a second one at once, the others from their own handler.
TEST_F(Listening, EveryWayOutRestoresTheTerminal) {
    const fs::path module = write("song.mod", long_song());
    const struct {
        std::vector<int> signals;
        int code;
    } cases[] = {{{SIGHUP}, 129}, {{SIGQUIT}, 131}, {{SIGUSR1}, 128 + SIGUSR1}, {{SIGALRM}, 128 + SIGALRM},
                 {{SIGTERM, SIGTERM}, 143}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signals[0]);
        Terminal t(module, dir / "played.raw");
        ASSERT_TRUE(t.wait_for("order 1/2"));
        ASSERT_TRUE(t.keys_one_at_a_time());
        for (const int s : c.signals) t.signal(s);
        EXPECT_EQ(t.wait_exit(3), c.code);
        EXPECT_TRUE(t.as_it_was());
    }
}

TEST_F(Listening, NoAudioDeviceSaysSoAndSuggestsAWav) {
    const fs::path module = write("song.mod", short_song());
    const fs::path err = dir / "err.txt";
    EXPECT_EQ(shell("SDL_AUDIODRIVER=nonesuch " + std::string(MODPLAY_BINARY) + " " + module.string() + " 2>" + err.string()), 1);
    const std::string text = read_file(err);
    EXPECT_NE(text.find("no audio device"), std::string::npos) << text;
    EXPECT_NE(text.find("--wav"), std::string::npos) << text;
}

// SDL and its many libraries cost memory: they are loaded to play aloud and only then. The dynamic
// loader's own account (LD_DEBUG) says which libraries came in.
TEST_F(Listening, SdlIsLoadedOnlyToPlayAloud) {
    const fs::path module = write("song.mod", short_song());
    const fs::path err = dir / "loads.txt";
    const std::string wav = " --wav " + (dir / "song.wav").string();
    const struct {
        std::string env, options;
        bool loads_sdl;
    } cases[] = {{"", wav, false}, {disk_audio(), "", true}, {disk_audio(), wav + " --play", true}};
    for (const auto& c : cases) {
        ASSERT_EQ(shell(c.env + "LD_DEBUG=files " + MODPLAY_BINARY + " " + module.string() + c.options + " </dev/null 2>" +
                        err.string()),
                  0)
            << c.options;
        EXPECT_EQ(read_file(err).find("libSDL2") != std::string::npos, c.loads_sdl) << c.env << c.options;
    }
}

// Without a terminal: no status line, no keys; the song plays to its end and the device gets the
// very samples the WAV file gets.
TEST_F(Listening, WithoutATerminalTheDevicePlaysWhatTheWavHolds) {
    const fs::path module = write("short.mod", short_song());
    const fs::path err = dir / "err.txt";
    ASSERT_EQ(shell(disk_audio() + MODPLAY_BINARY + " " + module.string() + " </dev/null 2>" + err.string()), 0);
    EXPECT_EQ(read_file(err).find("order"), std::string::npos) << read_file(err);
    ASSERT_EQ(shell(std::string(MODPLAY_BINARY) + " " + module.string() + " --wav " + (dir / "song.wav").string()), 0);
    const std::string wav = read_file(dir / "song.wav");
    ASSERT_GT(wav.size(), 44u);
    const std::string pcm = wav.substr(44);
    const std::string played = read_file(dir / "played.raw");
    EXPECT_NE(played.find(pcm), std::string::npos) << "the played sound holds the WAV's " << pcm.size() << " bytes";
}

// Tick counts from the channel trace: the song ends where its order list comes back to entry 0.
TEST_F(Listening, TheSongEndsWhereItsOrderListComesBack) {
    const fs::path module = write("short.mod", short_song());
    const auto ticks_of = [&](const std::string& options) {
        const fs::path csv = dir / "c.csv";
        EXPECT_EQ(shell(std::string(MODPLAY_BINARY) + " " + module.string() + " " + options + " --channels-csv " + csv.string() +
                        " --wav " + (dir / "w.wav").string()),
                  0);
        std::ifstream in(csv);
        std::string line, last;
        while (std::getline(in, line)) last = line;
        return std::stoul(last.substr(0, last.find(',')));
    };
    // Row 0 is read on tick 6; 3 entries of 64 rows at one tick a row.
    EXPECT_EQ(ticks_of(""), 6u + 3 * 64 - 1);
    EXPECT_EQ(ticks_of("--loops 2"), 6u + 6 * 64 - 1);
    // The last second and a half fades the last tick's sound out to silence.
    const std::string wav = read_file(dir / "w.wav");
    const auto sample = [&](std::size_t frame_from_end) {
        const std::size_t at = wav.size() - 4 * frame_from_end;
        return static_cast<int>(static_cast<std::int16_t>(static_cast<unsigned char>(wav[at]) | static_cast<unsigned char>(wav[at + 1]) << 8));
    };
    EXPECT_EQ(sample(1), 0);
    EXPECT_NE(sample(44100), 0);

    // One entry, whose rows 8 to 11 a pattern loop plays three times: the loop's jumps back are
    // no new pass, the list's return to its only entry is.
    write("short.mod", test::ModuleBuilder(4, 1, 1)
                           .sample(0, {.data_start = 0, .bytes = std::vector<std::uint8_t>(64, 0x60)})
                           .cell(0, 0, 0, {.note = 25, .instrument = 1, .fx2_command = 0x0F, .fx2_param = 0x01})
                           .cell(0, 8, 0, {.fx2_command = 0x0E, .fx2_param = 0x60})
                           .cell(0, 11, 0, {.fx2_command = 0x0E, .fx2_param = 0x62})
                           .build());
    EXPECT_EQ(ticks_of(""), 6u + 64 + 2 * 4 - 1);
    EXPECT_EQ(ticks_of("--loops 3"), 6u + 3 * (64 + 2 * 4) - 1);
}

// Thirteen loops of a song at the slowest speed and tempo last 33 minutes: all of them play. A
// song whose rows are held so long that it does not come back within 30 minutes is cut there,
// and the summary says so.
TEST_F(Listening, LoopsPlayAsAskedAndOnlyASongThatDoesNotComeBackIsCut) {
    const auto slow = [](bool held) {
        test::ModuleBuilder b(4, 1, 1);
        b.sample(0, {.data_start = 0, .bytes = std::vector<std::uint8_t>(64, 0x60)})
            .cell(0, 0, 0, {.note = 25, .instrument = 1, .fx1_command = 0x0F, .fx1_param = 0x20, .fx2_command = 0x0F, .fx2_param = 0x1F});
        if (held)
            for (unsigned row = 1; row < 64; ++row) b.cell(0, row, 0, {.fx2_command = 0x0E, .fx2_param = 0xEF});
        return b.build();
    };
    const auto run = [&](const std::vector<std::uint8_t>& song, const std::string& options, std::string& messages) {
        const fs::path module = write("slow.mod", song), csv = dir / "c.csv", err = dir / "err.txt";
        EXPECT_EQ(shell(std::string(MODPLAY_BINARY) + " " + module.string() + " " + options + " --channels-csv " + csv.string() +
                        " 2>" + err.string()),
                  0);
        messages = read_file(err);
        std::ifstream in(csv);
        std::string line, last;
        while (std::getline(in, line)) last = line;
        return std::stoul(last.substr(0, last.find(',')));
    };
    std::string messages;
    // Row 0 is read on tick 6, each row after it 31 ticks later.
    EXPECT_EQ(run(slow(false), "--loops 13", messages), 6u + 13 * 64 * 31 - 1);
    EXPECT_EQ(messages, "");
    const unsigned long held_ticks = run(slow(true), "", messages);
    EXPECT_LT(held_ticks, 6u + 31 + 63 * 16 * 31) << "the first loop ends before it is complete";
    EXPECT_NE(messages.find("slow.mod: ended after 30 minutes: the song never came back to an entry it played"), std::string::npos)
        << messages;
}

}  // namespace
