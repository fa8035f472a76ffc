// A module file from the page, played by the intro's player on the emulated card as modplay plays
// it: read, told by its content, converted and checked by module_file, run by modplay's SongRun.
// The page gives modules an instance of the wasm of their own, so an intro that is suspended in
// its own instance keeps its machine as it was.
//
// The page writes the file into the instance's file system and calls web_module_load with its
// name; then web_module_start and web_module_advance as the listener's queue runs low.
#include <emscripten.h>

#include <algorithm>
#include <memory>
#include <string>

#include "hosts/classic_module/module_file.h"
#include "hosts/modplay/song_run.h"
#include "hosts/web/crc32.h"
#include "hosts/web/page.h"

namespace {

class Song : public modplay::AudioSink {
public:
    bool fast = false;  // tests: nothing to the page, every sample into the CRC
    web::Crc32 crc;
    double frames = 0;

    void audio(const machine::s16* samples, std::size_t count) override {
        frames += static_cast<double>(count);
        if (fast) crc.add(reinterpret_cast<const std::uint8_t*>(samples), count * 4);  // as in a WAV
        else page_audio(samples, count);
    }
};

module_file::Loaded loaded;
std::string message;
Song song;
std::unique_ptr<modplay::SongRun> run;
unsigned position[6];

void stop_run() {
    if (run) run->stop();
    run.reset();
}

}  // namespace

extern "C" {

// The largest file any module can be: the page hands over no more than one byte beyond it.
EMSCRIPTEN_KEEPALIVE unsigned web_module_largest() { return static_cast<unsigned>(module_file::largest_module()); }

// Loads the file `path` of the instance's file system. Returns modplay's exit code for it: 0
// loaded, 1 unreadable, 2 refused; web_module_message() then has what modplay would print.
EMSCRIPTEN_KEEPALIVE int web_module_load(const char* path) {
    stop_run();
    loaded = module_file::load(path);
    message.clear();
    if (loaded.exit_code != module_file::LOADED) {
        message = loaded.error;
        loaded.image.clear();
        return loaded.exit_code;
    }
    for (const classic_module::Note& note : loaded.notes) message += std::string(path) + ": " + classic_module::describe(note) + '\n';
    return loaded.exit_code;
}
// The refusal, or the conversion's notes a line each; "house module, type 4" and the like.
EMSCRIPTEN_KEEPALIVE const char* web_module_message() { return message.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* web_module_format() { return loaded.format.c_str(); }

// A fresh machine with the player started on the module loaded, for as long as modplay plays it
// by default: the order list once, then the last sound rings out.
EMSCRIPTEN_KEEPALIVE void web_module_start(int fast) {
    stop_run();
    song = Song{};
    song.fast = fast != 0;
    if (loaded.image.empty()) return;
    run = std::make_unique<modplay::SongRun>(loaded.image, modplay::Length{}, nullptr, &song);
    run->start();
}

// Runs the machine on by up to `machine_ticks` of its time; 0 once the song has ended (its last
// samples handed on) or nothing plays.
EMSCRIPTEN_KEEPALIVE int web_module_advance(unsigned machine_ticks) {
    if (!run) return 0;
    if (run->advance(machine_ticks)) return 1;
    stop_run();
    return 0;
}
EMSCRIPTEN_KEEPALIVE void web_module_stop() { stop_run(); }

// Where the song stands: order entry (from 0), entries in the song, pattern, row, speed, tempo.
EMSCRIPTEN_KEEPALIVE const unsigned* web_module_position() {
    if (run) {
        const modplay::Position p = run->position();
        const unsigned now[6] = {p.order_entry, p.song_length, p.pattern, p.row, p.speed, p.tempo};
        std::copy(now, now + 6, position);
    }
    return position;
}
EMSCRIPTEN_KEEPALIVE double web_module_audio_frames() { return song.frames; }
EMSCRIPTEN_KEEPALIVE unsigned web_module_audio_crc32() { return song.crc.value(); }

}  // extern "C"
