// intro-capture: the intro headless and unpaced, into WAV, PNG, video and trace files.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/capture/capture.h"
#include "hosts/capture/options.h"
#include "hosts/common/command_line.h"
#include "hosts/common/output_file.h"
#include "hosts/common/standard_streams.h"
#include "hosts/common/stop_signal.h"
#include "hosts/common/version.h"

// Turns the command line into options, runs one capture and maps the outcome to an exit code. The
// order of the refusals matters: a bad option or two outputs on one file returns before
// capture::run is called, so no output has been written by then. Afterwards a file error is looked
// at first, then a stop signal, and last the return code of the DOS program is passed on. Messages
// about the run go to standard error, since standard output may be carrying the DOS text or a WAV.
int main(int argc, char** argv) {
    hosts::start_program("intro-capture");
    for (int i = 1; i < argc; ++i) {
        // Looked for ahead of the parser, so it answers even beside an option that would be
        // refused.
        if (std::string(argv[i]) == "--version") {
            std::printf("intro-capture %s\n", hosts::VERSION);
            return 0;
        }
    }
    capture::Options options;
    // Set before parsing, so that --quiet can still clear it.
    options.progress = true;
    bool help = false;
    std::string error;
    if (!capture::parse_options(std::vector<std::string>(argv + 1, argv + argc), options, help, error)) {
        return hosts::usage_error("intro-capture", error);
    }
    if (help) {
        std::fputs(capture::USAGE, stdout);
        return 0;
    }
    // Standard output counts as an output while the DOS text is echoed, so --wav /dev/stdout is
    // refused unless --quiet is given as well.
    const std::string collision =
        hosts::same_output_twice({{"--wav", options.wav_path},
                                  {"--png", options.png_dir},
                                  {"--video", options.video_path},
                                  {"--screen-text", options.screen_text_path},
                                  {"--trace-frames", options.trace_frames_path},
                                  {"--trace-keys", options.trace_keys_path},
                                  {"", options.echo_console ? "/dev/stdout" : "",
                                   "the copy of the DOS text on standard output (--quiet leaves it out)"}});
    if (!collision.empty()) return hosts::usage_error("intro-capture", collision);
    hosts::install_stop_signals();
    const auto started = std::chrono::steady_clock::now();
    const capture::Result result = capture::run(options);
    for (const auto& warning : result.warnings) std::fprintf(stderr, "intro-capture: warning: %s\n", warning.c_str());
    if (!result.ok) {
        std::fprintf(stderr, "intro-capture: %s\n", result.error.c_str());
        return 1;
    }
    if (result.stopped_by != 0 || hosts::stop_requested()) {
        // A signal that came while the files were being finished still ends the run as asked. A
        // reader that went away needs no word, as with any writer to a pipe.
        if (hosts::stop_signal() == SIGPIPE) return hosts::stop_exit_code();
        std::string kept;
        for (const auto& k : result.kept) kept += (kept.empty() ? "" : ", ") + k;
        // With 85 frames counted the message says frame 84; a count of 0 is kept at 0, as the
        // unsigned subtraction would wrap.
        std::fprintf(stderr, "intro-capture: stopped by %s at frame %llu; kept: %s\n", hosts::stop_signal_name(),
                     static_cast<unsigned long long>(result.frames == 0 ? 0 : result.frames - 1),  // the frame begun
                     kept.empty() ? "nothing" : kept.c_str());
        return hosts::stop_exit_code();
    }
    if (options.progress) {
        const double seconds = static_cast<double>(result.machine_ticks) / machine::PIT_HZ;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "intro-capture: %llu frames, %.1f s of machine time in %.1f s, return code %d\n",
                     static_cast<unsigned long long>(result.frames), seconds, wall, result.return_code);
    }
    return result.return_code;
}
