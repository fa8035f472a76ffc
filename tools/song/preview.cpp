/*
 * Plays a module in software and returns either 44.1 kHz stereo samples or a CSV of channel state.
 * Construction unpacks the samples into an image of the card's memory. Each tick() first hands the
 * state left by the previous tick to the voices, then reads a row or runs the per-tick effects, so
 * a note is heard one tick after its row is read. Between ticks render() mixes the voices, while
 * trace() prints the channel fields instead. Both advance the same counters and channel records,
 * so the exported functions build a fresh player for each run.
 */
#include "preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "hosts/common/wav_writer.h"
#include "player/module.h"
#include "tuning.h"

namespace song {
namespace {

using namespace player;

constexpr double OUTPUT_RATE = 44'100.0;
// Input clock of the PC's interval timer in hertz; set_tempo() divides timer counts by it to get
// seconds.
constexpr double PIT_RATE = 1'193'182.0;

// Indexed by note number, with 0 for no note and 88 as the last valid index. Twelve notes up halve
// the period: 856 at note 13, 428 at note 25. Lookups do not check the range.
const std::array<u16, 89> PERIODS = {
    0,   1712, 1616, 1525, 1440, 1359, 1283, 1211, 1143, 1078, 1010, 961, 907, 856, 808, 762, 720, 678,
    640, 604,  570,  538,  508,  480,  453,  428,  404,  381,  360,  339, 320, 302, 285, 269, 254, 240,
    226, 214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113, 107, 101, 95,  90,  85,
    80,  75,   71,   67,   63,   60,   57,   53,   50,   48,   45,   42,  40,  38,  36,  34,  32,  30,
    28,  27,   25,   24,   22,   21,   20,   19,   18,   17,   16,   15,  14,  13,  13,  12,  11};

// High bytes of the card's volume words for volume indexes 0..255.
const std::array<u8, 256> VOLUME_HIGH = {
    0x0A, 0x1E, 0x77, 0x87, 0x90, 0x97, 0x9C, 0xA0, 0xA4, 0xA7, 0xAA, 0xAC, 0xAE, 0xB0, 0xB2, 0xB4, 0xB6, 0xB7, 0xB9,
    0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC7, 0xC8, 0xC9, 0xC9, 0xCA,
    0xCA, 0xCB, 0xCB, 0xCC, 0xCC, 0xCD, 0xCD, 0xCE, 0xCE, 0xCF, 0xCF, 0xD0, 0xD0, 0xD1, 0xD1, 0xD2, 0xD2, 0xD3, 0xD3,
    0xD4, 0xD4, 0xD5, 0xD5, 0xD6, 0xD6, 0xD7, 0xD7, 0xD7, 0xD8, 0xD8, 0xD8, 0xD9, 0xD9, 0xD9, 0xD9, 0xDA, 0xDA, 0xDA,
    0xDA, 0xDB, 0xDB, 0xDB, 0xDB, 0xDC, 0xDC, 0xDC, 0xDC, 0xDD, 0xDD, 0xDD, 0xDD, 0xDE, 0xDE, 0xDE, 0xDE, 0xDF, 0xDF,
    0xDF, 0xDF, 0xE0, 0xE0, 0xE0, 0xE0, 0xE1, 0xE1, 0xE1, 0xE1, 0xE2, 0xE2, 0xE2, 0xE2, 0xE3, 0xE3, 0xE3, 0xE3, 0xE4,
    0xE4, 0xE4, 0xE4, 0xE5, 0xE5, 0xE5, 0xE5, 0xE6, 0xE6, 0xE6, 0xE6, 0xE7, 0xE7, 0xE7, 0xE7, 0xE7, 0xE8, 0xE8, 0xE8,
    0xE8, 0xE8, 0xE8, 0xE8, 0xE9, 0xE9, 0xE9, 0xE9, 0xE9, 0xE9, 0xE9, 0xE9, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA,
    0xEA, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEB, 0xEC, 0xEC, 0xEC, 0xEC, 0xEC, 0xEC, 0xEC, 0xEC, 0xED, 0xED,
    0xED, 0xED, 0xED, 0xED, 0xED, 0xED, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF,
    0xEF, 0xEF, 0xEF, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1,
    0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF2, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF4, 0xF4, 0xF4,
    0xF4, 0xF4, 0xF4, 0xF4, 0xF4, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6,
    0xF6, 0xF6, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7};

// One cycle in 64 steps with a peak of 8, so entry 16 is 8 and entry 48 is -8. vibrato_apply()
// divides the 8 out again with its shift by 3.
const std::array<int, 64> SINE = [] {
    std::array<int, 64> t{};
    for (int i = 0; i < 64; ++i)
        t[i] = static_cast<int>(std::lround(8.0 * std::sin(2.0 * 3.14159265358979 * i / 64.0)));
    return t;
}();

// The effect a channel repeats on the ticks between rows. scan_row() clears it and dispatch()
// picks a new one; commands that finish on the row itself leave it at NONE.
enum class Tick {
    NONE,
    ARPEGGIO,
    PORTA_UP,
    PORTA_DOWN,
    TONE_PORTA,
    VIBRATO,
    TONE_PORTA_SLIDE,
    VIBRATO_SLIDE,
    SLIDE,
    CUT,
    DELAY,
    RETRIG_RESET,
    RETRIG
};

// Holds two sets of state: what the row and effect code works on, and the voice as the card plays
// it. output_voices() carries the first over to the second at the start of a tick, so changes to a
// note do not touch the sounding voice halfway through.
struct Channel {
    u8 note = 0, instrument = 0;
    // prev_period keeps the period from before a tone portamento row's new note, and target is
    // where that slide ends.
    u16 period = 0, prev_period = 0, target = 0;
    u32 pitch = 0;
    // base_volume is the level a note without an instrument returns to. Slides and cuts change
    // volume alone, so such a note undoes them.
    int volume = 0, base_volume = 0, volslide = 0;
    // Entry 2 is the unshifted note, which scan_row() puts back when the next row begins.
    u32 arpeggio[3] = {};
    int arp_ptr = -1;
    // The centre period while a vibrato runs, and 0 when there is none.
    u16 vibrato_base = 0;
    int vib_speed = 0, vib_depth = 0, vib_pos = 0;
    int tp_speed = 0, tp_memory = 0, porta_up = 0, porta_down = 0;
    int cut_tick = 0, delay_tick = 0, retrig_tick = 0;
    u8 delay_note = 0, delay_instrument = 0;
    Tick fx = Tick::NONE;
    // Set when a note starts and consumed by the next output_voices(). In between, render() uses
    // it to fade the old sound.
    bool start_pending = false;
    u32 data_start = 0, data_end = 0, loop_start = 0, loop_end = 0, c4 = 8363;
    u8 mode = 0;
    u32 start_offset = 0;
    // The voice on the card.
    double pos = 0, step = 0;
    bool playing = false;
    u32 v_start = 0, v_end = 0, v_loop = 0;
    u8 v_mode = 0;
    double level = 0, level_target = 0;  // volume in the card's 12-bit log units
    double left = 0, right = 0;
};

// Keeps a reference to the module, so the vector must outlive the object. Playing moves the
// position on, and a second render() or trace() would continue where the first stopped.
class Preview {
public:
    Preview(const std::vector<u8>& m, std::uint32_t heard) : m_(m), heard_(heard) {
        nc_ = m[CHANNELS_MINUS_ONE_OFFSET] + 1u;
        for (unsigned k = 0; k < nc_ && k < ch_.size(); ++k) {
            // Pan runs from 0, left, to 15, right; a larger value would put a negative number
            // under the root. The squares of the two gains add up to 1, so loudness stays even
            // across the field: pan 3 gives about 0.894 and 0.447.
            const double p = m[PAN_TABLE_OFFSET + k];
            ch_[k].left = std::sqrt((15.0 - p) / 15.0);
            ch_[k].right = std::sqrt(p / 15.0);
        }
        // Card memory as the upload leaves it.
        card_.assign(1 << 20, 0);
        u32 src = sample_data_offset(nc_, m[PATTERNS_MINUS_ONE_OFFSET] + 1u);
        for (u32 k = 0; k < SAMPLE_HEADER_COUNT; ++k) {
            const u8* h = &m[sample_header_offset(k)];
            const u32 start = read24(h + sample_header::DATA_START), end = read24(h + sample_header::DATA_END);
            // Lengths wrap at 16 bits, and a result of 0 marks an unused slot.
            const u32 len = (end - start) & 0xFFFF;
            if (!len) continue;
            for (u32 i = 0; i < len; ++i) card_[start + i] = static_cast<std::int8_t>(m[src + i]);
            // Repeats the last byte, so that interpolating just past the end does not pick up
            // whatever lies next in memory.
            card_[start + len] = card_[start + len - 1];
            src += len;
        }
        // The tempo must be set before render() asks for a tick's length, and next_order() moves
        // the position from "no entry yet" to entry 0.
        set_tempo(125);
        next_order();
    }

    std::vector<std::int16_t> render(double seconds) {
        const std::size_t total = static_cast<std::size_t>(seconds * OUTPUT_RATE);
        std::vector<std::int16_t> out;
        out.reserve(total * 2);
        double hp_l = 0, hp_r = 0, prev_l = 0, prev_r = 0, clock = 0;
        while (out.size() < total * 2) {
            tick();
            // The fraction of a frame is carried over. At 125 BPM a tick is about 898.2 frames, so
            // most ticks get 898, some get 899, and the timing does not drift.
            clock += tick_seconds_ * OUTPUT_RATE;
            const std::size_t n = static_cast<std::size_t>(clock);
            clock -= n;
            const std::size_t ramp_from = n > PRE_TICK ? n - PRE_TICK : 0;
            for (std::size_t i = 0; i < n && out.size() < total * 2; ++i) {
                // Channels that restart at the next tick begin to fade here. At 20 units a frame,
                // 44 frames lower a voice by up to 880 units, to about 9% of its amplitude, which
                // softens the jump to the new sample.
                if (i == ramp_from)
                    for (unsigned k = 0; k < nc_; ++k)
                        if (ch_[k].start_pending) ch_[k].level_target = SILENT;
                double l = 0, r = 0;
                for (unsigned k = 0; k < nc_; ++k) {
                    // A muted channel is multiplied by 0 and not skipped, so its position and
                    // volume ramp keep moving as they would when heard.
                    const double s = voice_sample(ch_[k]) * ((heard_ >> k) & 1);
                    l += s * ch_[k].left;
                    r += s * ch_[k].right;
                }
                // The card's output is AC-coupled; a few hertz of high-pass.
                hp_l = 0.9995 * (hp_l + l - prev_l);
                hp_r = 0.9995 * (hp_r + r - prev_r);
                prev_l = l;
                prev_r = r;
                // Several loud voices can add up to more than full scale, and clamping keeps the
                // conversion to 16 bits from overflowing.
                out.push_back(static_cast<std::int16_t>(std::clamp(hp_l * 32767.0, -32768.0, 32767.0)));
                out.push_back(static_cast<std::int16_t>(std::clamp(hp_r * 32767.0, -32768.0, 32767.0)));
            }
        }
        return out;
    }

    // One line per channel and tick, taken when the tick's work ends.
    std::string trace(unsigned ticks) {
        std::string out =
            "tick,order_index,current_pattern,channel,ch_note,ch_period,ch_pitch,ch_volume,ch_base_volume\n";
        // Nine numbers of at most 11 characters, with commas, newline and terminator, need 109
        // bytes.
        char line[160];
        for (unsigned t = 1; t <= ticks; ++t) {
            tick();
            for (unsigned k = 0; k < nc_; ++k) {
                const Channel& c = ch_[k];
                std::snprintf(line, sizeof line, "%u,%u,%u,%u,%u,%u,%u,%d,%d\n", t, order_, pattern_, k, c.note,
                              c.period, c.pitch, c.volume, c.base_volume);
                out += line;
            }
        }
        return out;
    }

private:
    // The level output_voices() works out for volume index 0: 0x0A * 16 = 160.
    static constexpr double SILENT = 0x0A0;
    static constexpr std::size_t PRE_TICK = 44;  // one timer interrupt before the tick

    // Returns one output sample and moves the voice on by one step. It must run exactly once per
    // channel and frame, because the volume ramp advances here too.
    double voice_sample(Channel& c) {
        // The ramp moves 20 units per output sample toward its target.
        if (c.level < c.level_target)
            c.level = std::min(c.level_target, c.level + 20.0);
        else
            c.level = std::max(c.level_target, c.level - 20.0);
        const u32 a = static_cast<u32>(c.pos);
        const double f = c.pos - a;
        // Blends the two bytes around the fractional position. The mask wraps addresses within the
        // 1 MB of card_.
        const double s = (card_[a & 0xFFFFF] * (1.0 - f) + card_[(a + 1) & 0xFFFFF] * f) / 128.0;
        if (c.playing) {
            c.pos += c.step;
            if (c.pos >= c.v_end) {
                if (c.v_mode == 0x00 || c.v_mode == 0x10) {
                    // A finished one-shot stays on its last byte and goes on putting that value
                    // out, so a sample should end on 0 to leave silence.
                    c.pos = c.v_end;
                    c.playing = false;
                } else {
                    // Carries the overshoot into the loop to keep the pitch steady. Counted from
                    // the sample's start, the lead loops from 4655 to 4149, so 4655.4 becomes
                    // 4149.4.
                    c.pos = c.v_loop + (c.pos - c.v_end);
                }
            }
        }
        // Levels are logarithmic with 4095 as full scale; about 256 units halve the amplitude.
        const double gain = c.level <= 0 ? 0.0 : std::pow(1.002709201, -(4095.0 - c.level));
        return 0.5 * s * gain;  // a full voice at half of full scale leaves the mix its headroom
    }

    // The voices are updated first, so what a row or effect sets is heard from the next tick. At
    // speed 6 one call in six reads a row and the other five run effects.
    void tick() {
        output_voices();
        if (--countdown_ == 0) {
            row_pass();
            countdown_ = speed_;
        } else {
            effect_tick();
            if (--arp_phase_ == 0) arp_phase_ = 3;
        }
    }

    // The integer divisions matter: 125 BPM gives 23864 counts, 20 interrupts and a divisor of
    // 1193, so four counts are dropped. dispatch() passes 32 to 255, which keeps irqs above 0.
    void set_tempo(unsigned bpm) {
        const u32 length = 2'983'000 / bpm, irqs = length / 1193, divisor = length / irqs;
        // One interrupt in 55 goes to the BIOS and is not counted toward the tick.
        tick_seconds_ = irqs * (divisor / PIT_RATE) * 55.0 / 54.0;
    }

    void next_order() {
        loop_row_ = 0;
        row_ = 0;
        order_ = (order_ + 1) & 0xFFFF;  // 0xFFFF, "no entry yet", steps to entry 0
        if (m_[ORDER_LIST_OFFSET + order_] == ORDER_END) order_ = 0;
        pattern_ = m_[ORDER_LIST_OFFSET + order_];
    }

    // Pitch is inverse to period: 428 gives 12696 and 856 gives 6348. The lower bound of 1
    // prevents a division by zero.
    u32 to_pitch(u16 period) const { return 5'433'888u / std::max<u16>(period, 1); }

    void output_voices() {
        for (unsigned k = 0; k < nc_; ++k) {
            Channel& c = ch_[k];
            if (c.start_pending) {
                c.start_pending = false;
                c.v_start = c.data_start;
                c.v_mode = c.mode;
                const bool loops = !(c.mode == 0x00 || c.mode == 0x10);
                // A loop ends at its exclusive end point. A one-shot stops on its last byte, where
                // interpolation still reads the copy placed behind it.
                c.v_end = loops ? c.data_start + c.loop_end : c.data_end - 1;
                c.v_loop = c.data_start + c.loop_start;
                c.pos = std::min(c.start_offset + c.data_start, c.data_end - 1);
                c.playing = true;
            }
            // Recomputed on every tick and not just at a note's start, which is how slides and
            // vibrato reach a voice that is already sounding.
            c.step = byte_rate_of_pitch(c.pitch, c.c4) / OUTPUT_RATE;
            const int index = (255 * std::clamp(c.volume, 0, 255)) >> 8;
            // A volume of 0 first ramps down to SILENT and is switched off fully once the level
            // has got there. Going straight to 0 would skip the low end of the ramp.
            c.level_target = (c.volume == 0 && c.level <= SILENT) ? 0.0 : VOLUME_HIGH[index] * 16.0;
        }
    }

    void start_note(Channel& c, u8 note, u8 instrument_field, bool take_volume) {
        const u8* h = &m_[sample_header_offset(static_cast<u8>(instrument_field - 1))];
        c.loop_start = read24(h + sample_header::LOOP_START);
        c.loop_end = read24(h + sample_header::LOOP_END);
        c.data_start = read24(h + sample_header::DATA_START);
        c.data_end = read24(h + sample_header::DATA_END);
        // A row that names an instrument takes its default volume; a bare note goes back to the
        // channel's base volume.
        if (take_volume)
            c.volume = c.base_volume = h[sample_header::DEFAULT_VOLUME];
        else
            c.volume = c.base_volume;
        c.mode = h[sample_header::VOICE_MODE];
        c.c4 = read16(h + sample_header::C4_RATE);
        c.pitch = pitch_table()[note];
        c.start_offset = 0;
        c.start_pending = true;
        c.note = note;
        c.period = PERIODS[note];
    }

    // An instrument with a note restarts the sample at the default volume. An instrument alone
    // resets the volume and lets the sample run on. A note alone reuses the channel's last
    // instrument. A delayed row does nothing here; effect_tick() calls again with delayed false
    // when its tick comes.
    void trigger(Channel& c, u8 note, u8 instrument, bool delayed) {
        if (delayed) return;
        if (instrument) {
            c.instrument = instrument;
            if (!note) {
                c.volume = c.base_volume = m_[sample_header_offset(instrument - 1u) + sample_header::DEFAULT_VOLUME];
                return;
            }
            start_note(c, note, instrument, true);
        } else if (note) {
            start_note(c, note, c.instrument, false);
        }
    }

    // The low nibble slides down and wins if both are set, at 4 volume units a step: 0x03 gives
    // -12, 0x20 gives +8, 0x23 gives -12.
    void volume_slide_setup(Channel& c, u8 p) { c.volslide = (p & 15) ? -4 * (p & 15) : 4 * (p >> 4); }

    void tone_porta_setup(Channel& c, int step) {
        if (!step) step = c.tp_memory;
        c.tp_speed = c.tp_memory = step;
        // scan_row() has already loaded the new note's period. The old one is put back so that the
        // slide starts from the sounding pitch, and the new note becomes the target.
        c.period = c.prev_period;
        if (c.period) c.pitch = to_pitch(c.period);
        c.target = PERIODS[c.note];
    }

    void vibrato_apply(Channel& c) {
        // The offset swings between minus and plus vib_depth: at depth 4 the peak is (8 * 4) >> 3
        // = 4. It is added to the fixed centre, so rounding does not build up from tick to tick.
        const int d = (SINE[c.vib_pos & 63] * c.vib_depth) >> 3;
        if (c.vibrato_base) {
            c.period = static_cast<u16>(c.vibrato_base + d);
            c.pitch = to_pitch(c.period);
        }
    }

    void vibrato_setup(Channel& c, u8 p) {
        // A nibble of 0 keeps the earlier depth or speed, which is how a vibrato goes on over
        // several rows. The position in the cycle is not reset either.
        if (p & 15) c.vib_depth = p & 15;
        if (p >> 4) c.vib_speed = p >> 4;
        c.vibrato_base = c.period;
        vibrato_apply(c);
    }

    void dispatch(Channel& c, u8 cmd, u8 p) {
        const u8 x = p >> 4, y = p & 15;
        switch (cmd) {
            case 0x0:
                // effect_tick() plays these in order after the row's own tick, so 0x47 at speed 6
                // sounds base, +4, +7, base, +4, +7.
                c.arpeggio[0] = pitch_table()[std::min(c.note + x, 90)];
                c.arpeggio[1] = pitch_table()[std::min(c.note + y, 90)];
                c.arpeggio[2] = pitch_table()[c.note];
                c.arp_ptr = 0;
                c.fx = Tick::ARPEGGIO;
                break;
            case 0x1:
                c.porta_up = p;
                c.fx = Tick::PORTA_UP;
                break;
            case 0x2:
                c.porta_down = p;
                c.fx = Tick::PORTA_DOWN;
                break;
            case 0x3:
                tone_porta_setup(c, p);
                c.fx = Tick::TONE_PORTA;
                break;
            case 0x4:
                vibrato_setup(c, p);
                c.fx = Tick::VIBRATO;
                break;
            case 0x5:
                volume_slide_setup(c, p);
                tone_porta_setup(c, 0);
                c.fx = Tick::TONE_PORTA_SLIDE;
                break;
            case 0x6:
                volume_slide_setup(c, p);
                vibrato_setup(c, 0);
                c.fx = Tick::VIBRATO_SLIDE;
                break;
            case 0xA:
                volume_slide_setup(c, p);
                c.fx = Tick::SLIDE;
                break;
            case 0xB:
                // Clears the row as well, so the target pattern starts at its top unless a later
                // channel gives a row. next_order() adds one to this value, so parameter 4
                // continues at entry 5.
                order_jump_ = p;
                row_jump_ = 0;
                break;
            case 0xC:
                c.volume = c.base_volume = p;
                break;
            case 0xD:
                // The parameter's nibbles are decimal digits, so 0x12 means row 12. It is held as
                // a byte offset, which row_pass() divides back into a row.
                row_jump_ = static_cast<int>((10 * x + y) * nc_ * CELL_SIZE);
                break;
            case 0xF:
                if (p < 0x20)
                    speed_ = p;
                else
                    set_tempo(p);
                break;
            case 0xE:
                switch (x) {
                    // Fine slides act once, on the row itself, and select no per-tick effect.
                    case 0x1:
                        c.period = static_cast<u16>(c.period - y);
                        c.pitch = to_pitch(c.period);
                        break;
                    case 0x2:
                        c.period = static_cast<u16>(c.period + y);
                        c.pitch = to_pitch(c.period);
                        break;
                    case 0x9:
                        c.retrig_tick = y;
                        c.fx = Tick::RETRIG_RESET;
                        break;
                    case 0xA:
                        // Unlike a running slide, this also moves base_volume, so later notes
                        // without an instrument keep the change.
                        c.volume = std::min(255, c.volume + 4 * y);
                        c.base_volume = c.volume;
                        break;
                    case 0xB:
                        c.volume = std::max(0, c.volume - 4 * y);
                        c.base_volume = c.volume;
                        break;
                    case 0xC:
                        c.cut_tick = y;
                        c.fx = Tick::CUT;
                        break;
                    case 0xD:
                        c.delay_tick = y;
                        c.fx = Tick::DELAY;
                        break;
                    case 0xE:
                        if (y) pattern_delay_ = y;
                        break;
                    default:
                        break;
                }
                break;
            default:
                break;
        }
    }

    void row_pass() {
        // 0xFF means no delay. With a delay of 2 the row is read once, then two more row times
        // pass before row_ moves on; the row's per-tick effects keep running meanwhile.
        if (pattern_delay_ != 0xFF) {
            if (--pattern_delay_ == 0) {
                ++row_;
                pattern_delay_ = 0xFF;
            }
        } else {
            scan_row();
            // scan_row() has already stepped to the next row; this takes the step back so that
            // row_ stays on the current one.
            if (pattern_delay_ != 0xFF || speed_ == 0) --row_;
            if (order_jump_ >= 0) {
                order_ = order_jump_;
                next_order();
                order_jump_ = -1;
                // The high bit says the order has already moved, so the row jump below does not
                // advance it a second time.
                if (row_jump_ >= 0) row_jump_ |= 0x8000;
            }
            if (row_jump_ >= 0) {
                if (!(row_jump_ & 0x8000)) next_order();
                row_ = static_cast<unsigned>((row_jump_ & 0x7FFF) / (nc_ * CELL_SIZE));
                row_jump_ = -1;
            }
        }
        if (row_ == ROWS_PER_PATTERN) next_order();
    }

    void scan_row() {
        arp_phase_ = 3;
        for (unsigned k = 0; k < nc_; ++k) {
            // Effects are cleared and arpeggios undone on all channels before any cell is read, so
            // a row starts from the plain note pitches.
            Channel& c = ch_[k];
            c.fx = Tick::NONE;
            if (c.arp_ptr >= 0) {
                c.arp_ptr = -1;
                c.pitch = c.arpeggio[2];
            }
        }
        for (unsigned k = 0; k < nc_; ++k) {
            Channel& c = ch_[k];
            // Puts the centre period back before the cell is read; otherwise a slide or a new
            // vibrato would start from a point off centre.
            if (c.vibrato_base) {
                c.period = c.vibrato_base;
                c.vibrato_base = 0;
                c.pitch = to_pitch(c.period);
            }
            const u8* cell = &m_[cell_offset(nc_, pattern_, row_, k)];
            const u8 note = cell[pattern_cell::NOTE], instrument = cell[pattern_cell::INSTRUMENT];
            const u8 cmd = cell[pattern_cell::FX2_COMMAND], p = cell[pattern_cell::FX2_PARAM];
            // On a tone portamento row the note just names the target, so the sample is not
            // restarted. An instrument still resets the volume.
            if (cmd == 0x3 || cmd == 0x5) {
                c.prev_period = c.period;
                if (instrument) {
                    c.instrument = instrument;
                    c.volume = c.base_volume =
                        m_[sample_header_offset(instrument - 1u) + sample_header::DEFAULT_VOLUME];
                }
                if (note) {
                    c.note = note;
                    c.period = PERIODS[note];
                }
            } else {
                const bool delayed = cmd == 0xE && (p >> 4) == 0xD;
                trigger(c, note, instrument, delayed);
                if (delayed) {
                    c.delay_note = note;
                    c.delay_instrument = instrument;
                }
            }
            // A cell with command 0 and parameter 0 is empty, not an arpeggio.
            if (cmd || p) dispatch(c, cmd, p);
        }
        ++row_;
    }

    void volume_slide(Channel& c) {
        c.volume += c.volslide;
        // At either limit the slide also stops itself for the rest of the row.
        if (c.volume < 0) c.volume = 0, c.volslide = 0;
        if (c.volume > 255) c.volume = 255, c.volslide = 0;
    }

    void effect_tick() {
        // Counts ticks since the row, from 1 to speed - 1: at speed 6 the first effect tick has
        // countdown 5, so t is 1. A cut, delay or retrigger on tick 0, or on a tick at or past the
        // speed, therefore never matches.
        const int t = (speed_ - countdown_) & 0xFF;
        for (unsigned k = 0; k < nc_; ++k) {
            Channel& c = ch_[k];
            switch (c.fx) {
                case Tick::NONE:
                    break;
                case Tick::ARPEGGIO:
                    c.pitch = c.arpeggio[c.arp_ptr];
                    c.arp_ptr = arp_phase_ == 1 ? 0 : c.arp_ptr + 1;
                    break;
                case Tick::PORTA_UP:
                    c.period = static_cast<u16>(c.period - c.porta_up);
                    c.pitch = to_pitch(c.period);
                    break;
                case Tick::PORTA_DOWN:
                    c.period = static_cast<u16>(c.period + c.porta_down);
                    c.pitch = to_pitch(c.period);
                    break;
                case Tick::TONE_PORTA_SLIDE:
                case Tick::TONE_PORTA: {
                    int pp = c.period;
                    if (pp < c.target) {
                        pp += c.tp_speed;
                        // Stops exactly on the target and drops the speed to 0, while tp_memory
                        // keeps it for a later row. From 428 to 381 at speed 20 the periods are
                        // 408, 388, 381.
                        if (pp >= c.target) pp = c.target, c.tp_speed = 0;
                    } else {
                        pp -= c.tp_speed;
                        if (pp < c.target) pp = c.target, c.tp_speed = 0;
                    }
                    c.period = static_cast<u16>(pp);
                    c.pitch = to_pitch(c.period);
                    if (c.fx == Tick::TONE_PORTA_SLIDE) volume_slide(c);
                    break;
                }
                case Tick::VIBRATO_SLIDE:
                case Tick::VIBRATO:
                    vibrato_apply(c);
                    // Advances after use. The row tick and the first effect tick share a position,
                    // and a speed of 4 takes 16 effect ticks for a full cycle.
                    c.vib_pos = (c.vib_pos + c.vib_speed) & 63;
                    if (c.fx == Tick::VIBRATO_SLIDE) volume_slide(c);
                    break;
                case Tick::SLIDE:
                    volume_slide(c);
                    break;
                case Tick::CUT:
                    if (t == c.cut_tick) c.volume = 0;
                    break;
                case Tick::DELAY:
                    if (t == c.delay_tick) trigger(c, c.delay_note, c.delay_instrument, false);
                    break;
                case Tick::RETRIG_RESET:
                    if (t == c.retrig_tick) {
                        // Restarts the sample at the instrument's default volume and the note's
                        // table pitch; base_volume and period stay as they are.
                        c.volume =
                            m_[sample_header_offset(static_cast<u8>(c.instrument - 1)) + sample_header::DEFAULT_VOLUME];
                        c.start_offset = 0;
                        c.start_pending = true;
                        c.pitch = pitch_table()[c.note];
                    }
                    break;
                case Tick::RETRIG:
                    break;
            }
        }
    }

    const std::vector<u8>& m_;
    std::uint32_t heard_;
    std::vector<std::int8_t> card_;
    unsigned nc_;
    std::array<Channel, 32> ch_{};
    double tick_seconds_ = 0;
    // countdown_ starts equal to speed_, so the first row is read on the sixth tick.
    int speed_ = 6, countdown_ = 6, arp_phase_ = 3;
    unsigned order_ = 0xFFFF, pattern_ = 0, row_ = 0, loop_row_ = 0;
    // -1 means no jump is waiting, since 0 is a valid entry and a valid row.
    int order_jump_ = -1, row_jump_ = -1, pattern_delay_ = 0xFF;
};

}  // namespace

// The temporary player refers to the module for the length of this call and no longer. The result
// interleaves left and right.
std::vector<std::int16_t> render_preview(const std::vector<std::uint8_t>& module, double seconds, std::uint32_t heard) {
    return Preview(module, heard).render(seconds);
}

std::string trace_preview(const std::vector<std::uint8_t>& module, unsigned ticks) {
    return Preview(module, 0xFFFFFFFF).trace(ticks);
}

bool write_wav(const std::string& path, const std::vector<std::int16_t>& stereo) {
    hosts::WavWriter wav;
    if (!wav.open(path, 44'100)) return false;
    // The vector holds two samples per frame, so half its size is the frame count.
    wav.write(stereo.data(), stereo.size() / 2);
    return wav.close();
}

}  // namespace song
