#include "hosts/capture/capture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <thread>

#include "hosts/capture/png_encoders.h"
#include "hosts/common/frame_trace.h"
#include "hosts/common/output_file.h"
#include "hosts/common/picture_crc.h"
#include "hosts/common/png_writer.h"
#include "hosts/common/standard_streams.h"
#include "hosts/common/stop_signal.h"
#include "hosts/common/wav_writer.h"
#include "machine/internal.h"
#include "presentation/timeline.h"

extern char** environ;

namespace capture {

std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size) {
    return libdeflate_crc32(0, data, size);  // folded with carry-less multiplication where the processor has it
}

namespace {

// A child process started without a shell, so file names reach it as they are.
struct Child {
    pid_t pid = -1;
    std::FILE* input = nullptr;
};

bool spawn(const std::vector<std::string>& args, bool with_pipe, Child& child) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (with_pipe) {
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
    }
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Its own process group, so a Ctrl+C at the terminal reaches only intro-capture, which then
    // ends the video properly; and SIGPIPE back at its default, which intro-capture ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    const int rc = posix_spawnp(&child.pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (with_pipe) {
        close(fds[0]);
        if (rc != 0) {
            close(fds[1]);
            return false;
        }
        child.input = fdopen(fds[1], "wb");
    }
    return rc == 0;
}

int wait_child(Child& child) {
    if (child.input) std::fclose(child.input);
    child.input = nullptr;
    int status = 0;
    if (child.pid > 0 && waitpid(child.pid, &status, 0) < 0) return -1;
    child.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ffmpeg_available() {
    Child probe;
    if (!spawn({"ffmpeg", "-hide_banner", "-loglevel", "quiet", "-version"}, false, probe)) return false;
    return wait_child(probe) == 0;
}

// Thrown from the machine's hooks to end the run at a frame or sample boundary: a stop signal or
// a failed write. run() catches it; the next run resets the machine.
struct StopRun {};

struct Run {
    const Options& options;
    Result result;
    hosts::WavWriter wav;
    hosts::WavWriter video_wav;
    std::string video_wav_path;
    std::string video_only_path;
    std::string video_progress_path;
    Child video;
    std::FILE* trace = nullptr;
    std::uint64_t pngs_written = 0;
    // The last frame whose picture differed from the one before, and the latest PNG and video
    // picture made with the frame each was made from: reused while nothing has changed.
    std::uint64_t last_change = 0;
    struct {
        std::uint64_t frame = 0;
        std::shared_ptr<PngEncoders::Picture> picture;
    } png;
    // PNG frames are encoded on worker threads and written in frame order on another. What the
    // run writes after a frame whose PNG is not yet written waits, gathered, to follow it: a
    // failed write ends every file at that frame.
    struct Gathered {
        std::vector<std::int16_t> audio;
        std::string key_rows;
        std::string trace_rows;
        bool empty() const { return audio.empty() && key_rows.empty() && trace_rows.empty(); }
    };
    struct PendingPng {
        Gathered before;
        std::uint64_t frame;
        std::shared_ptr<PngEncoders::File> file;
    };
    std::unique_ptr<PngEncoders> encoders;
    std::deque<PendingPng> pending_pngs;
    Gathered gathered;  // after the last pending PNG
    std::size_t max_pending_pngs = 0;
    struct {
        std::uint64_t frame = 0;
        hosts::RgbImage rgb;
    } video_image;
    std::uint64_t trace_rows = 0;
    std::uint32_t trace_dac_crc = 0;  // of the last frame that changed
    std::uint32_t trace_image_crc = 0;
    hosts::PictureCrc<crc32_of> picture_crc;
    std::FILE* key_trace = nullptr;
    std::uint64_t key_waits = 0;
    std::size_t next_script_key = 0;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    bool tty = isatty(2);
    // The progress line and the program's own text on one terminal: the line is taken away before
    // the program prints, and sits on a line of its own below an unfinished line of the program's.
    bool shared_terminal = isatty(1);
    int console_column = 0;
    bool progress_shown = false;
    bool progress_below = false;

    explicit Run(const Options& o) : options(o) {}

    void fail(const std::string& message) {
        if (result.ok) {
            result.ok = false;
            result.error = message;
        }
    }

    [[noreturn]] void fail_now(const std::string& message) {
        fail(message);
        throw StopRun{};
    }

    void stop_if_asked() {
        if (!hosts::stop_requested()) return;
        result.stopped_by = hosts::stop_signal();
        throw StopRun{};
    }

    bool progress_wanted() const { return options.progress && tty; }

    void show_progress(const std::string& text) {
        std::fflush(stdout);
        if (options.echo_console && shared_terminal && console_column > 0 && !progress_below) {
            std::fputc('\n', stderr);
            progress_below = true;
        }
        std::fprintf(stderr, "\r\033[K%s", text.c_str());
        std::fflush(stderr);
        progress_shown = true;
    }

    void hide_progress() {
        if (!progress_shown) return;
        std::fputs("\r\033[K", stderr);
        if (progress_below) std::fprintf(stderr, "\033[A\033[%dG", console_column + 1);  // back to the program's line
        std::fflush(stderr);
        progress_shown = progress_below = false;
    }

    // Leaves the terminal at the start of a fresh line for what comes after the run.
    void end_progress() {
        hide_progress();
        if (progress_wanted() && options.echo_console && shared_terminal && console_column > 0) std::fputc('\n', stderr);
    }

    double wall_seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }

    bool png_wanted(std::uint64_t frame) const {
        if (options.png_dir.empty()) return false;
        if (options.png_frames.empty()) return true;
        for (const auto& range : options.png_frames)
            if (frame >= range.first && frame <= range.last) return true;
        return false;
    }

    void on_frame(const machine::Frame& frame) {
        stop_if_asked();
        while (!options.auto_keys && next_script_key < options.script.size() &&
               options.script[next_script_key].frame <= frame.number) {
            const ScriptedKey& key = options.script[next_script_key++];
            if (!machine::push_key(key.scan_code, key.character))
                result.warnings.push_back("the keyboard buffer was full at frame " + std::to_string(frame.number) + ": a key was lost");
        }
        if (trace) {
            if (!frame.same_dac) trace_dac_crc = crc32_of(frame.dac, 768);
            if (!frame.same_pixels) trace_image_crc = picture_crc.of(frame);
            char row[hosts::FRAME_TRACE_ROW_SIZE];
            const std::string_view written(row, hosts::frame_trace_row(row, frame, trace_dac_crc, trace_image_crc));
            if (pending_pngs.empty()) write_trace_rows(written);
            else gathered.trace_rows += written;
            ++trace_rows;
        }
        if (!frame.unchanged) last_change = frame.number;
        if (png_wanted(frame.number)) {
            // A picture like the one before is the same file again.
            if (png.frame < last_change || !png.picture) png = {frame.number, encoders->encode(frame)};
            char name[32];
            std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(frame.number));
            pending_pngs.push_back({std::move(gathered), frame.number, encoders->write(options.png_dir + name, png.picture)});
            gathered = Gathered{};
            write_pending_pngs(false);
        }
        if (video.input) {
            if (video_image.frame < last_change || video_image.rgb.pixels.empty())
                video_image = {frame.number, hosts::frame_to_rgb(frame, true)};
            const std::string& pixels = video_image.rgb.pixels;
            if (std::fwrite(pixels.data(), 1, pixels.size(), video.input) != pixels.size())
                fail_now("ffmpeg stopped taking frames for " + options.video_path);
        }
        if (progress_wanted() && frame.number % 35 == 0) {
            const double machine_seconds = static_cast<double>(machine::now()) / machine::PIT_HZ;
            const double wall = wall_seconds();
            char line[120];
            std::snprintf(line, sizeof line, "intro-capture: frame %llu, %.1f s of machine time, %.1fx real time",
                          static_cast<unsigned long long>(frame.number), machine_seconds,
                          wall > 0 ? machine_seconds / wall : 0.0);
            show_progress(line);
        }
    }

    void on_audio(const std::int16_t* samples, std::size_t count) {
        result.audio_frames += count;
        if (pending_pngs.empty()) write_audio(samples, count);
        else gathered.audio.insert(gathered.audio.end(), samples, samples + 2 * count);
        stop_if_asked();
    }

    void write_audio(const std::int16_t* samples, std::size_t count) {
        if (wav.is_open() && !wav.write(samples, count)) fail_now(options.wav_path + ": " + wav.error());
        if (video_wav.is_open() && !video_wav.write(samples, count)) fail_now(video_wav_path + ": " + video_wav.error());
    }

    void write_trace_rows(std::string_view rows) {
        if (std::fwrite(rows.data(), 1, rows.size(), trace) != rows.size() && !hosts::reader_went_away(errno, trace))
            fail_now(options.trace_frames_path + ": " + hosts::write_failure(errno));
    }

    void write_gathered(const Gathered& g) {
        if (!g.audio.empty()) write_audio(g.audio.data(), g.audio.size() / 2);
        if (!g.key_rows.empty()) std::fputs(g.key_rows.c_str(), key_trace);
        if (!g.trace_rows.empty()) write_trace_rows(g.trace_rows);
    }

    // Writes the pending PNG frames in order, each with what came before it, as far as their
    // pictures are encoded; with `all`, or while too many wait, it waits for them. Once none is
    // left, what was gathered after the last follows.
    void write_pending_pngs(bool all) {
        try {
            write_pngs_in_order(all);
        } catch (const StopRun&) {
            // A write failed: no later frame is tried, and those written ahead of the failure go.
            std::vector<std::shared_ptr<PngEncoders::File>> unseen;
            for (const PendingPng& p : pending_pngs) unseen.push_back(p.file);
            for (const std::string& path : encoders->stop_writing(unseen)) std::remove(path.c_str());
            pending_pngs.clear();
            gathered = Gathered{};
            throw;
        }
    }

    void write_pngs_in_order(bool all) {
        while (!pending_pngs.empty()) {
            PendingPng& next = pending_pngs.front();
            if (all || pending_pngs.size() > max_pending_pngs) encoders->wait(*next.file);
            else if (!encoders->done(*next.file)) return;
            write_gathered(next.before);
            if (const std::string& error = next.file->error(); !error.empty()) {
                const std::string at = std::to_string(next.frame);
                fail_now(error +
                         (next.file->error_number() == ENOSPC ? ": the disk is full at frame " + at : " (at frame " + at + ")") +
                         "; the frames before it are written");
            }
            ++pngs_written;
            pending_pngs.pop_front();
        }
        write_gathered(gathered);
        gathered = Gathered{};
    }

    void on_key_wait() {
        char row[48];
        if (key_trace) {
            std::snprintf(row, sizeof row, "%llu,%llu\n", static_cast<unsigned long long>(++key_waits),
                          static_cast<unsigned long long>(machine::frame_count()));
            if (pending_pngs.empty()) std::fputs(row, key_trace);
            else gathered.key_rows += row;
        }
        if (!options.auto_keys && next_script_key < options.script.size()) return;
        if (!options.auto_keys) {
            result.warnings.push_back("the program waited for a key after the last scripted one (frame " +
                                      std::to_string(machine::frame_count()) + "); answering with Space as --keys auto does");
        }
        machine::schedule_key(machine::now() + options.auto_delay, 0x39, ' ');
    }

    void on_console(const char* text, std::size_t length) {
        result.console.append(text, length);
        if (options.echo_console) {
            hide_progress();
            errno = 0;
            const bool whole = std::fwrite(text, 1, length, stdout) == length;
            const int error = whole ? hosts::flush_standard_output() : errno;
            if (!whole || error != 0) {
                if (!whole) hosts::flush_standard_output();  // reported here, not again at exit
                fail_now("standard output: " + hosts::write_failure(error));
            }
            for (std::size_t i = 0; i < length; ++i) {
                const unsigned char c = static_cast<unsigned char>(text[i]);
                if (c == '\n' || c == '\r') console_column = 0;
                else if ((c & 0xC0) != 0x80) ++console_column;  // UTF-8: count each character once
            }
        }
    }

    bool open_outputs() {
        if (!options.png_dir.empty()) {
            std::error_code error;
            std::filesystem::create_directories(options.png_dir, error);
            if (error) {
                fail(options.png_dir + ": " + error.message());
                return false;
            }
            const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
            encoders = std::make_unique<PngEncoders>(options.png_four_by_three, threads);
            max_pending_pngs = 4 * threads;
        }
        if (!options.wav_path.empty() && !wav.open(options.wav_path, machine::AUDIO_HZ)) {
            fail(wav.error());
            return false;
        }
        if (!options.trace_frames_path.empty() && !open_csv(options.trace_frames_path, hosts::FRAME_TRACE_HEADER, trace))
            return false;
        if (!options.trace_keys_path.empty() && !open_csv(options.trace_keys_path, "wait,frame\n", key_trace))
            return false;
        if (!options.video_path.empty()) {
            if (!ffmpeg_available()) {
                fail("--video needs ffmpeg, which is not installed (apt-get install ffmpeg)");
                return false;
            }
            video_only_path = options.video_path + ".video.mkv";
            video_wav_path = options.video_path + ".audio.wav";
            video_progress_path = options.video_path + ".progress";
            if (!video_wav.open(video_wav_path, machine::AUDIO_HZ)) {
                fail(video_wav.error());
                return false;
            }
            // The machine's frame rate exactly: 25.175 MHz over 800 x 449 dots.
            const std::string rate = std::to_string(machine::DOT_HZ) + "/" + std::to_string(machine::DOTS_PER_FRAME);
            if (!spawn(with_progress({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                                      "rgb24", "-s", "640x480", "-framerate", rate, "-i", "-", "-c:v", "libx264", "-pix_fmt",
                                      "yuv420p", "-crf", "18", video_only_path}),
                       true, video)) {
                fail("cannot start ffmpeg");
                return false;
            }
        }
        return true;
    }

    // ffmpeg reports how far it is into a file, which the progress line shows while it works on
    // after the run (x264 holds frames back; the sound is encoded at the end).
    std::vector<std::string> with_progress(std::vector<std::string> args) const {
        if (progress_wanted()) args.insert(args.end() - 1, {"-progress", video_progress_path});
        return args;
    }

    static std::uint64_t last_progress_value(const std::string& path, const std::string& key) {
        std::ifstream in(path);
        std::string line;
        std::uint64_t value = 0;
        while (std::getline(in, line))
            if (line.rfind(key, 0) == 0) value = std::strtoull(line.c_str() + key.size(), nullptr, 10);
        return value;
    }

    int wait_for_ffmpeg(Child& child, const char* doing) {
        if (child.input) std::fclose(child.input);
        child.input = nullptr;
        if (!progress_wanted()) return wait_child(child);
        const double total_seconds = static_cast<double>(result.frames) * machine::DOTS_PER_FRAME / machine::DOT_HZ;
        for (;;) {
            int status = 0;
            const pid_t done = waitpid(child.pid, &status, WNOHANG);
            if (done == child.pid) {
                child.pid = -1;
                std::remove(video_progress_path.c_str());
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (done < 0) return wait_child(child);
            const double seconds = static_cast<double>(last_progress_value(video_progress_path, "out_time_us=")) / 1e6;
            char line[160];
            std::snprintf(line, sizeof line, "intro-capture: ffmpeg %s: %.1f of %.1f s of video, %.0f s so far", doing,
                          seconds, total_seconds, wall_seconds());
            show_progress(line);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // Frames asked for with --frames that the run never reached.
    void warn_of_frames_outside_the_run() {
        // A run stopped by a signal or a failed write did not reach its end.
        if (options.png_dir.empty() || result.stopped_by != 0 || !result.ok) return;
        for (const auto& range : options.png_frames) {
            if (range.last < result.frames) continue;
            const std::uint64_t first = std::max(range.first, result.frames);
            const std::string which = first == range.last
                                          ? "frame " + std::to_string(first) + " lies"
                                          : "frames " + std::to_string(first) + "-" + std::to_string(range.last) + " lie";
            result.warnings.push_back("--frames: " + which + " past the end of the run (frames 0-" +
                                      std::to_string(result.frames - 1) + "): no picture for them");
        }
    }

    // A CSV trace begins with its header line.
    bool open_csv(const std::string& path, const char* header, std::FILE*& file) {
        file = hosts::open_output(path);
        if (!file) {
            fail(path + ": " + (errno == EINTR ? "interrupted" : std::strerror(errno)));
            return false;
        }
        if (std::fputs(header, file) < 0) {
            fail(path + ": " + hosts::write_failure(errno));
            return false;
        }
        return true;
    }

    // Flushed, closed and checked: kept with what it holds, or a failure with the reason.
    void finish_csv(std::FILE*& file, const std::string& path, const std::string& holds) {
        if (!file) return;
        if (const int error = hosts::finish_file(file)) {
            fail(path + ": " + hosts::write_failure(error));
        } else {
            kept(path + " (" + holds + ")");
        }
        file = nullptr;
    }

    // Every output is finished, also after a stop: the WAV gets its true length, the trace ends
    // with a whole line, the video gets what was captured. Each is checked after its last write.
    void close_outputs() {
        try {
            write_pending_pngs(true);  // the frames before a stop or a failure elsewhere
        } catch (const StopRun&) {
            // The failure is noted; every file ends at the frame where it came.
        }
        encoders.reset();
        warn_of_frames_outside_the_run();
        finish_csv(key_trace, options.trace_keys_path, std::to_string(key_waits) + " waits for a key");
        if (wav.is_open()) {
            if (wav.close()) {
                kept(options.wav_path + " (" + std::to_string(wav.frames()) + " samples)");
            } else {
                fail(options.wav_path + ": " + wav.error());
            }
        }
        finish_csv(trace, options.trace_frames_path, std::to_string(trace_rows) + " frames");
        if (pngs_written != 0) kept(options.png_dir + " (" + std::to_string(pngs_written) + " PNG frames)");
        if (video.pid > 0) {
            const bool video_ok = wait_for_ffmpeg(video, "encoding the pictures") == 0;
            const bool audio_ok = video_wav.close();
            Child mux;
            if (!result.ok) {
                // A failed run leaves no video; its temporary files go below.
            } else if (!video_ok || !audio_ok ||
                       !spawn(with_progress({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                             video_only_path, "-i", video_wav_path, "-c:v", "copy", "-c:a", "aac",
                                             "-b:a", "192k", "-shortest", options.video_path}),
                              false, mux) ||
                       wait_for_ffmpeg(mux, "adding the sound") != 0) {
                fail("ffmpeg could not write " + options.video_path);
            } else {
                kept(options.video_path);
            }
            std::remove(video_only_path.c_str());
            std::remove(video_wav_path.c_str());
            if (!video_progress_path.empty()) std::remove(video_progress_path.c_str());
        }
        if (!options.screen_text_path.empty()) {
            if (const std::string error = hosts::write_file(options.screen_text_path, machine::text_screen_utf8());
                !error.empty()) {
                fail(error);
            } else {
                kept(options.screen_text_path);
            }
        }
    }

    void kept(const std::string& what) { result.kept.push_back(what); }
};

}  // namespace

Result run(const Options& options) {
    Run run(options);
    machine::reset();
    machine::Hooks hooks;
    hooks.context = &run;
    // The machine draws a frame only for a host that takes it: ask only when something uses it.
    const bool frames_used = !options.png_dir.empty() || !options.video_path.empty() ||
                             !options.trace_frames_path.empty() || !options.auto_keys || (options.progress && run.tty);
    if (frames_used) hooks.frame = [](void* c, const machine::Frame& f) { static_cast<Run*>(c)->on_frame(f); };
    hooks.audio = [](void* c, const std::int16_t* s, std::size_t n) { static_cast<Run*>(c)->on_audio(s, n); };
    hooks.key_wait = [](void* c) { static_cast<Run*>(c)->on_key_wait(); };
    hooks.console = [](void* c, const char* t, std::size_t n) { static_cast<Run*>(c)->on_console(t, n); };
    machine::set_hooks(hooks);
    if (run.open_outputs()) {
        try {
            run.stop_if_asked();
            presentation::restore_program_image();
            presentation::run_timeline();
            machine::audio_flush();
            run.result.return_code = machine::return_code();
        } catch (const StopRun&) {
            // The machine stays where it stopped; the next run resets it.
        }
    } else if (hosts::stop_requested()) {
        // A stop signal ended the wait in an open (a FIFO with no reader): a stop, not a failure.
        run.result.ok = true;
        run.result.error.clear();
        run.result.stopped_by = hosts::stop_signal();
    }
    run.result.machine_ticks = machine::now();
    run.result.frames = machine::frame_count();
    machine::set_hooks({});
    run.close_outputs();
    run.end_progress();
    return run.result;
}

}  // namespace capture
