// One run of the intro on a fresh machine, with scripted keys, into the files asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace capture {

struct ScriptedKey {
    std::uint64_t frame;
    std::uint8_t scan_code;
    std::uint8_t character;
};

struct FrameRange {
    std::uint64_t first;
    std::uint64_t last;
};

struct Options {
    // Keys: either a Space `auto_delay` machine ticks after each wait for a key begins, or a script.
    bool auto_keys = true;
    std::uint64_t auto_delay = 2 * machine::PIT_HZ;
    std::vector<ScriptedKey> script;

    std::string wav_path;
    std::string png_dir;
    std::vector<FrameRange> png_frames;  // empty: every frame
    bool png_four_by_three = false;
    std::string video_path;
    std::string screen_text_path;
    std::string trace_frames_path;
    std::string trace_keys_path;  // CSV wait,frame: each wait for a key and the frame it began before
    bool progress = false;
    bool echo_console = true;  // DOS output to standard output
};

struct Result {
    bool ok = true;            // false: a file could not be written (see error)
    std::string error;
    int return_code = 0;       // the program's, from DOS function 4Ch
    std::uint64_t frames = 0;
    std::uint64_t audio_frames = 0;
    std::uint64_t machine_ticks = 0;
    std::string console;       // everything printed through DOS, UTF-8
    std::vector<std::string> warnings;
    int stopped_by = 0;              // SIGINT or SIGTERM when a stop signal ended the run early
    std::vector<std::string> kept;   // the outputs finished, in words ("intro.wav (44100 samples)")
};

// Runs until the program exits, a write fails (ok false) or a stop signal is noted
// (hosts/common/stop_signal.h; stopped_by set). Every output is finished and checked either way.
Result run(const Options& options);

// CRC-32 (the zip/PNG polynomial), for traces.
std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size);

}  // namespace capture
