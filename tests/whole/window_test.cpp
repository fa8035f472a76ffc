// The windowed host: it opens its window on a display (a virtual one here) and ends at once when
// asked to close; without a display it says so and fails before the intro starts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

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

TEST(Window, OpensOnADisplayAndClosesAtOnce) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    // SIGTERM reaches SDL as a request to close the window. The display's own libraries keep
    // allocations to the end, which a leak checker would report as ours.
    const Outcome outcome = run_shell(
        "ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1024x768x24' sh -c '" INTRO_BINARY
        " 2>/dev/null & pid=$!; sleep 3; kill -TERM $pid; wait $pid'");
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_NE(outcome.output.find("INITIALIZING GUS SOUND SYSTEM....."), std::string::npos);
}

TEST(Window, WithoutADisplayItFailsWithAMessage) {
    const Outcome outcome = run_shell("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " INTRO_BINARY " 2>&1");
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(outcome.output.find("intro: no display found"), std::string::npos);
    EXPECT_EQ(outcome.output.find("INITIALIZING"), std::string::npos);  // nothing ran
}

}  // namespace
