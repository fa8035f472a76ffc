// The windowed host on a virtual display: it opens and stops on a signal; it keeps real time
// whatever the renderer and vsync, and its sound has no holes the headless run lacks; a window too
// large for the screen is made to fit; its own keys (full screen with and without a window
// manager, screenshot, pause) work; it keeps the last screen at the end; its command line.
// Without a display it says so and fails before the intro starts. The scripts wait for what they
// need (the window's size or title as the X server has it, a line of output) with a deadline.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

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

// What every script may use. `wait_until CMD...` runs CMD until it succeeds, for at most a
// generous 60 s (a loaded machine is slow, never that slow), and fails if it never does.
// `size` is the window's inside as the X server has it; `title` its name.
constexpr const char* SCRIPT_PRELUDE = R"sh(
wait_until() {
  deadline=$(($(date +%s) + 60))
  until "$@"; do
    [ "$(date +%s)" -ge $deadline ] && { echo "gave up waiting for: $*"; return 1; }
    sleep 0.05
  done
}
size() { xwininfo -id $win | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
size_is() { [ "$(size)" = "$1" ]; }
title() { xdotool getwindowname $win; }
title_has() { title | grep -q -F "$1"; }
said() { grep -q -F "$2" "$1" 2>/dev/null; }
)sh";

// A shell script run on a display of its own, in a fresh folder. The display's own libraries keep
// allocations to the end, which a leak checker would report as ours.
Outcome on_display(const fs::path& folder, const std::string& script, bool window_manager = false) {
    fs::create_directories(folder);
    std::ofstream(folder / "script.sh") << SCRIPT_PRELUDE << script;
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

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Once the program has printed its start-up line, a stop signal ends the window with 128 + the
// signal, as the other programs end. A sound device that cannot be opened (ALSA's library would
// say so in lines of its own) gives the window's one line, and every line of the window's own
// starts a line, never after the program's text.
TEST(Window, OpensOnADisplayAndStopsOnASignal) {
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    const struct {
        const char* signal;
        int exit_code;
    } cases[] = {{"TERM", 143}, {"INT", 130}, {"HUP", 129}};
    for (const auto& c : cases) {
        const fs::path folder = scratch(std::string("signal_") + c.signal);
        const Outcome outcome = on_display(folder, std::string(R"sh(
SDL_AUDIODRIVER=alsa AUDIODEV=no_such_device_here $INTRO --stats >said.txt 2>&1 & pid=$!
wait_until said said.txt "INITIALIZING GUS SOUND SYSTEM....."
kill -)sh") + c.signal + R"sh( $pid; wait $pid; echo "exit $?"
)sh");
        EXPECT_NE(outcome.output.find("exit " + std::to_string(c.exit_code)), std::string::npos) << c.signal << outcome.output;
        const std::string said = file_text(folder / "said.txt");
        EXPECT_EQ(said.find("ALSA"), said.find("(ALSA: ") + 1) << said;  // only in the window's own line
        const auto no_sound = said.find("intro: no sound device (");
        EXPECT_TRUE(no_sound == 0 || (no_sound != std::string::npos && said[no_sound - 1] == '\n')) << said;
        EXPECT_NE(said.find("INITIALIZING GUS SOUND SYSTEM.....\nintro: "), std::string::npos) << said;  // the stats
        fs::remove_all(folder);
    }
}

TEST(Window, WithoutADisplayItFailsWithAMessage) {
    const Outcome outcome = run_shell("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " INTRO_BINARY " 2>&1");
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(outcome.output.find("intro: no display found"), std::string::npos);
    EXPECT_EQ(outcome.output.find("INITIALIZING"), std::string::npos);  // nothing ran
}

// ---- Real time, whatever draws the picture.

// Whether the runs' times are held to the wall clock. With the sanitizers each step of the
// window costs several times its time, and on a machine of two processors the clock the window
// keeps to, SDL's dummy sound device (a thread that sleeps a buffer's time and takes it), wakes
// late enough to run 2 % off by itself; the error grows with the span measured (0.1 % in the
// normal build). There these tests run every renderer's path for the sanitizers' checks; the
// times are measured in the normal build.
constexpr bool MEASURES_TIME = INTRO_MEASURES_TIME;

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
    if (MEASURES_TIME) EXPECT_LT(std::fabs(heard - stats.wall) / stats.wall, 0.02) << outcome.output;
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
    if (MEASURES_TIME)
        EXPECT_LT(std::fabs(stats.machine - stats.queued - stats.wall) / stats.wall, 0.02) << outcome.output;
}

// ---- Sound without holes.

// Stereo frames of 16-bit sound, each as one 32-bit word: 0 is silence on both sides.
std::vector<std::uint32_t> sound_frames(const std::string& bytes, std::size_t from) {
    std::vector<std::uint32_t> frames(bytes.size() > from ? (bytes.size() - from) / 4 : 0);
    if (!frames.empty()) std::memcpy(frames.data(), bytes.data() + from, frames.size() * 4);
    return frames;
}

std::size_t first_sound(const std::vector<std::uint32_t>& frames) {
    std::size_t i = 0;
    while (i < frames.size() && frames[i] == 0) ++i;
    return i;
}

struct Hole {
    std::size_t start, length;  // in frames of the recording
};

// Runs of 64 or more silent frames in `recorded`, between its first and its last sound, that are
// not silent in `reference` at the same time (the first sounds of the two lined up).
std::vector<Hole> holes_not_in(const std::vector<std::uint32_t>& recorded, const std::vector<std::uint32_t>& reference) {
    std::vector<Hole> holes;
    const std::size_t start = first_sound(recorded), reference_start = first_sound(reference);
    std::size_t end = recorded.size();
    while (end > start && recorded[end - 1] == 0) --end;
    for (std::size_t i = start; i < end;) {
        if (recorded[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < end && recorded[j] == 0) ++j;
        if (j - i >= 64) {
            bool silent_there = true;
            for (std::size_t k = i; k < j && silent_there; ++k) {
                const std::size_t at = k - start + reference_start;
                silent_there = at < reference.size() && reference[at] == 0;
            }
            if (!silent_there) holes.push_back({i - start, j - i});
        }
        i = j;
    }
    return holes;
}

TEST(WindowSound, HolesAreFoundAndPlacedInARecording) {
    // The reference: music from frame 3 on; silent from 200 to 299.
    std::vector<std::uint32_t> reference(1000, 7);
    reference[0] = reference[1] = reference[2] = 0;
    for (int i = 200; i < 300; ++i) reference[i] = 0;
    // The recording starts 10 frames later, has the same silence, one of 64 frames and one of 63.
    std::vector<std::uint32_t> recorded(13, 0);
    recorded.insert(recorded.end(), reference.begin() + 3, reference.end());
    for (int i = 500; i < 564; ++i) recorded[i] = 0;
    for (int i = 700; i < 763; ++i) recorded[i] = 0;
    const std::vector<Hole> holes = holes_not_in(recorded, reference);
    ASSERT_EQ(holes.size(), 1u);
    EXPECT_EQ(holes[0].start, 500u - 13u);
    EXPECT_EQ(holes[0].length, 64u);
}

// SDL's disk device takes the sound a device buffer at a time at the wall clock's pace, as a sound
// card does, and writes what it took into a file. A minute of the window (the title's stills, the
// logo's fades, the splash screen, pages turned by a key every 2 s through their wipes) sounds as
// the headless run does: no silence that run lacks, and the machine kept to the device's time.
TEST(WindowSound, ADeviceHearsNoHolesTheHeadlessRunLacks) {
    if (!have("Xvfb") || !have("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    const fs::path folder = scratch("holes");
    const Outcome outcome = on_display(folder, R"sh(
)sh" INTRO_CAPTURE_BINARY R"sh( --quiet --keys auto --wav headless.wav
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=heard.raw $INTRO --stats >intro.txt 2>&1 & pid=$!
win=$(timeout 60 xdotool search --sync --name PIXELPUSZTA | head -1)
xdotool windowfocus --sync $win
# The first page is up after 21 s.
sleep 21
for key in $(seq 19); do xdotool key space; sleep 2; done
kill -TERM $pid; wait $pid; echo "exit $?"
)sh");
    EXPECT_NE(outcome.output.find("exit 143"), std::string::npos) << outcome.output;
    const std::string said = file_text(folder / "intro.txt");
    const Stats stats = read_stats(said);
    ASSERT_TRUE(stats.found) << said;
    const std::string wav = file_text(folder / "headless.wav");
    const std::vector<std::uint32_t> reference = sound_frames(wav, wav.find("data") + 8);
    const std::vector<std::uint32_t> recorded = sound_frames(file_text(folder / "heard.raw"), 0);
    ASSERT_GT(recorded.size(), 55u * 44100u);
    const std::vector<Hole> holes = holes_not_in(recorded, reference);
    std::size_t silent = 0;
    std::string where;
    for (const Hole& hole : holes) {
        silent += hole.length;
        if (where.size() < 200) where += " " + std::to_string(hole.length) + " at " + std::to_string(hole.start / 44100.0) + " s;";
    }
    EXPECT_TRUE(holes.empty()) << holes.size() << " holes, " << silent << " frames in all:" << where;
    // The device's time since the machine's first sample against the machine's time heard.
    const double device = static_cast<double>(recorded.size() - first_sound(recorded) + first_sound(reference)) / 44100;
    EXPECT_NEAR(stats.machine - stats.queued + stats.skipped, device, 0.1) << said;
    fs::remove_all(folder);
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

class WindowKeys : public testing::TestWithParam<bool> {};

// Paused on the title, the window goes full screen and back; in full screen it covers the screen,
// and back in the window it shows exactly the picture it showed before. Two screenshots land in
// the folder, each told on a line of its own; the machine stands still while paused.
TEST_P(WindowKeys, FullScreenAndBackScreenshotAndPause) {
    const bool window_manager = GetParam();
    if (!have("Xvfb") || !have("xdotool") || !have("xwd") || !have("xwininfo"))
        GTEST_SKIP() << "needs Xvfb, xdotool, xwd and xwininfo";
    if (window_manager && !have("openbox")) GTEST_SKIP() << "openbox is not installed";
    const fs::path folder = scratch(window_manager ? "keys_wm" : "keys_bare");
    const Outcome outcome = on_display(folder, R"sh(
$INTRO --window 640x480 --stats >intro.txt 2>&1 & pid=$!
win=$(timeout 60 xdotool search --sync --name PIXELPUSZTA | head -1)
wait_until said intro.txt "INITIALIZING GUS SOUND SYSTEM"
xdotool windowfocus --sync $win
xdotool key alt+p
wait_until title_has "(paused"
paused_at=$(date +%s.%N)
wait_until size_is 640x480
echo "window $(size)" > sizes.txt
# The picture as it stands once two looks at it agree.
xwd -id $win -silent > before.xwd
until xwd -id $win -silent > look.xwd && cmp -s before.xwd look.xwd; do mv look.xwd before.xwd; done
xdotool key alt+Return
wait_until size_is 1024x768
echo "full $(size)" >> sizes.txt
xdotool key alt+Return
wait_until size_is 640x480
echo "back $(size)" >> sizes.txt
same_picture() { xwd -id $win -silent > after.xwd && cmp -s before.xwd after.xwd; }
wait_until same_picture
xdotool key F12
wait_until said intro.txt "saved as intro-0001.png"
xdotool key ctrl+F5
wait_until said intro.txt "saved as intro-0002.png"
# Paused for 3 s at least, then on again.
sleep "$(echo "$paused_at" | awk -v now="$(date +%s.%N)" '{ left = $1 + 3 - now; print (left > 0 ? left : 0) }')"
xdotool key Pause
plain_title() { [ "$(title)" = "PIXELPUSZTA 1995" ]; }
wait_until plain_title
kill -TERM $pid; wait $pid; echo "exit $?"
)sh",
                                       window_manager);
    EXPECT_NE(outcome.output.find("exit 143"), std::string::npos) << outcome.output;
    EXPECT_EQ(file_text(folder / "sizes.txt"), "window 640x480\nfull 1024x768\nback 640x480\n") << outcome.output;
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
        EXPECT_NE(said.find(std::string("\nintro: screenshot saved as ") + name + " (640 x 480)\n"), std::string::npos)
            << said;
    }
    const Stats stats = read_stats(said);
    ASSERT_TRUE(stats.found) << said;
    EXPECT_GT(stats.paused, 3.0);
    EXPECT_LT(std::fabs(stats.machine - stats.queued - (stats.wall - stats.paused)), 0.3) << said;
    fs::remove_all(folder);
}

TEST_P(WindowKeys, StartsInFullScreenAndLeavesItForTheWindowAsked) {
    const bool window_manager = GetParam();
    if (!have("Xvfb") || !have("xdotool") || !have("xwininfo")) GTEST_SKIP() << "needs Xvfb, xdotool and xwininfo";
    if (window_manager && !have("openbox")) GTEST_SKIP() << "openbox is not installed";
    const fs::path folder = scratch(window_manager ? "start_full_wm" : "start_full_bare");
    const Outcome outcome = on_display(folder, R"sh(
$INTRO --fullscreen --scale 2 >/dev/null 2>&1 & pid=$!
win=$(timeout 60 xdotool search --sync --name PIXELPUSZTA | head -1)
wait_until size_is 1024x768
echo "start $(size)" > sizes.txt
xdotool windowfocus --sync $win
xdotool key alt+Return
wait_until size_is 640x480
echo "then $(size)" >> sizes.txt
kill -TERM $pid; wait $pid; echo "exit $?"
)sh",
                                       window_manager);
    EXPECT_NE(outcome.output.find("exit 143"), std::string::npos) << outcome.output;
    EXPECT_EQ(file_text(folder / "sizes.txt"), "start 1024x768\nthen 640x480\n") << outcome.output;
    fs::remove_all(folder);
}

// A window larger than the screen's free area, title bar and frame included, becomes the largest
// 4:3 window that fits, on the screen; the terminal says so once.
TEST_P(WindowKeys, AWindowTooLargeForTheScreenIsMadeToFit) {
    const bool window_manager = GetParam();
    if (!have("Xvfb") || !have("xdotool") || !have("xwininfo") || !have("xprop"))
        GTEST_SKIP() << "needs Xvfb, xdotool, xwininfo and xprop";
    if (window_manager && !have("openbox")) GTEST_SKIP() << "openbox is not installed";
    for (const char* asked : {"--scale 4", "--window 1280x960"}) {
        const fs::path folder = scratch(window_manager ? "fit_wm" : "fit_bare");
        const Outcome outcome = on_display(folder, std::string("$INTRO ") + asked + R"sh( >intro.txt 2>&1 & pid=$!
win=$(timeout 60 xdotool search --sync --name PIXELPUSZTA | head -1)
wait_until said intro.txt "INITIALIZING GUS SOUND SYSTEM"
# Where the window is and how large, then the frame the window manager put around it (left,
# right, top, bottom), once it has said.
geometry() {
  xwininfo -id $win | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2}
    /Height:/ {h=$2} END {print x, y, w, h}'
  xprop -id $win _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ' ' | tr , ' '
}
on_screen() {
  geometry > geometry.txt
  awk 'NR == 1 {x=$1; y=$2; w=$3; h=$4} NR == 2 {l=$1; r=$2; t=$3; b=$4}
    END {exit !(w * 3 == h * 4 && x - l >= 0 && y - t >= 0 && x + w + r <= 1024 && y + h + b <= 768)}' geometry.txt
}
)sh" + (window_manager ? "framed() { [ \"$(geometry | wc -l)\" = 2 ] && [ -n \"$(geometry | tail -1)\" ]; }\nwait_until framed\n" : "") +
                                                               R"sh(
wait_until on_screen
kill -TERM $pid; wait $pid
)sh",
                                           window_manager);
        std::ifstream geometry(folder / "geometry.txt");
        int x = -1, y = -1, width = 0, height = 0, left = 0, right = 0, top = 0, bottom = 0;
        geometry >> x >> y >> width >> height;
        if (window_manager) geometry >> left >> right >> top >> bottom;
        SCOPED_TRACE(std::string(asked) + ": " + file_text(folder / "geometry.txt") + outcome.output);
        EXPECT_EQ(width * 3, height * 4);
        EXPECT_GE(width, 640);
        EXPECT_GE(x - left, 0);
        EXPECT_GE(y - top, 0);
        EXPECT_LE(x + width + right, 1024);
        EXPECT_LE(y + height + bottom, 768);
        if (window_manager) {
            EXPECT_GT(top, 0);  // openbox's title bar, which must be on the screen
        }
        const std::string said = file_text(folder / "intro.txt");
        const std::string told = "intro: a 1280 x 960 window does not fit the screen";
        EXPECT_NE(said.find(told), std::string::npos) << said;
        EXPECT_EQ(said.find(told), said.rfind(told)) << said;
        fs::remove_all(folder);
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManager, WindowKeys, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "openbox" : "none"; });

// ---- The end.

// Distinct pixel values in an xwd picture of a window.
std::size_t xwd_colours(const std::string& xwd) {
    auto field = [&](std::size_t at) {
        return xwd.size() < at + 4 ? 0u
                                   : static_cast<unsigned>(static_cast<unsigned char>(xwd[at])) << 24 |
                                         static_cast<unsigned char>(xwd[at + 1]) << 16 |
                                         static_cast<unsigned char>(xwd[at + 2]) << 8 | static_cast<unsigned char>(xwd[at + 3]);
    };
    std::set<std::uint32_t> colours;
    for (std::size_t at = field(0) + std::size_t{field(76)} * 12; at + 4 <= xwd.size(); at += 4) {
        std::uint32_t value;
        std::memcpy(&value, xwd.data() + at, 4);
        colours.insert(value);
    }
    return colours.size();
}

// Esc ends the pages at the first (the BIOS keeps the key until the program asks). When the
// program has ended, one window keeps its last screen, the credits, with a title that says how to
// close it, until a click; the other, with --exit-at-end, closes by itself. Both exit with the
// program's return code.
TEST(WindowEnd, TheLastScreenStaysUntilAClickUnlessExitAtEnd) {
    if (!have("Xvfb") || !have("xdotool") || !have("xwd")) GTEST_SKIP() << "needs Xvfb, xdotool and xwd";
    const fs::path folder = scratch("end");
    const Outcome outcome = on_display(folder, R"sh(
$INTRO >kept.txt 2>&1 & kept=$!
$INTRO --exit-at-end >closed.txt 2>&1 & closed=$!
for pid in $kept $closed; do
  win=$(timeout 60 xdotool search --sync --all --pid $pid --name PIXELPUSZTA | head -1)
  echo $win > window.$pid
  xdotool windowfocus --sync $win key Escape
done
gone() { ! kill -0 $closed 2>/dev/null; }
wait_until gone || kill $closed
wait $closed; echo "closed, exit $?"
win=$(cat window.$kept)
wait_until title_has "(ended" && kill -0 $kept && echo "kept: $(title)"
xwd -id $win -silent > end.xwd
xdotool windowfocus --sync $win mousemove --sync --window $win 50 50 click 1
gone() { ! kill -0 $kept 2>/dev/null; }
wait_until gone || kill $kept
wait $kept; echo "kept, exit $?"
)sh");
    EXPECT_NE(outcome.output.find("closed, exit 0"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("kept: PIXELPUSZTA 1995 (ended: a key or a click closes the window)"), std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("kept, exit 0"), std::string::npos) << outcome.output << file_text(folder / "kept.txt");
    EXPECT_GT(xwd_colours(file_text(folder / "end.xwd")), 1u) << "the last screen is blank";
    fs::remove_all(folder);
}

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
