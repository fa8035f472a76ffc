// modplay [options] FILE...: plays module files aloud or into files (modplay --help).
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "hosts/classic_module/module_file.h"
#include "hosts/common/command_line.h"
#include "hosts/common/standard_streams.h"
#include "hosts/common/stop_signal.h"
#include "hosts/common/version.h"
#include "hosts/modplay/audio_device.h"
#include "hosts/modplay/modplay.h"
#include "hosts/modplay/song_run.h"
#include "hosts/modplay/terminal.h"
#include "machine/machine.h"

int main(int argc, char** argv) {
    hosts::start_program("modplay");
    modplay::Options options;
    bool help = false, version = false;
    std::string error;
    if (!modplay::parse_options(std::vector<std::string>(argv + 1, argv + argc), options, help, version, error)) {
        return hosts::usage_error("modplay", error);
    }
    if (help) {
        std::fputs(modplay::USAGE, stdout);
        return modplay::EXIT_OK;
    }
    if (version) {
        std::printf("modplay %s\n", hosts::VERSION);
        return modplay::EXIT_OK;
    }
    if (const std::string collision = modplay::colliding_output(options); !collision.empty())
        return hosts::usage_error("modplay", collision);
    if (const std::string too_long = modplay::wav_too_long(options); !too_long.empty()) {
        std::fprintf(stderr, "modplay: %s\n", too_long.c_str());
        return modplay::EXIT_REFUSED;
    }
    hosts::install_stop_signals();
    options.progress = !options.aloud() && isatty(STDERR_FILENO);
    // Only the status line shows the channels' levels.
    machine::card_keep_voice_peaks(options.aloud() && !options.quiet);

    modplay::AudioDevice device;
    modplay::Terminal terminal;
    double volume = 1.0;  // the listener's volume carries from file to file
    int exit_code = modplay::EXIT_OK;
    const auto worst = [&](int code) { exit_code = std::max(exit_code, code); };
    std::set<std::string> told;  // the files whose conversion notes have been shown
    std::vector<bool> unloadable(options.files.size());
    // The file before `i` that can be played: p goes back to it (to the first file from there).
    const auto back_from = [&](std::size_t i) {
        while (i > 0 && unloadable[--i]) {
        }
        return unloadable[i] ? std::size_t{0} : i;
    };
    for (std::size_t i = 0; i < options.files.size() && !hosts::stop_requested(); ++i) {
        const std::string& path = options.files[i];
        module_file::Loaded loaded = module_file::load(path);
        if (loaded.exit_code != module_file::LOADED) {
            if (hosts::stop_requested()) break;  // a wait for a FIFO's writer, ended by the signal
            terminal.message("modplay: " + loaded.error);
            worst(loaded.exit_code);
            unloadable[i] = true;
            continue;
        }
        if (!told.insert(path).second) {
            // Its notes were shown when it first came.
        } else if (options.verbose) {
            for (const classic_module::Note& note : loaded.notes)
                terminal.message("modplay: " + path + ": " + classic_module::describe(note));
        } else {
            for (const classic_module::NoteGroup& group : classic_module::group_notes(loaded.notes))
                terminal.message("modplay: " + path + ": " + classic_module::describe(group));
        }
        if (options.info) {
            std::printf("%s%s\n", options.files.size() > 1 ? (path + ":\n").c_str() : "",
                        modplay::describe_module(loaded.image, loaded.format, loaded.classic ? &loaded.names : nullptr).c_str());
            continue;
        }
        modplay::Result result;
        if (options.aloud()) {
            if (!device.is_open()) {
                if (!device.open(error)) {
                    std::fprintf(stderr,
                                 "modplay: no audio device to play on (%s)\n"
                                 "(modplay FILE --wav OUT.wav renders to a file instead)\n",
                                 error.c_str());
                    return modplay::EXIT_FAILED;
                }
                terminal.open(!options.quiet);
            }
            // A classic module's title beside the file's name: often the song's name or its credits.
            modplay::Listening listening{device, terminal,
                                         modplay::shown_name(std::filesystem::path(path).filename().string(),
                                                             loaded.classic ? loaded.names.title : "")};
            listening.file = static_cast<unsigned>(i + 1);
            listening.files = static_cast<unsigned>(options.files.size());
            listening.volume = volume;
            result = modplay::play(loaded.image, options, &listening);
            volume = listening.volume;
        } else {
            result = modplay::play(loaded.image, options);
        }
        if (result.cut_short)
            terminal.message("modplay: " + path + ": ended after " +
                             std::to_string(static_cast<int>(modplay::LONGEST_SONG_SECONDS / 60)) +
                             " minutes: the song never came back to an entry it played");
        if (result.exit_code != modplay::EXIT_OK) {
            terminal.message("modplay: " + result.error);
            worst(result.exit_code);
        }
        // A reader of a pipe that went away needs no word, as with any writer to a pipe.
        if (hosts::stop_requested() && options.renders() && hosts::stop_signal() != SIGPIPE) {
            std::string kept;
            for (const auto& k : result.kept) kept += (kept.empty() ? "" : ", ") + k;
            terminal.message(std::string("modplay: stopped by ") + hosts::stop_signal_name() +
                             " after tick " + std::to_string(result.ticks) + "; kept: " + (kept.empty() ? "nothing" : kept));
        }
        if (result.quit) break;
        if (result.previous) i = back_from(i) - 1;  // the loop's step comes next
    }
    terminal.restore();
    device.close();
    if (hosts::stop_requested() && exit_code != modplay::EXIT_FAILED) return hosts::stop_exit_code();
    return exit_code;
}
