// The intro in a browser page, compiled with Emscripten. The page (site/main.js) calls web_run;
// the machine runs ahead until the page says at a frame that enough sound is queued, then the
// program is suspended (Asyncify) at its next wait for the retrace or a key, until the page's
// audio worklet has played some of it. Only the routines that can be on the stack at such a wait
// are built to be suspended (suspending.txt): the rest, the sound card and the scan-out among
// them, runs as plain code. Keys reach
// the machine at the next frame, as they would from a keyboard controller between two retraces.
//
// The page supplies Module.host with: audio(Int16Array); console(text); keyWait(frame), the
// program begins to wait for a key; frame(number, changed), which answers whether to pause; and
// pause(), a promise that resolves when the run may go on.
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/common/changed_rows.h"
#include "hosts/common/frame_image.h"
#include "hosts/common/frame_trace.h"
#include "hosts/common/picture_crc.h"
#include "hosts/common/pc_keyboard.h"
#include "assets/assets.h"
#include "hosts/web/crc32.h"
#include "hosts/web/page.h"
#include "machine/cp437.h"
#include "machine/internal.h"
#include "presentation/timeline.h"

EM_JS(void, page_audio, (const machine::s16* samples, std::size_t frames),
      { Module.host.audio(HEAP16.subarray(samples >> 1, (samples >> 1) + frames * 2)); });

namespace {

EM_JS(int, page_frame, (unsigned number, bool changed), { return Module.host.frame(number, changed) ? 1 : 0; });
EM_ASYNC_JS(void, page_pause, (), { await Module.host.pause(); });
EM_JS(void, page_key_wait, (unsigned frame), { Module.host.keyWait(frame); });
EM_JS(void, page_console, (const char* text, std::size_t length), { Module.host.console(UTF8ToString(text, length)); });

constexpr const char* INFO_FILE = "mrvel1_1.nfo";
constexpr hosts::ImageSize CANVAS{640, 480};

struct Key {
    machine::u8 scan_code;
    machine::u8 character;
};

struct Host {
    bool fast = false;  // tests: no pacing, keys answered by themselves, every frame checksummed
    bool sound_crc = false;  // in the fast run: the sound checksummed too
    bool pause_due = false;  // the page asked for a pause at the last frame
    std::vector<Key> keys;

    // The latest frame, kept until the page draws it.
    std::vector<machine::u8> pixels;
    machine::u8 dac[768] = {};
    machine::Frame frame{};

    std::string trace;
    std::uint32_t dac_crc = 0;  // of the last frame whose DAC changed
    std::uint32_t image_crc = 0;
    hosts::PictureCrc<web::crc32_of> picture_crc;
    web::Crc32 audio_crc;
    double audio_frames = 0;
    std::string info_file;
};

Host host;
int runs = 0;  // of web_run in this instance
// The canvas's picture, made only when the page asks for one (not in the fast runs): 1.2 MB not
// cleared at each run.
std::vector<std::uint8_t> rgba;
char host_key_code[32];  // NUL-terminated
std::string invitation_utf8;

void keep_frame(const machine::Frame& frame) {
    if (frame.unchanged) {  // the picture kept is this one already
        host.frame.number = frame.number;
        return;
    }
    const std::size_t width = frame.width;
    if (frame.changed_rows && width == host.frame.width && host.pixels.size() == width * frame.height) {
        // The rows the machine does not flag are those kept already.
        hosts::for_each_changed_row(frame.changed_rows, frame.height, [&](std::size_t y) {
            std::memcpy(&host.pixels[y * width], frame.pixels + y * width, width);
        });
    } else {
        host.pixels.assign(frame.pixels, frame.pixels + width * frame.height);
    }
    std::copy(frame.dac, frame.dac + 768, host.dac);
    host.frame = frame;
    host.frame.pixels = host.pixels.data();
    host.frame.dac = host.dac;
    host.frame.changed_rows = nullptr;  // the machine's, for that frame only
}

void trace_frame(const machine::Frame& frame) {
    if (!frame.same_dac) host.dac_crc = web::crc32_of(frame.dac, 768);
    if (!frame.same_pixels) host.image_crc = host.picture_crc.of(frame);
    char row[hosts::FRAME_TRACE_ROW_SIZE];
    host.trace.append(row, hosts::frame_trace_row(row, frame, host.dac_crc, host.image_crc));
}

void on_frame(void*, const machine::Frame& frame) {
    // A key that finds the buffer full is lost, as with the BIOS.
    for (const Key& key : host.keys) machine::push_key(key.scan_code, key.character);
    host.keys.clear();
    if (host.fast) trace_frame(frame);
    keep_frame(frame);
    if (page_frame(static_cast<unsigned>(frame.number), !frame.unchanged)) host.pause_due = true;
}

void on_waiting(void*) {
    if (!host.pause_due) return;
    host.pause_due = false;
    page_pause();
}

void on_audio(void*, const machine::s16* samples, std::size_t frames) {
    host.audio_frames += static_cast<double>(frames);
    if (host.fast) {
        if (host.sound_crc) host.audio_crc.add(reinterpret_cast<const std::uint8_t*>(samples), frames * 4);  // little-endian, as in a WAV
        return;
    }
    page_audio(samples, frames);
}

void on_key_wait(void*) {
    // As intro-capture --keys auto: a Space two seconds of machine time after each wait begins.
    if (host.fast) machine::schedule_key(machine::now() + 2 * machine::PIT_HZ, 0x39, ' ');  // Space
    page_key_wait(static_cast<unsigned>(machine::frame_count()));
}

void on_console(void*, const char* text, std::size_t length) { page_console(text, length); }

std::string read_info_file() {
    std::string bytes;
    if (std::FILE* file = std::fopen(INFO_FILE, "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
        std::fclose(file);
    }
    return bytes;
}

}  // namespace

extern "C" {

// Runs the intro once on a fresh machine and returns the program's return code. mode 0: the
// page's paced run; 1: the fast run for tests, every frame traced and the sound checksummed; 2:
// the fast run with the frames traced alone, as intro-capture --trace-frames runs (the
// benchmark's peer, which checksums no sound).
EMSCRIPTEN_KEEPALIVE int web_run(int mode) {
    host = Host{};
    host.fast = mode != 0;
    host.sound_crc = mode == 1;
    if (host.fast) host.trace = hosts::FRAME_TRACE_HEADER;
    // The info file of a run before, which the program would find: it makes the file anew. A
    // fresh instance has none, and looking for a file that is not there costs its file system half
    // a millisecond.
    if (runs++ > 0) std::remove(INFO_FILE);
    machine::reset();
    machine::Hooks hooks;
    hooks.frame = on_frame;
    hooks.audio = on_audio;
    hooks.key_wait = on_key_wait;
    hooks.waiting = on_waiting;
    hooks.console = on_console;
    machine::set_hooks(hooks);
    presentation::restore_program_image();
    presentation::run_timeline();
    machine::audio_flush();  // the samples after the last frame
    machine::set_hooks({});
    host.info_file = read_info_file();
    return machine::return_code();
}

// A key press from the page: its KeyboardEvent.code, written into web_key_code() beforehand, and
// the modifiers held (1 Shift, 2 Ctrl, 4 Alt, 8 Caps Lock, 16 Num Lock). Returns the BIOS word
// passed to the program (scan code << 8 | character), 0 when the key puts nothing in the buffer
// (a Shift, a lock), -1 for a key the PC keyboard does not have. The code goes through a buffer
// of ours: while the program is suspended, Emscripten's ccall answers only with a promise. A code
// whose UTF-8 and NUL do not fit into web_key_code_size() bytes is no key of a PC keyboard: the
// page drops it.
EMSCRIPTEN_KEEPALIVE char* web_key_code() { return host_key_code; }
EMSCRIPTEN_KEEPALIVE unsigned web_key_code_size() { return sizeof host_key_code; }
EMSCRIPTEN_KEEPALIVE int web_key_event(int modifiers) {
    const hosts::PcKey* key =
        hosts::pc_key_by_code(std::string_view(host_key_code, strnlen(host_key_code, sizeof host_key_code)));
    if (!key) return -1;
    const hosts::KeyModifiers held{(modifiers & 1) != 0, (modifiers & 2) != 0, (modifiers & 4) != 0,
                                   (modifiers & 8) != 0, (modifiers & 16) != 0};
    const std::uint16_t word = hosts::bios_key_word(*key, held);
    if (word && !host.fast)  // the test run answers its own key waits
        host.keys.push_back({static_cast<machine::u8>(word >> 8), static_cast<machine::u8>(word)});
    return word;
}

// The latest frame as 640 x 480 RGBA, the picture of the capture host's --png-4x3 frames;
// null before the first frame.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_frame_rgba() {
    if (!host.frame.pixels) return nullptr;
    rgba.resize(static_cast<std::size_t>(CANVAS.width) * CANVAS.height * 4);
    hosts::frame_to_pixels(host.frame, CANVAS, 4, rgba.data());
    return rgba.data();
}
EMSCRIPTEN_KEEPALIVE unsigned web_frame_number() { return static_cast<unsigned>(host.frame.number); }

// What the run made, for the page and its tests.
EMSCRIPTEN_KEEPALIVE double web_audio_frames() { return host.audio_frames; }
EMSCRIPTEN_KEEPALIVE unsigned web_audio_crc32() { return host.audio_crc.value(); }
EMSCRIPTEN_KEEPALIVE const char* web_trace() { return host.trace.c_str(); }
EMSCRIPTEN_KEEPALIVE unsigned web_trace_size() { return static_cast<unsigned>(host.trace.size()); }
EMSCRIPTEN_KEEPALIVE const char* web_info_file() { return host.info_file.data(); }
EMSCRIPTEN_KEEPALIVE unsigned web_info_file_size() { return static_cast<unsigned>(host.info_file.size()); }

// The invitation the program writes into its info file, for the page to show at any time: the
// code page 437 bytes and the same text in UTF-8, line ends as they are (CR LF).
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_invitation() { return assets::InfoText; }
EMSCRIPTEN_KEEPALIVE unsigned web_invitation_size() { return sizeof assets::InfoText; }
EMSCRIPTEN_KEEPALIVE const char* web_invitation_utf8() {
    if (invitation_utf8.empty())
        for (const machine::u8 c : assets::InfoText) {
            if (c == '\r' || c == '\n' || c == '\t') invitation_utf8 += static_cast<char>(c);
            else machine::append_utf8(invitation_utf8, machine::cp437_glyph(c));
        }
    return invitation_utf8.c_str();
}
EMSCRIPTEN_KEEPALIVE unsigned web_invitation_utf8_size() { return static_cast<unsigned>(std::strlen(web_invitation_utf8())); }

}  // extern "C"
