// The emulated PC as the hosts see it: reset, the clock, what comes out (frames, samples, console
// text) and what goes in (keys). The program never includes this; it reaches the machine through
// platform/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace machine {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s16 = std::int16_t;

// The PIT's input clock: the unit of machine time.
inline constexpr u64 PIT_HZ = 1'193'182;
// VGA timing of modes 13h/03h at 400 lines: 800 x 449 dots at 25.175 MHz.
inline constexpr u64 DOT_HZ = 25'175'000;
inline constexpr u64 DOTS_PER_LINE = 800;
inline constexpr u64 LINES_PER_FRAME = 449;
inline constexpr u64 DOTS_PER_FRAME = DOTS_PER_LINE * LINES_PER_FRAME;
inline constexpr u64 RETRACE_LINES = 2;
// The card's output rate with 14 active voices.
inline constexpr u32 AUDIO_HZ = 44'100;

// A scanned-out frame: palette indices and the DAC as they stood at the start of the retrace.
struct Frame {
    u64 number;           // 0 for the first retrace after reset
    bool text_mode;       // 80 x 25 text (640 x 400) or 256-colour graphics (320 x 400 / 320 x 200 doubled)
    u16 start_address;    // CRTC start address
    u16 width;            // 640 in text mode, 320 in graphics
    u16 height;           // 400
    const u8* pixels;     // width * height palette indices
    const u8* dac;        // 256 x (R, G, B), 6-bit components
    // The same mode, start address, picture and DAC as the frame handed over before it: a host
    // may show, encode or checksum the previous one again. False for the first frame a host sees.
    bool unchanged;
    // The same mode, start address and picture as the frame before, the DAC perhaps not (true
    // whenever `unchanged` is): a checksum of the pixels may be reused.
    bool same_pixels;
    // The same DAC as the frame before, the picture perhaps not (true whenever `unchanged` is): a
    // checksum of the DAC may be reused. False for the first frame a host sees.
    bool same_dac;
    // `height` flags: the row may differ from that row of the frame handed over before (every
    // row of the first frame a host sees, none when `same_pixels`). A row not flagged is the same.
    const bool* changed_rows;
};

// Where the machine's output goes. Any pointer may be null. Called from inside the program's run.
struct Hooks {
    void* context = nullptr;
    void (*frame)(void* context, const Frame& frame) = nullptr;
    // Interleaved stereo samples (left, right) at AUDIO_HZ.
    void (*audio)(void* context, const s16* samples, std::size_t frame_count) = nullptr;
    // INT 16h found the keyboard buffer empty and begins to wait.
    void (*key_wait)(void* context) = nullptr;
    // The program waits (for the retrace or a key) and the clock has just moved on: a host that
    // paces the run by real time may let it catch up here. Nothing of the machine changes meanwhile.
    void (*waiting)(void* context) = nullptr;
    // Text printed through DOS, as UTF-8.
    void (*console)(void* context, const char* utf8, std::size_t length) = nullptr;
    // An IRQ 0 is delivered: its handler (the INT 8 vector) is about to run / has returned.
    void (*interrupt_begin)(void* context) = nullptr;
    void (*interrupt_end)(void* context) = nullptr;
};

// A fresh machine: power-on state of every device, BIOS vectors, mode 03h, time 0.
void reset();
void set_hooks(const Hooks& hooks);

u64 now();                 // PIT input ticks since reset
// The CPU idles (interrupts enabled, as in a HLT loop) until machine time `time`.
void idle_until(u64 time);
u64 frame_count();         // retraces begun since reset

// The BIOS keyboard buffer (15 keys). Returns false when it is full and the key is lost.
bool push_key(u8 scan_code, u8 character);
// A key that arrives at machine time `at` (pushed when the clock reaches it; immediately if past).
void schedule_key(u64 at, u8 scan_code, u8 character);

// The loudest a voice of the sound card has sounded since the last call for it: the largest
// magnitude of its samples times its volume, before the pan (1 is a full-scale sample at full
// volume); then it counts again from 0. For level meters: it costs no machine time and changes
// no sample.
float card_voice_peak(unsigned voice);
// Whether the card keeps those peaks at all (it keeps none unless told to); without them every
// peak reads 0 and the mixing does less. No sample changes either way.
void card_keep_voice_peaks(bool keep);

// The I/O base of the sound card fitted in this machine.
inline constexpr u16 GF1_BASE_PORT = 0x240;

// DOS function 4Ch.
bool exited();
u8 return_code();

// The 80 x 25 text screen as 25 UTF-8 lines (trailing blanks removed), each ended by "\n".
std::string text_screen_utf8();

}  // namespace machine
