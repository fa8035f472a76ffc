// The whole intro headless, every key answered at once, with and without writing its sound.
#include <cstdio>
#include <filesystem>

#include "hosts/capture/capture.h"
#include "report.h"

// Runs the intro twice in a scratch directory under the system's temporary path, which it makes
// the current one, first without and then with a WAV. The stopwatch spans only capture::run, and
// each run's machine ticks are turned into seconds before the report. A failed run returns 1 at
// once and leaves the directory behind.
int main() {
    const auto dir = std::filesystem::temp_directory_path() / "bench_intro";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    for (const bool with_wav : {false, true}) {
        capture::Options options;
        options.echo_console = false;
        options.auto_delay = 0;
        if (with_wav) options.wav_path = (dir / "intro.wav").string();
        bench::Stopwatch watch;
        const capture::Result result = capture::run(options);
        const double wall = watch.seconds();
        if (!result.ok || result.return_code != 0) {
            std::fprintf(stderr, "bench_intro: the run failed: %s\n", result.error.c_str());
            return 1;
        }
        bench::report(with_wav ? "whole intro, WAV written" : "whole intro", static_cast<double>(result.machine_ticks) / machine::PIT_HZ, wall);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
