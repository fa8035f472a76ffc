#include "hosts/modplay/modplay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "hosts/common/stop_signal.h"
#include "hosts/common/wav_writer.h"
#include "hosts/modplay/audio_device.h"
#include "hosts/modplay/song_run.h"
#include "hosts/modplay/terminal.h"
#include "hosts/modplay/traces.h"
#include "machine/machine.h"

namespace modplay {

namespace {

// Sound queued ahead of the speaker: enough to ride out a slow moment, little enough that keys
// answer at once.
constexpr double QUEUE_AHEAD_SECONDS = 0.12;
constexpr machine::u64 SLICE = machine::PIT_HZ / 100;
constexpr double VOLUME_STEP = 0.1, MAX_VOLUME = 2.0;

machine::u64 milliseconds_now() {
    return static_cast<machine::u64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
}

class Outputs : public AudioSink {
public:
    hosts::WavWriter wav;
    std::string wav_path;
    std::string write_error;  // "FILE: reason" of the first failed write
    Listening* listening = nullptr;

    void audio(const machine::s16* samples, std::size_t frames) override {
        if (wav.is_open() && write_error.empty() && !wav.write(samples, frames))
            write_error = wav_path + ": " + wav.error();
        if (listening) listening->device.queue(samples, frames, listening->volume);
    }
};

// The first failed write of any output ends the run at once.
const std::string& write_error(const Outputs& outputs, const Traces& traces) {
    return !outputs.write_error.empty() ? outputs.write_error : traces.write_error();
}

Length length_of(const Options& o) { return Length{o.ticks, o.seconds, o.loops}; }

std::string clock_text(double seconds) {
    char text[32];
    const long tenths = std::lround(std::max(0.0, seconds) * 10);
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

void show_status(SongRun& run, Listening& l, bool paused, const std::optional<double>& total) {
    const Position p = run.position();
    Status s;
    s.name = l.name;
    s.order_entry = p.order_entry;
    s.song_length = p.song_length;
    s.pattern = p.pattern;
    s.row = p.row;
    s.speed = p.speed;
    s.tempo = p.tempo;
    s.seconds = static_cast<double>(run.elapsed()) / machine::PIT_HZ - l.device.queued_seconds();
    s.total = total;
    for (unsigned ch = 0; ch < run.channels(); ++ch) s.levels.push_back(run.channel_level(ch));
    s.volume = l.volume;
    s.paused = paused;
    s.fading = run.song_ended();
    s.file = l.file;
    s.files = l.files;
    l.terminal.show(status_line(s, l.terminal.columns()));
}

// The listener's side of the run: keys, pacing by the device, the status line.
void listen(SongRun& run, Listening& l, Result& result, const Outputs& outputs, const Traces& traces,
            const std::optional<double>& total) {
    bool running = true;
    bool paused = false;
    machine::u64 last_status = 0;
    const auto end = [&](bool& flag) {
        flag = true;
        l.device.clear();
    };
    for (;;) {
        if (hosts::stop_requested()) return end(result.quit);
        switch (l.terminal.read_key()) {
        case Key::QUIT: return end(result.quit);
        case Key::NEXT_FILE: return end(result.skipped);
        case Key::PREVIOUS_FILE: return end(result.previous);
        case Key::PAUSE:
            paused = !paused;
            l.device.pause(paused);
            break;
        case Key::NEXT_ENTRY: run.skip(1); break;
        case Key::PREVIOUS_ENTRY: run.skip(-1); break;
        case Key::VOLUME_UP: l.volume = std::min(MAX_VOLUME, l.volume + VOLUME_STEP); break;
        case Key::VOLUME_DOWN: l.volume = std::max(0.0, l.volume - VOLUME_STEP); break;
        case Key::HELP: l.terminal.message(key_help(l.terminal.columns())); break;
        case Key::NONE: break;
        }
        if (!paused)
            while (running && l.device.queued_seconds() < QUEUE_AHEAD_SECONDS && write_error(outputs, traces).empty())
                running = run.advance(SLICE);
        if (!running || !write_error(outputs, traces).empty()) return;
        const machine::u64 now_ms = milliseconds_now();
        if (now_ms - last_status >= 100) {
            last_status = now_ms;
            show_status(run, l, paused, total);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// After the run: the last samples came with the stop; the device plays them out unless the
// listener moved on, and the last status line stays on the screen.
void finish_listening(SongRun& run, Listening& l, const Result& result, const std::optional<double>& total) {
    machine::u64 last_status = milliseconds_now();
    if (!result.quit && !result.skipped && !result.previous)
        while (l.device.queued_seconds() > 0 && !hosts::stop_requested()) {
            if (milliseconds_now() - last_status >= 100) {
                last_status = milliseconds_now();
                show_status(run, l, false, total);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    show_status(run, l, false, total);
    l.terminal.keep_line();
}

// One part of the status line in its forms, the fullest first.
struct Part {
    std::vector<std::string> forms;
};

// Each channel's level on a scale of 48 dB, 0 to 4 steps.
int meter_steps(float level) {
    const double db = level > 0 ? 20 * std::log10(level) : -100;
    return std::clamp(static_cast<int>(std::ceil((db + 48) / 12)), 0, 4);
}

// A name cut to `width` columns by taking out its middle.
std::string shortened(const std::string& name, std::size_t width) {
    if (name.size() <= width) return name;
    constexpr const char* GAP = "...";
    const std::size_t keep = width - 3, head = (keep + 1) / 2;
    return name.substr(0, head) + GAP + name.substr(name.size() - (keep - head));
}

}  // namespace

std::string shown_name(const std::string& file_name, const std::string& title) {
    return classic_module::printable(title.empty() ? file_name : file_name + " \"" + title + "\"");
}

std::string key_help(unsigned width) {
    for (const char* help : {"keys: Space pause, Left/Right order entry, +/- volume, n/p next/previous file, h help, q quit",
                             "Space pause, Left/Right order, +/- volume, n/p file, q quit",
                             "Spc pause <> order +- vol n/p file q"})
        if (std::strlen(help) <= width) return help;
    return std::string("Spc pause <> order +- vol n/p file q").substr(0, width);
}

std::string status_line(const Status& s, unsigned width) {
    char text[64];
    std::vector<Part> parts;
    const std::string state = s.paused ? "  paused" : s.fading ? "  fading" : "";
    if (s.total) {
        parts.push_back({{clock_text(s.seconds) + " / " + clock_text(*s.total) + state,
                          clock_text(s.seconds) + "/" + clock_text(*s.total) + state}});
    } else {
        parts.push_back({{clock_text(s.seconds) + state}});
    }
    std::snprintf(text, sizeof text, "order %u/%u pat %u row %2u", s.order_entry + 1, s.song_length, s.pattern, s.row);
    Part position{{text}};
    std::snprintf(text, sizeof text, "%u/%u p%u r%u", s.order_entry + 1, s.song_length, s.pattern, s.row);
    position.forms.push_back(text);
    parts.push_back(position);
    if (!s.levels.empty()) {
        // Four columns a channel up to eight channels, then one, five steps deep: " .-=#".
        Part meters;
        std::string bars = "|", marks = "[";
        for (const float level : s.levels) {
            const int steps = meter_steps(level);
            bars += std::string(steps, '#') + std::string(4 - steps, ' ') + "|";
            marks += " .-=#"[steps];
        }
        if (s.levels.size() <= 8) meters.forms.push_back(bars);
        meters.forms.push_back(marks + "]");
        parts.push_back(meters);
    }
    std::snprintf(text, sizeof text, "speed %u tempo %u", s.speed, s.tempo);
    Part pace{{text}};
    std::snprintf(text, sizeof text, "%u/%u", s.speed, s.tempo);
    pace.forms.push_back(text);
    parts.push_back(pace);
    const int volume = static_cast<int>(std::lround(s.volume * 100));
    parts.push_back({{"vol " + std::to_string(volume) + "%", std::to_string(volume) + "%"}});
    if (s.files > 1)
        parts.push_back({{"file " + std::to_string(s.file) + " of " + std::to_string(s.files),
                          std::to_string(s.file) + "/" + std::to_string(s.files)}});

    // Each part in the fullest form that fits what is left, in their order, up to the first that
    // does not fit at all; the name in the rest.
    constexpr std::size_t GAP = 2;
    constexpr std::size_t SHORTEST_NAME = 8;
    std::string line;
    for (const Part& part : parts) {
        const auto fits = std::find_if(part.forms.begin(), part.forms.end(), [&](const std::string& form) {
            return line.size() + (line.empty() ? 0 : GAP) + form.size() <= width;
        });
        if (fits == part.forms.end()) return line;
        line += (line.empty() ? "" : "  ") + *fits;
    }
    if (!s.name.empty() && line.size() + GAP + std::min(SHORTEST_NAME, s.name.size()) <= width)
        line += "  " + shortened(s.name, width - line.size() - GAP);
    return line;
}

std::optional<double> play_length(const std::vector<std::uint8_t>& module, const Options& options, double budget_seconds) {
    if (options.seconds) return *options.seconds;
    if (options.ticks == 0 && options.loops == 0) return std::nullopt;  // forever
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(budget_seconds);
    SongRun run(module, length_of(options), nullptr, nullptr);
    run.start();
    while (run.advance(machine::PIT_HZ))
        if (std::chrono::steady_clock::now() > until) return std::nullopt;
    return static_cast<double>(run.elapsed()) / machine::PIT_HZ;
}

Result play(const std::vector<std::uint8_t>& module, const Options& options, Listening* listening) {
    Result result;
    Outputs outputs;
    outputs.listening = listening;
    outputs.wav_path = options.wav_path;
    const auto fail = [&](const std::string& message) {
        if (result.exit_code == EXIT_OK) {
            result.exit_code = EXIT_FAILED;
            result.error = message;
        }
    };
    // A stop signal that ends the wait in an open (a FIFO with no reader) is a stop, not a failure.
    if (!options.wav_path.empty() && !outputs.wav.open(options.wav_path, machine::AUDIO_HZ)) {
        if (!hosts::stop_requested()) fail(outputs.wav.error());
        return result;
    }
    Traces traces;
    std::string error;
    if (!traces.open(options.channels_csv_path, options.gf1_log_path, error)) {
        if (!hosts::stop_requested()) fail(error);
        return result;
    }

    // Measured first: the machine is one, and the play's run takes it over.
    // Half a second at most: the sound waits for it (a song of some ten minutes, on a fast machine).
    const std::optional<double> total = listening ? play_length(module, options, 0.5) : std::nullopt;
    SongRun run(module, length_of(options), &traces, &outputs);
    run.start();
    if (listening) {
        listen(run, *listening, result, outputs, traces, total);
    } else {
        // As fast as the machine goes, with a report once a second of machine time.
        machine::u64 next_report = 0;
        const bool by_ticks = options.ticks != 0;
        const auto report = [&] {
            if (!options.progress) return;
            const double at = static_cast<double>(run.elapsed()) / machine::PIT_HZ;
            if (by_ticks)
                std::fprintf(stderr, "\rmodplay: tick %llu of %llu, %.1f s", static_cast<unsigned long long>(run.ticks()),
                             static_cast<unsigned long long>(options.ticks), at);
            else if (options.seconds)
                std::fprintf(stderr, "\rmodplay: %.1f of %.1f s", at, *options.seconds);
            else
                std::fprintf(stderr, "\rmodplay: %.1f s", at);
        };
        while (run.advance(SLICE) && write_error(outputs, traces).empty()) {
            if (hosts::stop_requested()) {
                result.quit = true;
                break;
            }
            if (run.elapsed() >= next_report) {
                report();
                next_report += machine::PIT_HZ;
            }
        }
        report();
        if (options.progress) std::fputc('\n', stderr);
    }
    run.stop();
    if (listening) finish_listening(run, *listening, result, total);
    result.ticks = run.ticks();
    result.cut_short = run.cut_short();
    result.audio_frames = run.audio_frames();
    result.machine_ticks = run.elapsed();
    if (!write_error(outputs, traces).empty()) fail(write_error(outputs, traces));
    // Every file is finished, also after a stop or a failed write: the WAV gets the length it holds.
    if (outputs.wav.is_open()) {
        if (outputs.wav.close()) {
            result.kept.push_back(options.wav_path + " (" + std::to_string(outputs.wav.frames()) + " samples)");
        } else {
            fail(options.wav_path + ": " + outputs.wav.error());
        }
    }
    if (traces.close(error)) {
        if (!options.channels_csv_path.empty())
            result.kept.push_back(options.channels_csv_path + " (" + std::to_string(traces.ticks_written()) + " ticks)");
        if (!options.gf1_log_path.empty()) result.kept.push_back(options.gf1_log_path);
    } else {
        fail(error);
    }
    return result;
}

}  // namespace modplay
