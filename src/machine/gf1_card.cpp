// The Gravis UltraSound's GF1 chip at GF1_BASE_PORT: 1 MB of card memory, 32 voices of which the
// active ones (14 or more) are produced, 617,400 voice slots a second so 14 voices give 44,100
// stereo samples (more voices, fewer samples, each held over the 44,100 Hz stream). Every port handler first renders
// the output up to the access, so a register change lands on the sample where it happened.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "machine/internal.h"

namespace machine {
namespace {

constexpr u16 BASE = GF1_BASE_PORT;
constexpr u16 MIX_CONTROL = BASE + 0x000;
constexpr u16 VOICE_SELECT = BASE + 0x102;
constexpr u16 REGISTER_SELECT = BASE + 0x103;
constexpr u16 DATA_LOW = BASE + 0x104;
constexpr u16 DATA_HIGH = BASE + 0x105;
constexpr u16 DRAM_DATA = BASE + 0x107;

constexpr u32 DRAM_SIZE = 1u << 20;
constexpr u32 ADDRESS_MASK = DRAM_SIZE - 1;
constexpr u32 FRACTION_BITS = 9;
constexpr u32 POSITION_MASK = (DRAM_SIZE << FRACTION_BITS) - 1;  // 20 address bits, 9 fraction bits
constexpr int VOICES = 32;
constexpr int MIN_ACTIVE_VOICES = 14;
constexpr int MAX_VOLUME = 4095;

// Voice control and volume ramp control bits.
constexpr u8 STOPPED = 0x01;
constexpr u8 STOP = 0x02;
constexpr u8 LOOP = 0x08;
constexpr u8 BIDIRECTIONAL = 0x10;
constexpr u8 BACKWARD = 0x40;
// Reset register bits.
constexpr u8 RUN = 0x01;
constexpr u8 DAC_ON = 0x02;
// Mix control: bit 1 set turns line out off.
constexpr u8 LINE_OUT_OFF = 0x02;

constexpr double HEADROOM = 0.5;      // a full-volume voice at half of full scale
constexpr double HIGH_PASS_HZ = 5.0;  // the AC coupling of the analogue output

struct Voice {
    u8 control = STOPPED | STOP;
    u16 frequency = 0;
    u32 loop_start = 0;  // byte address << 9 | fraction
    u32 end = 0;
    u32 position = 0;
    u8 ramp_rate = 0;
    u8 ramp_start = 0;
    u8 ramp_end = 0;
    u8 ramp_control = STOPPED | STOP;
    u32 ramp_counter = 0;
    int volume = 0;  // the 12-bit logarithmic level, word >> 4
    u8 pan = 7;
};

struct Card {
    std::vector<u8> dram = std::vector<u8>(DRAM_SIZE, 0);
    std::array<Voice, VOICES> voices{};
    u8 voice_select = 0;
    u8 register_select = 0;
    u8 data_latch = 0;
    u32 dram_address = 0;
    u8 reset = 0;
    u8 mix_control = 0x03;
    u8 active_voices = 0xCD;
    double high_pass_in[2] = {0, 0};
    double high_pass_out[2] = {0, 0};
    int slot_credit = 0;      // voice slots not yet spent on a chip sample
    double held[2] = {0, 0};  // the chip's last sample, left and right
};

Card card;

struct Tables {
    std::array<float, MAX_VOLUME + 1> gain{};
    std::array<float, 16> pan_left{};
    std::array<float, 16> pan_right{};
    double high_pass_r = 0;
    Tables() {
        // Built with basic operations only (no pow), which IEEE arithmetic rounds the same way on
        // every platform: native and browser runs give the same samples.
        gain[0] = 0;
        double level = 1.0;
        for (int v = MAX_VOLUME; v >= 1; --v) {
            gain[v] = static_cast<float>(level);
            level /= 1.002709201;
        }
        for (int p = 0; p < 16; ++p) {
            pan_left[p] = static_cast<float>(std::sqrt((15.0 - p) / 15.0));
            pan_right[p] = static_cast<float>(std::sqrt(p / 15.0));
        }
        high_pass_r = 1.0 - 2.0 * 3.14159265358979323846 * HIGH_PASS_HZ / AUDIO_HZ;
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

int active_voice_count() { return std::max(MIN_ACTIVE_VOICES, (card.active_voices & 0x1F) + 1); }

float sample_at(u32 position) {
    const u32 address = (position >> FRACTION_BITS) & ADDRESS_MASK;
    const int a = static_cast<std::int8_t>(card.dram[address]);
    const int b = static_cast<std::int8_t>(card.dram[(address + 1) & ADDRESS_MASK]);
    const int fraction = static_cast<int>(position & ((1u << FRACTION_BITS) - 1));
    return static_cast<float>(a * 512 + (b - a) * fraction) * (1.0f / (128.0f * 512.0f));
}

void move_voice(Voice& v) {
    if (v.control & (STOPPED | STOP)) return;
    const std::int64_t step = v.frequency >> 1;  // 512ths of a byte per sample
    std::int64_t pos = v.position;
    const std::int64_t start = v.loop_start;
    const std::int64_t end = v.end;
    if (!(v.control & BACKWARD)) {
        pos += step;
        if (pos >= end) {
            const std::int64_t over = pos - end;
            if (!(v.control & LOOP)) {
                pos = end;
                v.control |= STOPPED;
            } else if (v.control & BIDIRECTIONAL) {
                pos = end - over;
                v.control |= BACKWARD;
            } else {
                pos = start + over;
            }
        }
    } else {
        pos -= step;
        if (pos <= start) {
            const std::int64_t under = start - pos;
            if (!(v.control & LOOP)) {
                pos = start;
                v.control |= STOPPED;
            } else if (v.control & BIDIRECTIONAL) {
                pos = start + under;
                v.control &= static_cast<u8>(~BACKWARD);
            } else {
                pos = end - under;
            }
        }
    }
    v.position = static_cast<u32>(pos) & POSITION_MASK;
}

void move_ramp(Voice& v) {
    if (v.ramp_control & (STOPPED | STOP)) return;
    static constexpr u32 INTERVALS[4] = {1, 8, 64, 512};
    if (++v.ramp_counter < INTERVALS[v.ramp_rate >> 6]) return;
    v.ramp_counter = 0;
    const int increment = v.ramp_rate & 0x3F;
    const int low = v.ramp_start * 16;
    const int high = v.ramp_end * 16;
    if (!(v.ramp_control & BACKWARD)) {
        v.volume = std::min(MAX_VOLUME, v.volume + increment);
        if (v.volume < high) return;
        if (!(v.ramp_control & LOOP)) {
            v.volume = high;
            v.ramp_control |= STOPPED;
        } else if (v.ramp_control & BIDIRECTIONAL) {
            v.volume = high;
            v.ramp_control |= BACKWARD;
        } else {
            v.volume = low;
        }
    } else {
        v.volume = std::max(0, v.volume - increment);
        if (v.volume > low) return;
        if (!(v.ramp_control & LOOP)) {
            v.volume = low;
            v.ramp_control |= STOPPED;
        } else if (v.ramp_control & BIDIRECTIONAL) {
            v.volume = low;
            v.ramp_control &= static_cast<u8>(~BACKWARD);
        } else {
            v.volume = high;
        }
    }
}

s16 to_pcm(double x) {
    const double scaled = std::round(x * 32767.0);
    return static_cast<s16>(std::clamp(scaled, -32768.0, 32767.0));
}

// One sample of the chip: every active voice sounded, then moved on.
void chip_sample(const Tables& t, int active, double mix[2]) {
    mix[0] = mix[1] = 0;
    for (int n = 0; n < active; ++n) {
        Voice& v = card.voices[n];
        const bool idle = (v.control & (STOPPED | STOP)) && (v.ramp_control & (STOPPED | STOP));
        if (idle && v.volume == 0) continue;  // silent and nothing moves
        if (v.volume != 0) {                  // a stopped voice still sounds the byte it stands on
            const float s = sample_at(v.position) * t.gain[v.volume];
            mix[0] += s * t.pan_left[v.pan];
            mix[1] += s * t.pan_right[v.pan];
        }
        move_voice(v);
        move_ramp(v);
    }
}

void render(s16* out, std::size_t frames) {
    const Tables& t = tables();
    const bool running = card.reset & RUN;
    const bool audible = running && (card.reset & DAC_ON) && !(card.mix_control & LINE_OUT_OFF);
    const int active = active_voice_count();
    for (std::size_t i = 0; i < frames; ++i) {
        // An output sample lasts 14 voice slots and a chip sample one slot per active voice: with
        // more than 14 voices the chip's own rate falls below 44,100 and its samples are held.
        if (running) {
            card.slot_credit += MIN_ACTIVE_VOICES;
            while (card.slot_credit >= active) {
                chip_sample(t, active, card.held);
                card.slot_credit -= active;
            }
        } else {
            card.held[0] = card.held[1] = 0;
        }
        for (int c = 0; c < 2; ++c) {
            const double in = audible ? card.held[c] * HEADROOM : 0.0;
            card.high_pass_out[c] = in - card.high_pass_in[c] + t.high_pass_r * card.high_pass_out[c];
            card.high_pass_in[c] = in;
            out[2 * i + c] = to_pcm(card.high_pass_out[c]);
        }
    }
}

void render_to_now() {
    const u64 due = audio_samples_due();
    s16 buffer[2 * 512];
    while (audio_samples_emitted() < due) {
        const std::size_t frames = static_cast<std::size_t>(std::min<u64>(512, due - audio_samples_emitted()));
        render(buffer, frames);
        audio_emit(buffer, frames);
    }
}

bool is_word_register(u8 reg) {
    switch (reg & 0x7F) {
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x09:
        case 0x0A:
        case 0x0B:
            return true;
        default:
            return reg == 0x43;
    }
}

u32 set_high(u32 address, u16 word) { return (address & 0xFFFF) | (static_cast<u32>(word & 0x1FFF) << 16); }
u32 set_low(u32 address, u16 word) { return (address & ~0xFFFFu) | word; }

void reset_chip() {
    for (Voice& v : card.voices) {
        v.control = STOPPED;
        v.ramp_control = STOPPED;
        v.volume = 0;
        v.pan = 7;
    }
}

void write_register(u8 reg, u16 word, u8 byte) {
    Voice& v = card.voices[card.voice_select & 0x1F];
    switch (reg) {
        case 0x00:
            v.control = byte;
            break;
        case 0x01:
            v.frequency = word;
            break;
        case 0x02:
            v.loop_start = set_high(v.loop_start, word);
            break;
        case 0x03:
            v.loop_start = set_low(v.loop_start, static_cast<u16>(word & ~0x1F));
            break;  // 4 fraction bits kept
        case 0x04:
            v.end = set_high(v.end, word);
            break;
        case 0x05:
            v.end = set_low(v.end, static_cast<u16>(word & ~0x1F));
            break;
        case 0x06:
            v.ramp_rate = byte;
            break;
        case 0x07:
            v.ramp_start = byte;
            break;
        case 0x08:
            v.ramp_end = byte;
            break;
        case 0x09:
            v.volume = word >> 4;
            break;
        case 0x0A:
            v.position = set_high(v.position, word);
            break;
        case 0x0B:
            v.position = set_low(v.position, word);
            break;
        case 0x0C:
            v.pan = byte & 0x0F;
            break;
        case 0x0D:
            v.ramp_control = byte;
            v.ramp_counter = 0;
            break;
        case 0x0E:
            card.active_voices = byte;
            break;
        case 0x43:
            card.dram_address = (card.dram_address & 0xF0000) | word;
            break;
        case 0x44:
            card.dram_address = (card.dram_address & 0xFFFF) | (static_cast<u32>(byte & 0x0F) << 16);
            break;
        case 0x4C:
            card.reset = byte;
            if (!(byte & RUN)) reset_chip();
            break;
        default:
            break;
    }
}

u16 read_register(u8 reg) {
    const Voice& v = card.voices[card.voice_select & 0x1F];
    switch (reg) {
        case 0x80:
            return v.control;
        case 0x81:
            return v.frequency;
        case 0x82:
            return static_cast<u16>(v.loop_start >> 16);
        case 0x83:
            return static_cast<u16>(v.loop_start);
        case 0x84:
            return static_cast<u16>(v.end >> 16);
        case 0x85:
            return static_cast<u16>(v.end);
        case 0x86:
            return v.ramp_rate;
        case 0x87:
            return v.ramp_start;
        case 0x88:
            return v.ramp_end;
        case 0x89:
            return static_cast<u16>(v.volume << 4);
        case 0x8A:
            return static_cast<u16>(v.position >> 16);
        case 0x8B:
            return static_cast<u16>(v.position);
        case 0x8C:
            return v.pan;
        case 0x8D:
            return v.ramp_control;
        case 0x8E:
            return card.active_voices;
        case 0x43:
            return static_cast<u16>(card.dram_address);
        case 0x44:
            return static_cast<u16>(card.dram_address >> 16);
        case 0x4C:
            return card.reset;
        default:
            return 0xFF;
    }
}

u8 read_port(u16 port) {
    render_to_now();
    switch (port) {
        case VOICE_SELECT:
            return card.voice_select;
        case REGISTER_SELECT:
            return card.register_select;
        case DATA_LOW:
            return static_cast<u8>(read_register(card.register_select));
        case DATA_HIGH: {
            const u16 value = read_register(card.register_select);
            return static_cast<u8>(is_word_register(card.register_select) ? value >> 8 : value);
        }
        case DRAM_DATA:
            return card.dram[card.dram_address];
        default:
            return 0xFF;
    }
}

void write_port(u16 port, u8 value) {
    render_to_now();
    switch (port) {
        case MIX_CONTROL:
            card.mix_control = value;
            break;
        case VOICE_SELECT:
            card.voice_select = value;
            break;
        case REGISTER_SELECT:
            card.register_select = value;
            break;
        case DATA_LOW:
            card.data_latch = value;
            break;  // latched until the high byte commits
        case DATA_HIGH: {
            // A word register takes the whole word; a byte register the byte (the high byte of a word).
            const u16 word = static_cast<u16>(card.data_latch | (value << 8));
            write_register(card.register_select, word, value);
            break;
        }
        case DRAM_DATA:
            card.dram[card.dram_address] = value;
            break;
        default:
            break;
    }
}

}  // namespace

void gf1_card_reset() {
    card = Card{};
    bus_register(MIX_CONTROL, MIX_CONTROL, nullptr, write_port);
    bus_register(VOICE_SELECT, DRAM_DATA, read_port, write_port);
}

void gf1_card_sync() { render_to_now(); }

}  // namespace machine

namespace machine {

float card_voice_level(unsigned voice) {
    const Voice& v = card.voices[voice % VOICES];
    // A stopped voice holds a constant level, which the output's AC coupling takes away.
    if (v.control & (STOPPED | STOP)) return 0;
    return tables().gain[std::clamp(v.volume, 0, MAX_VOLUME)];
}

}  // namespace machine
