#include "hosts/capture/capture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "hosts/common/png_writer.h"
#include "hosts/common/wav_writer.h"
#include "machine/internal.h"
#include "presentation/timeline.h"

extern char** environ;

namespace capture {

std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size) {
    return static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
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
    const int rc = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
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

struct Run {
    const Options& options;
    Result result;
    hosts::WavWriter wav;
    hosts::WavWriter video_wav;
    std::string video_wav_path;
    std::string video_only_path;
    Child video;
    std::FILE* trace = nullptr;
    std::uint32_t trace_dac_crc = 0;  // of the last frame that changed
    std::uint32_t trace_image_crc = 0;
    std::size_t next_script_key = 0;
    std::clock_t started = std::clock();
    bool tty = isatty(2);

    explicit Run(const Options& o) : options(o) {}

    void fail(const std::string& message) {
        if (result.ok) {
            result.ok = false;
            result.error = message;
        }
    }

    bool png_wanted(std::uint64_t frame) const {
        if (options.png_dir.empty()) return false;
        if (options.png_frames.empty()) return true;
        for (const auto& range : options.png_frames)
            if (frame >= range.first && frame <= range.last) return true;
        return false;
    }

    void on_frame(const machine::Frame& frame) {
        while (!options.auto_keys && next_script_key < options.script.size() &&
               options.script[next_script_key].frame <= frame.number) {
            const ScriptedKey& key = options.script[next_script_key++];
            if (!machine::push_key(key.scan_code, key.character))
                result.warnings.push_back("the keyboard buffer was full at frame " + std::to_string(frame.number) + ": a key was lost");
        }
        if (trace) {
            if (!frame.unchanged) {
                trace_dac_crc = crc32_of(frame.dac, 768);
                trace_image_crc = crc32_of(frame.pixels, static_cast<std::size_t>(frame.width) * frame.height);
            }
            std::fprintf(trace, "%llu,%s,%u,%08x,%08x\n", static_cast<unsigned long long>(frame.number),
                         frame.text_mode ? "text" : "graphics", frame.start_address, trace_dac_crc, trace_image_crc);
        }
        if (png_wanted(frame.number)) {
            char name[32];
            std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(frame.number));
            const std::string error = hosts::write_png(options.png_dir + name, hosts::frame_to_rgb(frame, options.png_four_by_three));
            if (!error.empty()) fail(error);
        }
        if (video.input) {
            const hosts::RgbImage image = hosts::frame_to_rgb(frame, true);
            if (std::fwrite(image.pixels.data(), 1, image.pixels.size(), video.input) != image.pixels.size())
                fail("ffmpeg stopped taking frames for " + options.video_path);
        }
        if (options.progress && tty && frame.number % 35 == 0) {
            const double machine_seconds = static_cast<double>(machine::now()) / machine::PIT_HZ;
            const double wall = static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
            std::fprintf(stderr, "\rintro-capture: frame %llu, %.1f s of machine time, %.1fx real time   ",
                         static_cast<unsigned long long>(frame.number), machine_seconds,
                         wall > 0 ? machine_seconds / wall : 0.0);
        }
    }

    void on_audio(const std::int16_t* samples, std::size_t count) {
        result.audio_frames += count;
        wav.write(samples, count);
        video_wav.write(samples, count);
    }

    void on_key_wait() {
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
            std::fwrite(text, 1, length, stdout);
            std::fflush(stdout);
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
        }
        if (!options.wav_path.empty() && !wav.open(options.wav_path, machine::AUDIO_HZ)) {
            fail(wav.error());
            return false;
        }
        if (!options.trace_frames_path.empty()) {
            trace = std::fopen(options.trace_frames_path.c_str(), "w");
            if (!trace) {
                fail(options.trace_frames_path + ": " + std::strerror(errno));
                return false;
            }
            std::fputs("frame,mode,start_address,dac_crc32,image_crc32\n", trace);
        }
        if (!options.video_path.empty()) {
            if (!ffmpeg_available()) {
                fail("--video needs ffmpeg, which is not installed (apt-get install ffmpeg)");
                return false;
            }
            video_only_path = options.video_path + ".video.mkv";
            video_wav_path = options.video_path + ".audio.wav";
            if (!video_wav.open(video_wav_path, machine::AUDIO_HZ)) {
                fail(video_wav.error());
                return false;
            }
            // The machine's frame rate exactly: 25.175 MHz over 800 x 449 dots.
            const std::string rate = std::to_string(machine::DOT_HZ) + "/" + std::to_string(machine::DOTS_PER_FRAME);
            if (!spawn({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                        "640x480", "-framerate", rate, "-i", "-", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "18",
                        video_only_path},
                       true, video)) {
                fail("cannot start ffmpeg");
                return false;
            }
        }
        return true;
    }

    void close_outputs() {
        if (wav.is_open() && !wav.close()) fail(options.wav_path + ": " + wav.error());
        if (trace && std::fclose(trace) != 0) fail(options.trace_frames_path + ": write failed");
        trace = nullptr;
        if (video.pid > 0) {
            const bool video_ok = wait_child(video) == 0;
            const bool audio_ok = video_wav.close();
            Child mux;
            if (!video_ok || !audio_ok ||
                !spawn({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", video_only_path, "-i", video_wav_path,
                        "-c:v", "copy", "-c:a", "aac", "-b:a", "192k", "-shortest", options.video_path},
                       false, mux) ||
                wait_child(mux) != 0) {
                fail("ffmpeg could not write " + options.video_path);
            }
            std::remove(video_only_path.c_str());
            std::remove(video_wav_path.c_str());
        }
        if (!options.screen_text_path.empty()) {
            std::ofstream out(options.screen_text_path, std::ios::binary);
            out << machine::text_screen_utf8();
            if (!out) fail(options.screen_text_path + ": cannot write");
        }
    }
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
        presentation::restore_program_image();
        presentation::run_timeline();
        machine::audio_flush();
        run.result.return_code = machine::return_code();
    }
    run.result.machine_ticks = machine::now();
    run.result.frames = machine::frame_count();
    machine::set_hooks({});
    run.close_outputs();
    if (options.progress && run.tty) std::fputc('\n', stderr);
    return run.result;
}

}  // namespace capture
