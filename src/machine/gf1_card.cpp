// The Gravis UltraSound's GF1 chip at GF1_BASE_PORT: 1 MB of card memory, 32 voices of which the
// active ones (14 or more) are produced, 617,400 voice slots a second so 14 voices give 44,100
// stereo samples (more voices, fewer samples, each held over the 44,100 Hz stream). Every port
// handler first renders the output up to the access, so a register change lands on the sample
// where it happened. The rendering goes by spans: between two events of a voice (an end or loop
// point, a ramp step) nothing about it needs a test, so the sounding voices step together, their
// sum kept in registers, straight into the output's filter.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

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

constexpr std::size_t BLOCK = 512;   // output samples rendered at a time
// Chip samples a block can take: one per output sample, and a few more in the first one after
// the active voices were cut down, which still has the slot credit of the longer round.
constexpr std::size_t MAX_CHIP_SAMPLES = BLOCK + VOICES / MIN_ACTIVE_VOICES;
// Left and right side by side: one vector operation does both, each rounded as alone.
using Stereo = double __attribute__((vector_size(16)));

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
    float peak = 0;  // the loudest sample since card_voice_peak last read it, for level meters
};

struct Card {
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

// The card's memory, kept apart from the rest of its state: a program starts with it all zero, as
// static storage comes, and a reset clears it only once something was written (1 MB need not be
// cleared for every machine a process makes). One byte more than fitted: a copy of byte 0, so
// that the byte after the last one, which interpolation reads, is found without wrapping.
std::array<u8, DRAM_SIZE + 1> dram;
bool dram_written = false;

// Whether the voices' loudest samples are kept for level meters: only a host that shows them
// asks, the others spare the mixing loop the work. A setting of the host's, so a reset leaves it
// as it is.
bool keep_peaks = false;

// A sample is interpolated in 512ths of a byte step, so full scale is 128 * 512.
constexpr float SAMPLE_UNIT = 1.0f / (128.0f * 512.0f);

struct Tables {
    // The level of each volume times SAMPLE_UNIT: scaling by a power of two is exact, so one
    // multiplication gives what scaling the sample first and then applying the level gives.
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
            gain[v] = static_cast<float>(level) * SAMPLE_UNIT;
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

constexpr u32 RAMP_INTERVALS[4] = {1, 8, 64, 512};

bool halted(u8 control) { return control & (STOPPED | STOP); }

// The voice's move after one sample, at its end or loop point: the step that is not a plain
// addition. Between such points a voice moves by its step alone (see linear_moves).
void move_voice(Voice& v) {
    if (halted(v.control)) return;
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

// How many moves from here are plain additions of the step, before one reaches the end (or,
// backwards, the loop start). A halted voice or a step of 0 inside the bounds never gets there.
u64 linear_moves(const Voice& v) {
    constexpr u64 ALWAYS = ~u64{0};
    if (halted(v.control)) return ALWAYS;
    const u64 step = v.frequency >> 1;
    if (!(v.control & BACKWARD)) {
        if (v.position >= v.end) return 0;
        return step == 0 ? ALWAYS : (v.end - 1 - v.position) / step;
    }
    if (v.position <= v.loop_start) return 0;
    return step == 0 ? ALWAYS : (v.position - v.loop_start - 1) / step;
}

// The volume ramp's step, taken when its counter reaches the interval.
void step_ramp(Voice& v) {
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

// The gains of the sounding voices (the lanes, see Lane) for each chip sample of a block, four
// lanes side by side: one load gives a group of four their gains for a sample. Most of the time a
// voice's volume holds from one block to the next: a lane's column is then filled only when its
// volume changes.
struct LaneGains {
    float gains[MAX_CHIP_SAMPLES][4];
    int level[4] = {-1, -1, -1, -1};  // the volume whose gain fills the whole column, or -1
};

// A lane's gains: every fourth float of its group's table.
struct GainColumn {
    float* first;
    int& level;
    float& operator[](std::size_t i) const { return first[4 * i]; }
    void fill(std::size_t from, std::size_t count, float gain) const {
        for (std::size_t i = from; i < from + count; ++i) (*this)[i] = gain;
    }
};

// The gain of each of the next n samples, the ramp moved on as it goes: its volume holds until
// the counter, counted up once a sample, reaches the interval. True when all are silent.
bool ramp_gains(const Tables& t, Voice& v, const GainColumn& column, std::size_t n) {
    if (halted(v.ramp_control)) {
        if (column.level != v.volume) {
            column.fill(0, MAX_CHIP_SAMPLES, t.gain[v.volume]);
            column.level = v.volume;
        }
        return v.volume == 0;
    }
    column.level = -1;
    bool silent = true;
    std::size_t k = 0;
    while (k < n) {
        std::size_t hold = n - k;
        if (!halted(v.ramp_control)) {
            const u32 interval = RAMP_INTERVALS[v.ramp_rate >> 6];
            hold = v.ramp_counter + 1 >= interval ? 1 : std::min<std::size_t>(hold, interval - v.ramp_counter);
        }
        column.fill(k, hold, t.gain[v.volume]);
        silent = silent && v.volume == 0;
        k += hold;
        if (halted(v.ramp_control)) break;
        v.ramp_counter += static_cast<u32>(hold);
        if (v.ramp_counter >= RAMP_INTERVALS[v.ramp_rate >> 6]) {
            v.ramp_counter = 0;
            step_ramp(v);
        }
    }
    return silent;
}

// The card's analogue output for one block: the line out and the AC coupling (a high-pass), one
// output sample at a time, into `filtered` for the converter, which takes the block at the end. A
// value of a few doubles: the mixing loop keeps a copy of it in registers.
struct Output {
    double* filtered;  // left and right after the high-pass
    double line_out;   // the level at the line out: HEADROOM, or 0 when it is off
    double r;
    Stereo held;       // the chip's last sample
    Stereo in_before;
    Stereo out_before;

    Output(double* scratch, bool audible, double high_pass_r)
        : filtered(scratch), line_out(audible ? HEADROOM : 0.0), r(high_pass_r), held{card.held[0], card.held[1]},
          in_before{card.high_pass_in[0], card.high_pass_in[1]}, out_before{card.high_pass_out[0], card.high_pass_out[1]} {}
    // The block's end: the filter's state back to the card, the block to the converter.
    void finish(s16* out, std::size_t frames) const {
        for (int c = 0; c < 2; ++c) {
            card.held[c] = held[c];
            card.high_pass_in[c] = in_before[c];
            card.high_pass_out[c] = out_before[c];
        }
        gf1_output_samples(filtered, 2 * frames, out);
    }
    void take(std::size_t i, double left, double right) { take(i, Stereo{left, right}); }
    void take(std::size_t i, Stereo sample) {
        held = sample;
        // With the line out off a negative sample gives -0 where 0 was: no sample changes.
        const Stereo in = held * line_out;
        out_before = in - in_before + r * out_before;
        in_before = in;
        std::memcpy(&filtered[2 * i], &out_before, sizeof out_before);
    }
};

// Chip samples kept for an output that holds them over several output samples.
struct ChipBuffer {
    double* left;
    double* right;
    void take(std::size_t i, double l, double r) const {
        left[i] = l;
        right[i] = r;
    }
    void take(std::size_t i, Stereo sample) const { take(i, sample[0], sample[1]); }
};

// A voice that sounds in this block, in voice order: its position and step held locally while
// it moves by plain steps.
struct Lane {
    Voice* voice;
    const float* gains;  // per chip sample of the block: every fourth float (see LaneGains)
    u32 position;
    u32 delta;           // the step, as an addition modulo 2^32 (negative going backwards)
    float pan_left;
    float pan_right;
    u64 linear;          // plain steps left before the next end or loop point
    float peak;          // the loudest sample in this block so far
};

// A voice's move per sample between its end and loop points, as an addition modulo 2^32.
u32 position_delta(const Voice& v) {
    const u32 step = halted(v.control) ? 0 : v.frequency >> 1;
    return (v.control & BACKWARD) ? 0u - step : step;
}

void load_lane(Lane& lane) {
    lane.position = lane.voice->position;
    lane.delta = position_delta(*lane.voice);
    lane.linear = linear_moves(*lane.voice);
}

// n samples of a voice that makes no sound: only its end and loop points need a look.
void move_silently(Voice& v, std::size_t n) {
    for (std::size_t k = 0; k < n;) {
        const u64 plain = std::min<u64>(linear_moves(v), n - k);
        v.position += static_cast<u32>(plain) * position_delta(v);
        k += static_cast<std::size_t>(plain);
        if (k < n) {
            move_voice(v);
            ++k;
        }
    }
}

// The voice's sample at a position, in 512ths of a byte step: linear interpolation between the
// byte there and the next. A position holds 29 bits (the registers have no more, a move past an
// end or loop point is cut to them, and plain steps stay between the voice's loop start and end),
// so its byte address is inside the card's memory as it is.
float sample_at(const u8* dram, u32 position) {
    const u8* bytes = &dram[position >> FRACTION_BITS];
    const int a = static_cast<std::int8_t>(bytes[0]);
    const int b = static_cast<std::int8_t>(bytes[1]);
    const int fraction = static_cast<int>(position & ((1u << FRACTION_BITS) - 1));
    return static_cast<float>(a * 512 + (b - a) * fraction);
}

// Chip samples from..to-1 while no lane reaches an end or loop point: every lane's sample added
// in voice order, the sum and the lanes' positions kept in registers. N lanes fixed at compile
// time, or (N = 0) `count` of them; PEAKS: each lane's loudest sample kept for the meters.
template <int N, bool PEAKS, typename Sink>
void mix_plain_steps(Lane* lanes, int count, const u8* dram, std::size_t from, std::size_t to, Sink& sink) {
    constexpr int MAX = N != 0 ? N : VOICES;
    const int n = N != 0 ? N : count;
    u32 position[MAX];
    float peak[MAX];
    const float* gains[(MAX + 3) / 4];  // each group of four lanes' table
    for (int k = 0; k < n; ++k) {
        position[k] = lanes[k].position;
        peak[k] = lanes[k].peak;
        if (k % 4 == 0) gains[k / 4] = lanes[k].gains;
    }
    for (std::size_t i = from; i < to; ++i) {
        double l = 0, r = 0;
        for (int k = 0; k < n; ++k) {
            const float s = sample_at(dram, position[k]) * gains[k / 4][4 * i + k % 4];
            // The first lane's share starts the sum: adding it to 0 could only turn a -0 into
            // +0, which no output sample shows.
            l = k == 0 ? s * lanes[k].pan_left : l + s * lanes[k].pan_left;
            r = k == 0 ? s * lanes[k].pan_right : r + s * lanes[k].pan_right;
            if constexpr (PEAKS) peak[k] = std::max(peak[k], std::fabs(s));
            position[k] += lanes[k].delta;
        }
        sink.take(i, l, r);
    }
    for (int k = 0; k < n; ++k) {
        lanes[k].position = position[k];
        lanes[k].peak = peak[k];
    }
}

#if defined(__wasm_simd128__)
// The same, four lanes side by side in each vector: their positions, steps, samples and gains
// go together, and only the sum, in voice order, takes one lane after the other. A group of
// fewer than four lanes is filled with lanes panned to nowhere: adding their 0 to the sum
// changes it at most from -0 to +0. A routine of its own, called once a span: a browser's engine
// soon has it compiled optimised, being small, and runs that code from its next call on (the
// mixing inside a longer routine called once a block ran as baseline code for about a quarter of
// its time in the intro's run).
template <int G, bool PEAKS, typename Sink>
[[gnu::noinline]] void mix_plain_steps_x4(Lane* lanes, int count, const u8* dram, std::size_t from, std::size_t to, Sink& to_sink) {
    Sink sink = to_sink;  // a copy in registers: the output's stores might alias the referenced one
    constexpr int GROUPS = G != 0 ? G : VOICES / 4;
    const int groups = G != 0 ? G : (count + 3) / 4;
    v128_t position[GROUPS], delta[GROUPS], pans_low[GROUPS], pans_high[GROUPS], peak[GROUPS];
    const float* gains[GROUPS];
    for (int g = 0; g < groups; ++g) {
        u32 p[4] = {}, d[4] = {};
        float left[4] = {}, right[4] = {}, top[4] = {};
        for (int j = 0; j < 4; ++j) {
            const int k = 4 * g + j;
            if (k >= count) continue;
            p[j] = lanes[k].position;
            d[j] = lanes[k].delta;
            left[j] = lanes[k].pan_left;
            right[j] = lanes[k].pan_right;
            top[j] = lanes[k].peak;
        }
        gains[g] = lanes[4 * g].gains;  // the group's table, its first column
        position[g] = wasm_v128_load(p);
        delta[g] = wasm_v128_load(d);
        pans_low[g] = wasm_f32x4_make(left[0], right[0], left[1], right[1]);
        pans_high[g] = wasm_f32x4_make(left[2], right[2], left[3], right[3]);
        peak[g] = wasm_v128_load(top);
    }
    // A group's samples at its positions, times the gains of chip sample i.
    const auto samples = [&](int g, std::size_t i) {
        const v128_t at = wasm_u32x4_shr(position[g], FRACTION_BITS);
        // The byte at each position and the next, side by side in the low half, to 16 bits:
        // a pair per lane, which one multiply-add weighs by 512 - fraction and fraction.
        v128_t bytes = wasm_i64x2_splat(0);
        bytes = wasm_v128_load16_lane(dram + wasm_u32x4_extract_lane(at, 0), bytes, 0);
        bytes = wasm_v128_load16_lane(dram + wasm_u32x4_extract_lane(at, 1), bytes, 1);
        bytes = wasm_v128_load16_lane(dram + wasm_u32x4_extract_lane(at, 2), bytes, 2);
        bytes = wasm_v128_load16_lane(dram + wasm_u32x4_extract_lane(at, 3), bytes, 3);
        const v128_t fraction = wasm_v128_and(position[g], wasm_i32x4_splat((1 << FRACTION_BITS) - 1));
        const v128_t weights = wasm_v128_or(wasm_i32x4_shl(fraction, 16), wasm_i32x4_sub(wasm_i32x4_splat(512), fraction));
        const v128_t level = wasm_i32x4_dot_i16x8(wasm_i16x8_extend_low_i8x16(bytes), weights);
        position[g] = wasm_i32x4_add(position[g], delta[g]);
        return wasm_f32x4_mul(wasm_f32x4_convert_i32x4(level), wasm_v128_load(gains[g] + 4 * i));
    };
    // The sum of sample i in voice order, into the sink.
    const auto mix = [&](const v128_t* made, std::size_t i) {
        v128_t sum = wasm_f64x2_splat(0);  // left and right
        for (int g = 0; g < groups; ++g) {
            const v128_t s = made[g];
            if constexpr (PEAKS) peak[g] = wasm_f32x4_pmax(peak[g], wasm_f32x4_abs(s));
            const v128_t low = wasm_f32x4_mul(wasm_i32x4_shuffle(s, s, 0, 0, 1, 1), pans_low[g]);
            const v128_t high = wasm_f32x4_mul(wasm_i32x4_shuffle(s, s, 2, 2, 3, 3), pans_high[g]);
            sum = g == 0 ? wasm_f64x2_promote_low_f32x4(low) : wasm_f64x2_add(sum, wasm_f64x2_promote_low_f32x4(low));
            sum = wasm_f64x2_add(sum, wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(low, low, 2, 3, 2, 3)));
            sum = wasm_f64x2_add(sum, wasm_f64x2_promote_low_f32x4(high));
            sum = wasm_f64x2_add(sum, wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(high, high, 2, 3, 2, 3)));
        }
        sink.take(i, reinterpret_cast<const Stereo&>(sum));
    };
    // Each sample's bytes fetched two samples before its sum is taken: the loads of one and the
    // sums of an earlier one come close together in the code, and the processor overlaps them.
    if (from < to) {
        v128_t made[GROUPS], next[GROUPS];
        for (int g = 0; g < groups; ++g) made[g] = samples(g, from);
        if (from + 1 < to)
            for (int g = 0; g < groups; ++g) next[g] = samples(g, from + 1);
        std::size_t i = from;
        for (; i + 2 < to; ++i) {
            v128_t after[GROUPS];
            for (int g = 0; g < groups; ++g) after[g] = samples(g, i + 2);
            mix(made, i);
            for (int g = 0; g < groups; ++g) {
                made[g] = next[g];
                next[g] = after[g];
            }
        }
        mix(made, i);
        if (i + 1 < to) mix(next, i + 1);
    }
    to_sink = sink;
    for (int g = 0; g < groups; ++g) {
        u32 p[4];
        float top[4];
        wasm_v128_store(p, position[g]);
        wasm_v128_store(top, peak[g]);
        for (int j = 0; j < 4 && 4 * g + j < count; ++j) {
            lanes[4 * g + j].position = p[j];
            lanes[4 * g + j].peak = top[j];
        }
    }
}
#endif

template <bool PEAKS, typename Sink>
void mix_lanes(Lane* lanes, int count, const u8* dram, std::size_t from, std::size_t to, Sink& sink) {
#if defined(__wasm_simd128__)
    if (count > 8) return mix_plain_steps_x4<0, PEAKS>(lanes, count, dram, from, to, sink);
    if (count > 4) return mix_plain_steps_x4<2, PEAKS>(lanes, count, dram, from, to, sink);
    if (count > 0) return mix_plain_steps_x4<1, PEAKS>(lanes, count, dram, from, to, sink);
#endif
    switch (count) {
        case 1: mix_plain_steps<1, PEAKS>(lanes, count, dram, from, to, sink); break;
        case 2: mix_plain_steps<2, PEAKS>(lanes, count, dram, from, to, sink); break;
        case 3: mix_plain_steps<3, PEAKS>(lanes, count, dram, from, to, sink); break;
        case 4: mix_plain_steps<4, PEAKS>(lanes, count, dram, from, to, sink); break;
        default: mix_plain_steps<0, PEAKS>(lanes, count, dram, from, to, sink); break;
    }
}

// n chip samples of every active voice, summed in voice order as the chip does. The volume of
// each voice is worked out for the block first (its ramp); then all sounding voices move together
// by plain steps, stopping only at a sample where one of them reaches an end or loop point.
template <typename Sink>
void chip_samples(const Tables& t, int active, std::size_t n, Sink& sink) {
    static LaneGains gains[VOICES / 4];
    Lane lanes[VOICES];
    int count = 0;
    const u8* memory = dram.data();
    for (int i = 0; i < active; ++i) {
        Voice& v = card.voices[i];
        if (v.volume == 0 && halted(v.control) && halted(v.ramp_control)) continue;  // silent and nothing moves
        LaneGains& group = gains[count / 4];
        const GainColumn column{&group.gains[0][count % 4], group.level[count % 4]};
        if (ramp_gains(t, v, column, n)) {  // silent all through
            move_silently(v, n);
            continue;
        }
        Lane& lane = lanes[count++];
        lane.voice = &v;
        lane.gains = column.first;
        lane.pan_left = t.pan_left[v.pan];
        lane.pan_right = t.pan_right[v.pan];
        lane.peak = 0;
        load_lane(lane);
    }
    std::size_t k = 0;
    while (k < n) {
        u64 plain = n - k;
        for (int j = 0; j < count; ++j) plain = std::min(plain, lanes[j].linear);
        const std::size_t to = k + static_cast<std::size_t>(plain);
        if (keep_peaks)
            mix_lanes<true>(lanes, count, memory, k, to, sink);
        else
            mix_lanes<false>(lanes, count, memory, k, to, sink);
        for (int j = 0; j < count; ++j) lanes[j].linear -= plain;
        k = to;
        if (k == n) break;
        // A sample at which some lane reaches its end or loop point: that lane moves as the chip
        // moves it there, the others by their step.
        double l = 0, r = 0;
        for (int j = 0; j < count; ++j) {
            Lane& lane = lanes[j];
            const float s = sample_at(memory, lane.position) * lane.gains[4 * k];
            l += s * lane.pan_left;
            r += s * lane.pan_right;
            if (keep_peaks) lane.peak = std::max(lane.peak, std::fabs(s));
            if (lane.linear == 0) {
                lane.voice->position = lane.position;
                move_voice(*lane.voice);
                load_lane(lane);
            } else {
                lane.position += lane.delta;
                --lane.linear;
            }
        }
        sink.take(k, l, r);
        ++k;
    }
    for (int j = 0; j < count; ++j) {
        lanes[j].voice->position = lanes[j].position;
        lanes[j].voice->peak = std::max(lanes[j].voice->peak, lanes[j].peak);
    }
}

// The chip's samples held over the 44,100 Hz stream (with more than 14 active voices its own
// rate is lower, and a chip sample lasts over several output samples), and the silence of a chip
// held in reset. Out of render, with an output of its own: a browser's engine runs a routine as
// baseline code until it has compiled it optimised, which takes the longer the larger the
// routine (render with its mixing in node: 13 ms instead of 41).
[[gnu::noinline]] void render_held(const Tables& t, int active, bool running, bool audible, s16* out, std::size_t frames) {
    double filtered[2 * BLOCK];
    Output output(filtered, audible, t.high_pass_r);
    if (!running) {
        for (std::size_t i = 0; i < frames; ++i) output.take(i, 0, 0);
        output.finish(out, frames);
        return;
    }
    std::size_t made_by[BLOCK];  // chip samples made up to each output sample
    std::size_t chip_count = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        card.slot_credit += MIN_ACTIVE_VOICES;
        while (card.slot_credit >= active) {
            card.slot_credit -= active;
            ++chip_count;
        }
        made_by[i] = chip_count;
    }
    double left[MAX_CHIP_SAMPLES], right[MAX_CHIP_SAMPLES];
    ChipBuffer chip{left, right};
    chip_samples(t, active, chip_count, chip);
    for (std::size_t i = 0; i < frames; ++i) {
        if (made_by[i] == 0) output.take(i, output.held[0], output.held[1]);
        else output.take(i, left[made_by[i] - 1], right[made_by[i] - 1]);
    }
    output.finish(out, frames);
}

// Apart from render_to_now, which every access to the card's ports calls: a browser's baseline
// code sets up a routine's whole frame at each call.
[[gnu::noinline]] void render(s16* out, std::size_t frames) {
    const Tables& t = tables();
    const bool running = card.reset & RUN;
    const bool audible = running && (card.reset & DAC_ON) && !(card.mix_control & LINE_OUT_OFF);
    const int active = active_voice_count();
    // An output sample lasts 14 voice slots and a chip sample one slot per active voice. With 14
    // voices, one chip sample is one output sample: mixed straight into the output.
    if (!running || active != MIN_ACTIVE_VOICES || card.slot_credit != 0) {
        render_held(t, active, running, audible, out, frames);
        return;
    }
    double filtered[2 * BLOCK];
    Output output(filtered, audible, t.high_pass_r);
    chip_samples(t, active, frames, output);
    output.finish(out, frames);
}

void render_to_now() {
    if (now() < audio_next_sample_time()) return;  // the usual case at a port access: nothing due
    const u64 due = audio_samples_due();
    s16 buffer[2 * BLOCK];
    while (audio_samples_emitted() < due) {
        const std::size_t frames = static_cast<std::size_t>(std::min<u64>(BLOCK, due - audio_samples_emitted()));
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
            return dram[card.dram_address];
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
            dram[card.dram_address] = value;
            if (card.dram_address == 0) dram[DRAM_SIZE] = value;
            dram_written = true;
            break;
        default:
            break;
    }
}

}  // namespace

// Rounds half away from zero as std::round does, and clips, without a call or a branch (several
// samples in one go where the processor has vectors of doubles): adding the largest double below
// one half, with the value's sign, and truncating reaches the next whole number exactly where the
// value is a half or more past one (for magnitudes far below 2^52).
void gf1_output_samples(const double* levels, std::size_t count, s16* out) {
    constexpr double JUST_BELOW_HALF = 0.49999999999999994;
    std::size_t i = 0;
#if defined(__SSE2__)
    // max and min as the processor has them pick the bound exactly where std::clamp does; the
    // packing's own saturation then never comes into play.
    const auto whole = [&](std::size_t at) {
        __m128d scaled = _mm_mul_pd(_mm_loadu_pd(levels + at), _mm_set1_pd(32767.0));
        scaled = _mm_min_pd(_mm_set1_pd(32767.0), _mm_max_pd(_mm_set1_pd(-32768.0), scaled));
        const __m128d half = _mm_or_pd(_mm_set1_pd(JUST_BELOW_HALF), _mm_and_pd(scaled, _mm_set1_pd(-0.0)));
        return _mm_cvttpd_epi32(_mm_add_pd(scaled, half));  // two in the low half
    };
    for (; i + 8 <= count; i += 8) {
        const __m128i low = _mm_unpacklo_epi64(whole(i), whole(i + 2));
        const __m128i high = _mm_unpacklo_epi64(whole(i + 4), whole(i + 6));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(low, high));
    }
#elif defined(__wasm_simd128__)
    // WebAssembly's conversion to an integer checks for NaN and range; instead the whole number
    // is added to 1.5 * 2^52 (see below) and read off the double's low half, and the narrowing
    // to 16 bits clips. Exact up to 2^31 / 32767 (65,000) times full scale; the card's output stays
    // below 32 (32 voices at full scale with the headroom, doubled at most by the high-pass).
    const auto whole = [&](std::size_t at) {
        const v128_t scaled = wasm_f64x2_mul(wasm_v128_load(levels + at), wasm_f64x2_splat(32767.0));
        const v128_t half = wasm_v128_or(wasm_f64x2_splat(JUST_BELOW_HALF), wasm_v128_and(scaled, wasm_f64x2_splat(-0.0)));
        return wasm_f64x2_add(wasm_f64x2_trunc(wasm_f64x2_add(scaled, half)), wasm_f64x2_splat(0x1.8p52));
    };
    for (; i + 8 <= count; i += 8) {
        const v128_t low = wasm_i32x4_shuffle(whole(i), whole(i + 2), 0, 2, 4, 6);
        const v128_t high = wasm_i32x4_shuffle(whole(i + 4), whole(i + 6), 0, 2, 4, 6);
        wasm_v128_store(out + i, wasm_i16x8_narrow_i32x4(low, high));
    }
#endif
    // One at a time: the whole number added to 1.5 * 2^52, where a double's last bit is worth 1,
    // read off the double's low bits (0x4338... is 1.5 * 2^52 itself) and clipped as an integer.
    // No conversion to an integer, which WebAssembly checks for range at every sample.
    for (; i < count; ++i) {
        const double scaled = levels[i] * 32767.0;
        const double placed = std::trunc(scaled + std::copysign(JUST_BELOW_HALF, scaled)) + 0x1.8p52;
        std::int64_t bits;
        std::memcpy(&bits, &placed, sizeof bits);
        out[i] = static_cast<s16>(std::clamp<std::int64_t>(bits - 0x4338000000000000, -32768, 32767));
    }
}

void gf1_card_reset() {
    card = Card{};
    if (dram_written) dram.fill(0);
    dram_written = false;
    bus_register(MIX_CONTROL, MIX_CONTROL, nullptr, write_port);
    bus_register(VOICE_SELECT, DRAM_DATA, read_port, write_port);
}

void gf1_card_sync() { render_to_now(); }

}  // namespace machine

namespace machine {

void card_keep_voice_peaks(bool keep) { keep_peaks = keep; }

float card_voice_peak(unsigned voice) {
    Voice& v = card.voices[voice % VOICES];
    // Already in units of full scale: the gain table holds the sample's own scale.
    const float peak = v.peak;
    v.peak = 0;
    return peak;
}

}  // namespace machine
