// The windowed host on a virtual display: it opens and closes at once; it keeps real time whatever
// the renderer and vsync; its own keys (full screen with and without a window manager, screenshot,
// pause) work; its command line. Without a display it says so and fails before the intro starts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exit_code;
    std::string output;
};

Outcome run_shell(const std::string& command) {
    Outcome outcome{-1, {}};
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) outcome.output += buffer;
    const int status = pclose(pipe);
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

// A shell script run on a display of its own, in a fresh folder. The display's own libraries keep
// allocations to the end, which a leak checker would report as ours.
Outcome on_display(const fs::path& folder, const std::string& script, bool window_manager = false) {
    fs::create_directories(folder);
    std::ofstream(folder / "script.sh") << script;
    return run_shell("cd '" + folder.string() + "' && ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy INTRO='" INTRO_BINARY
                     "' '" INTRO_SOURCE_DIR "/tests/window/in_virtual_display.sh' " +
                     (window_manager ? "--wm " : "") + "sh script.sh 2>&1");
}

fs::path scratch(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("window_test_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(folder);
    return folder;
}

// The line --stats prints at the end.
struct Stats {
    bool found = false;
    unsigned long long frames = 0, presents = 0;
    double machine = 0, queued = 0, skipped = 0, wall = 0, paused = 0, first_ms = 0;
    std::string renderer, vsync;
};

Stats read_stats(const std::string& output) {
    Stats s;
    const auto at = output.find("intro: ");
    for (auto pos = at; pos != std::string::npos; pos = output.find("intro: ", pos + 1)) {
        char renderer[64] = {}, vsync[8] = {};
        if (std::sscanf(output.c_str() + pos,
                        "intro: %llu frames, %lf s of machine time (%lf s of it still queued as sound, %lf s skipped "
                        "where the sound ran dry) in %lf s of wall time (%lf s paused), %llu presented, the first after "
                        "%lf ms; renderer %63[^,], vsync %7s",
                        &s.frames, &s.machine, &s.queued, &s.skipped, &s.wall, &s.paused, &s.presents, &s.first_ms,
                        renderer, vsync) == 10) {
            s.found = true;
            s.renderer = renderer;
            s.vsync = vsync;
        }
    }
    return s;
}

TEST(Window, OpensOnADisplayAndClosesAtOnce) {
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    // SIGTERM reaches SDL as a request to close the window.
    const Outcome outcome = on_display(scratch("close"), "$INTRO 2>/dev/null & pid=$!; sleep 3; kill -TERM $pid; wait $pid\n");
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_NE(outcome.output.find("INITIALIZING GUS SOUND SYSTEM....."), std::string::npos);
}

TEST(Window, WithoutADisplayItFailsWithAMessage) {
    const Outcome outcome = run_shell("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " INTRO_BINARY " 2>&1");
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(outcome.output.find("intro: no display found"), std::string::npos);
    EXPECT_EQ(outcome.output.find("INITIALIZING"), std::string::npos);  // nothing ran
}

// ---- Real time, whatever draws the picture.

struct Pacing {
    const char* name;
    const char* environment;
    const char* options;
    const char* renderer;  // the renderer the run must have used
    const char* vsync;
};

void PrintTo(const Pacing& pacing, std::ostream* out) { *out << pacing.name; }

// How many of the run's first `frames` frames differ from the one before (the first counts), from
// intro-capture's frame trace of the same, deterministic run.
unsigned long long changed_frames(unsigned long long frames) {
    const fs::path folder = scratch("trace");
    fs::create_directories(folder);
    run_shell("cd '" + folder.string() + "' && " INTRO_CAPTURE_BINARY " --quiet --keys auto --trace-frames t.csv");
    std::ifstream in(folder / "t.csv");
    std::string line, previous;
    std::getline(in, line);
    unsigned long long changed = 0;
    for (unsigned long long n = 0; n < frames && std::getline(in, line); ++n) {
        const std::string picture = line.substr(line.find(',', line.find(',', line.find(',') + 1) + 1));
        if (picture != previous) ++changed;
        previous = picture;
    }
    fs::remove_all(folder);
    return changed;
}

class WindowTime : public testing::TestWithParam<Pacing> {};

TEST_P(WindowTime, MachineTimeKeepsToWallTime) {
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    const Pacing& p = GetParam();
    const Outcome outcome = on_display(scratch(p.name), std::string(p.environment) + " $INTRO --stats " + p.options +
                                                            " >/dev/null & pid=$!; sleep 8; kill -TERM $pid; wait $pid\n");
    const Stats stats = read_stats(outcome.output);
    ASSERT_TRUE(stats.found) << outcome.output;
    EXPECT_EQ(stats.renderer, p.renderer);
    EXPECT_EQ(stats.vsync, p.vsync);
    // The sound still queued has been made but not yet heard.
    const double heard = stats.machine - stats.queued;
    EXPECT_GT(stats.wall, 7.0);
    EXPECT_LT(std::fabs(heard - stats.wall) / stats.wall, 0.02) << outcome.output;
    // Frames went on screen, but only those that changed (the first, black picture aside).
    EXPECT_GT(stats.presents, 5u);
    EXPECT_LE(stats.presents, changed_frames(stats.frames) + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, WindowTime,
    testing::Values(Pacing{"lightest", "", "", "software", "off"},
                    Pacing{"opengl_vsync", "SDL_RENDER_DRIVER=opengl SDL_RENDER_VSYNC=1", "", "opengl", "on"},
                    Pacing{"opengl_no_vsync", "SDL_RENDER_DRIVER=opengl SDL_RENDER_VSYNC=0", "", "opengl", "off"},
                    Pacing{"muted", "", "--mute", "software", "off"}),
    [](const testing::TestParamInfo<Pacing>& info) { return std::string(info.param.name); });

// A display that stops answering holds up the window's thread while the sound device plays on and
// runs dry. The machine skips the music it could not play, so it still keeps to real time.
TEST(WindowTime, AStalledDisplayCostsMusicNotTime) {
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    const Outcome outcome = on_display(scratch("stall"), R"sh(
$INTRO --stats >/dev/null & pid=$!
sleep 3
kill -STOP $XVFB_PID; sleep 1; kill -CONT $XVFB_PID
sleep 3
kill -TERM $pid; wait $pid
)sh");
    const Stats stats = read_stats(outcome.output);
    ASSERT_TRUE(stats.found) << outcome.output;
    EXPECT_GT(stats.skipped, 0.5) << outcome.output;
    EXPECT_LT(stats.skipped, 1.1) << outcome.output;
    EXPECT_LT(std::fabs(stats.machine - stats.queued - stats.wall) / stats.wall, 0.02) << outcome.output;
}

// ---- The window's own keys.

// Reads width and height from a PNG's header.
bool png_size(const fs::path& path, unsigned& width, unsigned& height) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    width = (header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19];
    height = (header[20] << 24) | (header[21] << 16) | (header[22] << 8) | header[23];
    return header[1] == 'P' && header[2] == 'N' && header[3] == 'G';
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class WindowKeys : public testing::TestWithParam<bool> {};

// Paused on the title, the window goes full screen and back; in full screen it covers the screen,
// and back in the window it shows exactly the picture it showed before. A screenshot lands in the
// folder; the machine stands still while paused.
TEST_P(WindowKeys, FullScreenAndBackScreenshotAndPause) {
    const bool window_manager = GetParam();
    if (!have("Xvfb") || !have("xdotool") || !have("xwd") || !have("xwininfo"))
        GTEST_SKIP() << "needs Xvfb, xdotool, xwd and xwininfo";
    if (window_manager && !have("openbox")) GTEST_SKIP() << "openbox is not installed";
    const fs::path folder = scratch(window_manager ? "keys_wm" : "keys_bare");
    const Outcome outcome = on_display(folder, R"sh(
size() { xwininfo -id $win | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
$INTRO --window 640x480 --stats >/dev/null 2>intro.txt & pid=$!
win=$(xdotool search --sync --name PIXELPUSZTA | head -1)
sleep 1.5
xdotool windowfocus --sync $win
xdotool key alt+p; sleep 0.5
echo "window $(size)" > sizes.txt
xwd -id $win -silent > before.xwd
xdotool key alt+Return; sleep 1
echo "full $(size)" >> sizes.txt
xdotool key alt+Return; sleep 1
echo "back $(size)" >> sizes.txt
xwd -id $win -silent > after.xwd
xdotool key F12; sleep 0.5
xdotool key ctrl+F5; sleep 0.5
sleep 1
xdotool key Pause; sleep 1
kill -TERM $pid; wait $pid
)sh",
                                       window_manager);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    EXPECT_EQ(file_text(folder / "sizes.txt"), "window 640x480\nfull 1024x768\nback 640x480\n");
    const std::string before = file_text(folder / "before.xwd");
    const std::string after = file_text(folder / "after.xwd");
    ASSERT_GT(before.size(), 640u * 480u);
    EXPECT_TRUE(before == after) << "the picture changed after full screen and back";

    const std::string said = file_text(folder / "intro.txt");
    for (const char* name : {"intro-0001.png", "intro-0002.png"}) {
        unsigned width = 0, height = 0;
        EXPECT_TRUE(png_size(folder / name, width, height)) << name;
        EXPECT_EQ(width, 640u);
        EXPECT_EQ(height, 480u);
        EXPECT_NE(said.find(std::string("intro: screenshot saved as ") + name), std::string::npos) << said;
    }
    const Stats stats = read_stats(said);
    ASSERT_TRUE(stats.found) << said;
    EXPECT_GT(stats.paused, 4.0);
    EXPECT_LT(std::fabs(stats.machine - stats.queued - (stats.wall - stats.paused)), 0.3) << said;
    fs::remove_all(folder);
}

TEST_P(WindowKeys, StartsInFullScreenAndLeavesItForTheWindowAsked) {
    const bool window_manager = GetParam();
    if (!have("Xvfb") || !have("xdotool") || !have("xwininfo")) GTEST_SKIP() << "needs Xvfb, xdotool and xwininfo";
    if (window_manager && !have("openbox")) GTEST_SKIP() << "openbox is not installed";
    const fs::path folder = scratch(window_manager ? "start_full_wm" : "start_full_bare");
    const Outcome outcome = on_display(folder, R"sh(
size() { xwininfo -id $win | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
$INTRO --fullscreen --scale 2 >/dev/null 2>&1 & pid=$!
win=$(xdotool search --sync --name PIXELPUSZTA | head -1)
sleep 1
echo "start $(size)" > sizes.txt
xdotool windowfocus --sync $win
xdotool key alt+Return; sleep 1
echo "then $(size)" >> sizes.txt
kill -TERM $pid; wait $pid
)sh",
                                       window_manager);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    EXPECT_EQ(file_text(folder / "sizes.txt"), "start 1024x768\nthen 640x480\n");
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, WindowKeys, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "openbox" : "none"; });

// ---- The command line.

TEST(Window, CommandLine) {
    const struct {
        const char* arguments;
        int exit_code;
        const char* says;
    } cases[] = {
        {"--version", 0, "intro "},
        {"--help", 0, "F12 or Ctrl+F5"},
        {"--window 100x100", 2, "--window: '100x100' is not a size"},
        {"--window 640", 2, "is not a size like 960x720"},
        {"--window 640x-480", 2, "is not a size"},
        {"--scale 0", 2, "--scale: '0' is not a whole number from 1 to 12"},
        {"--scale", 2, "--scale needs a value"},
        {"--frobnicate", 2, "unknown option '--frobnicate'"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = run_shell(std::string("env -u DISPLAY " INTRO_BINARY " ") + c.arguments + " 2>&1");
        EXPECT_EQ(outcome.exit_code, c.exit_code) << c.arguments;
        EXPECT_NE(outcome.output.find(c.says), std::string::npos) << c.arguments << ": " << outcome.output;
    }
    // Every program tells the same version.
    const Outcome intro = run_shell(INTRO_BINARY " --version");
    const Outcome capture = run_shell(INTRO_CAPTURE_BINARY " --version");
    ASSERT_EQ(intro.output.rfind("intro ", 0), 0u);
    EXPECT_EQ(intro.output.substr(6), capture.output.substr(std::string("intro-capture ").size()));
}

}  // namespace
