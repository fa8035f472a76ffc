#include "hosts/modplay/modplay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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
    const long tenths = std::lround(seconds * 10);
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

// The listener's side of the run: keys, pacing by the device, the status line.
void listen(SongRun& run, Listening& l, Result& result, const Outputs& outputs, const Traces& traces) {
    bool running = true;
    bool paused = false;
    machine::u64 last_status = 0;
    for (;;) {
        if (hosts::stop_requested()) {
            result.quit = true;
            l.device.clear();
            return;
        }
        switch (l.terminal.read_key()) {
        case Key::QUIT:
            result.quit = true;
            l.device.clear();
            return;
        case Key::NEXT_FILE:
            result.skipped = true;
            l.device.clear();
            return;
        case Key::PAUSE:
            paused = !paused;
            l.device.pause(paused);
            break;
        case Key::NEXT_ENTRY: run.skip(1); break;
        case Key::PREVIOUS_ENTRY: run.skip(-1); break;
        case Key::VOLUME_UP: l.volume = std::min(MAX_VOLUME, l.volume + VOLUME_STEP); break;
        case Key::VOLUME_DOWN: l.volume = std::max(0.0, l.volume - VOLUME_STEP); break;
        case Key::NONE: break;
        }
        if (!paused)
            while (running && l.device.queued_seconds() < QUEUE_AHEAD_SECONDS && write_error(outputs, traces).empty())
                running = run.advance(SLICE);
        if (!running || !write_error(outputs, traces).empty()) return;
        const machine::u64 now_ms = milliseconds_now();
        if (now_ms - last_status >= 100) {
            last_status = now_ms;
            const Position p = run.position();
            Status s{l.name, p.order_entry, p.song_length, p.pattern, p.row, p.speed, p.tempo,
                     static_cast<double>(run.elapsed()) / machine::PIT_HZ - l.device.queued_seconds(), {}, l.volume, paused};
            for (unsigned ch = 0; ch < run.channels(); ++ch) s.levels.push_back(run.channel_level(ch));
            l.terminal.show(status_line(s));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

std::string status_line(const Status& s) {
    char text[160];
    std::snprintf(text, sizeof text, "%s  order %u/%u pat %u row %2u  speed %u tempo %u  vol %d%%  ",
                  clock_text(std::max(0.0, s.seconds)).c_str(), s.order_entry + 1, s.song_length, s.pattern, s.row,
                  s.speed, s.tempo, static_cast<int>(std::lround(s.volume * 100)));
    std::string line = text;
    // Each channel's level on a scale of 48 dB: four steps a channel, one for many channels.
    const int steps = s.levels.size() <= 8 ? 4 : 1;
    for (const float level : s.levels) {
        const double db = level > 0 ? 20 * std::log10(level) : -100;
        const int bars = std::clamp(static_cast<int>(std::ceil((db + 48) / 48 * steps)), 0, steps);
        if (steps > 1) line += '|';
        line += std::string(bars, '#') + std::string(steps - bars, steps > 1 ? ' ' : '.');
    }
    if (steps > 1 && !s.levels.empty()) line += '|';
    line += s.paused ? "  paused  " : "  ";
    return line + s.name;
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

    SongRun run(module, length_of(options), &traces, &outputs);
    run.start();
    if (listening) {
        listen(run, *listening, result, outputs, traces);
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
    // The last samples came with the stop: let the device play them out unless asked to move on.
    if (listening && !result.quit && !result.skipped)
        while (listening->device.queued_seconds() > 0 && !hosts::stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
