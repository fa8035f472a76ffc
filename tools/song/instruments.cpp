#include "instruments.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tuning.h"

namespace song {
namespace {

constexpr double TAU = 2.0 * std::numbers::pi;

// A small deterministic noise source, so the drums come out the same on every build.
struct Noise {
    std::uint32_t state;
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

// Two-pole state-variable filter (Chamberlin), stable for cutoffs below a sixth of the rate.
struct Svf {
    double low = 0, band = 0;
    void run(double in, double cutoff, double rate, double q) {
        const double f = 2.0 * std::sin(std::numbers::pi * std::min(cutoff, rate / 6.5) / rate);
        low += f * band;
        const double high = in - low - q * band;
        band += f * high;
        last_high = high;
    }
    double last_high = 0;
};

// Harmonic h of a sawtooth through a resonant two-pole low-pass at `cutoff`.
double lowpass_gain(double freq, double cutoff, double resonance) {
    const double r = freq / cutoff;
    const double q = 1.0 / (1.0 + resonance);
    return 1.0 / std::sqrt((1.0 - r * r) * (1.0 - r * r) + (r * q) * (r * q));
}

// Scales to a peak of 126 and ends on silence, so a finished one-shot voice holds 0.
std::vector<std::int8_t> to_pcm(std::vector<double> x, bool fade_end = true) {
    if (fade_end) {
        const std::size_t tail = std::min<std::size_t>(64, x.size());
        for (std::size_t i = 0; i < tail; ++i) x[x.size() - 1 - i] *= static_cast<double>(i) / tail;
    }
    double peak = 1e-9;
    for (double v : x) peak = std::max(peak, std::abs(v));
    std::vector<std::int8_t> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<std::int8_t>(std::clamp(std::lround(x[i] * 126.0 / peak), -127L, 127L));
    if (fade_end) out.back() = 0;
    return out;
}

// Saw-like tones summed from their harmonics below half the rate; `voices` detuned copies.
template <class Spectrum>
std::vector<double> additive(unsigned length, double rate, double freq, const double* detune_cents, unsigned voices,
                             Spectrum spectrum) {
    std::vector<double> x(length, 0.0);
    for (unsigned v = 0; v < voices; ++v) {
        const double f = freq * std::pow(2.0, detune_cents[v] / 1200.0);
        const unsigned top = static_cast<unsigned>((rate / 2.0 - 1.0) / f);
        const double phase0 = 0.37 * v;
        for (unsigned h = 1; h <= top; ++h) {
            const double w = TAU * h * f / rate;
            for (unsigned i = 0; i < length; ++i) {
                const double a = spectrum(h, h * f, i / rate);
                if (a != 0.0) x[i] += a * std::sin(w * i + phase0 * h);
            }
        }
    }
    return x;
}

// Bass: a saw and a square through a resonant low-pass that snaps open on the attack, so the
// note speaks in the low mids and leaves the sub to the kick.
Instrument bass() {
    Instrument in{"bass", 14'330, 8280, 255, 0x00, 0, 0, 22, true, {}};
    const double rate = byte_rate(in.played_at, in.c4_rate), f = song_frequency(in.played_at);
    const double detune[] = {0.0};
    auto x = additive(in.length, rate, f, detune, 1, [&](unsigned h, double hf, double t) {
        const double cutoff = 380.0 + 2400.0 * std::exp(-t / 0.07);
        const double saw = 1.0 / h, square = (h % 2) ? 0.5 / h : 0.0;
        const double body = h == 1 ? 0.7 : 1.0;  // a thinner fundamental
        return body * (saw + square) * std::min(lowpass_gain(hf, cutoff, 2.2), 4.0);
    });
    const double length_s = in.length / rate;
    for (unsigned i = 0; i < in.length; ++i) {
        const double t = i / rate;
        const double env =
            std::min(1.0, t / 0.003) * (0.45 + 0.55 * std::exp(-t / 0.14)) * std::min(1.0, (length_s - t) / 0.6);
        x[i] = std::tanh(0.7 * x[i]) * env;
    }
    in.data = to_pcm(x);
    return in;
}

// Chord pluck for the arpeggios: three detuned saws, a decaying filter, a ringing tail.
Instrument pluck() {
    Instrument in{"pluck", 11'508, 8280, 255, 0x00, 0, 0, 34, true, {}};
    const double rate = byte_rate(in.played_at, in.c4_rate), f = song_frequency(in.played_at);
    const double detune[] = {-7.0, 0.0, 6.0};
    auto x = additive(in.length, rate, f, detune, 3, [&](unsigned h, double hf, double t) {
        const double cutoff = 1300.0 + 4800.0 * std::exp(-t / 0.14);
        return std::min(lowpass_gain(hf, cutoff, 0.9), 3.0) / h;
    });
    for (unsigned i = 0; i < in.length; ++i) {
        const double t = i / rate;
        x[i] *= std::min(1.0, t / 0.003) * (0.25 + 0.75 * std::exp(-t / 0.30)) *
                std::min(1.0, (in.length / rate - t) / 0.25);
    }
    in.data = to_pcm(x);
    return in;
}

// Lead: a pulse wave whose attack is bright and settles into a steady cycle. From a little before
// the loop on, the wave repeats every LEAD_LOOP_BYTES / LEAD_LOOP_PERIODS bytes exactly, so the
// loop joins without a seam.
Instrument lead() {
    Instrument in{"lead", 4'660, 8363, 255, 0x08, 4'149, 4'655, 41, true, {}};
    const double rate = byte_rate(in.played_at, in.c4_rate);
    const double period = static_cast<double>(LEAD_LOOP_BYTES) / LEAD_LOOP_PERIODS;
    const unsigned top = static_cast<unsigned>(period / 2.0 - 0.5);  // harmonics below half the rate
    const unsigned settled = 3'000;
    std::vector<double> x(in.length, 0.0);
    for (unsigned i = 0; i < in.length; ++i) {
        const double t = i / rate;
        const double w = i < settled ? std::pow(1.0 - static_cast<double>(i) / settled, 2.0) : 0.0;
        const double duty = 0.30 + 0.12 * w;  // the pulse narrows as it settles
        double v = 0.0;
        for (unsigned h = 1; h <= top; ++h) {
            const double steady = std::sin(std::numbers::pi * h * 0.27) / h * std::exp(-0.025 * h);
            const double bright = std::sin(std::numbers::pi * h * duty) / h * std::exp(-0.02 * h);
            v += (steady + w * (bright - steady)) * std::sin(TAU * h * i / period);
        }
        const double attack = std::min(1.0, t / 0.002);
        x[i] = v * attack * (1.0 + 0.35 * w);
    }
    in.data = to_pcm(x, false);
    return in;
}

// Snare: a falling tone under a burst of bright noise with a crisp top.
Instrument snare() {
    Instrument in{"snare", 3'840, 8363, 255, 0x00, 0, 0, 37, false, {}};
    const double rate = byte_rate(in.played_at, in.c4_rate);
    Noise noise{0x5EED1234};
    Svf band;
    std::vector<double> x(in.length);
    double phase = 0;
    for (unsigned i = 0; i < in.length; ++i) {
        const double t = i / rate;
        phase += TAU * (190.0 + 110.0 * std::exp(-t / 0.012)) / rate;
        const double tone = std::sin(phase) * std::exp(-t / 0.035);
        band.run(noise.next(), 4600.0, rate, 0.6);
        const double hiss = (0.5 * band.band + 0.7 * band.last_high) * std::exp(-t / 0.075);
        x[i] = std::tanh(1.2 * (0.65 * tone + 1.3 * hiss)) * std::min(1.0, t / 0.0008);
    }
    in.data = to_pcm(x);
    return in;
}

// Kick: a sine swept down from a click to a low boom, with the beater's snap, `length` bytes at `rate`.
std::vector<double> boom(unsigned length, double rate) {
    std::vector<double> x(length);
    Noise noise{0x4B1C4B1C};
    Svf beater;
    double phase = 0;
    for (unsigned i = 0; i < length; ++i) {
        const double t = i / rate;
        phase += TAU * (58.0 + 180.0 * std::exp(-t / 0.020)) / rate;
        const double env = std::exp(-t / 0.085) * std::min(1.0, (length / rate - t) / 0.08);
        const double click = std::exp(-t / 0.0025) * 0.8;
        beater.run(noise.next(), 3000.0, rate, 0.8);  // the beater's snap on the skin
        const double snap = beater.last_high * std::exp(-t / 0.004) * 0.25;
        x[i] = std::tanh(2.2 * (std::sin(phase) * env + click * std::sin(phase * 3.0) + snap));
    }
    return x;
}

Instrument kick() {
    Instrument in{"kick", 8'272, 8363, 255, 0x00, 0, 0, 37, false, {}};
    in.data = to_pcm(boom(in.length, byte_rate(in.played_at, in.c4_rate)));
    return in;
}

// Metal: six square waves at unrelated frequencies and noise, high-passed, decaying.
std::vector<double> metal(unsigned length, double rate, double decay, std::uint32_t seed) {
    static const double freqs[] = {2343.0, 3172.0, 4105.0, 5216.0, 6418.0, 7902.0};
    Noise noise{seed};
    Svf hp1, hp2;
    std::vector<double> x(length);
    for (unsigned i = 0; i < length; ++i) {
        const double t = i / rate;
        double v = 0.0;
        for (double f : freqs) v += std::sin(TAU * f * t) > 0 ? 1.0 : -1.0;
        v = 0.6 * v / 6.0 + 0.6 * noise.next();
        hp1.run(v, 4400.0, rate, 0.9);
        hp2.run(hp1.last_high, 2600.0, rate, 1.2);
        x[i] = hp2.last_high * std::exp(-t / decay) * std::min(1.0, t / 0.0005);
    }
    return x;
}

// The hat: the metal driven into a soft clip, so that it keeps its level through its short life
// and cuts through the mix at the quiet volume a hat plays at, then a sharp tick on the attack.
Instrument hat() {
    Instrument in{"hat", 1'520, 8363, 128, 0x00, 0, 0, 46, false, {}};
    const double rate = byte_rate(in.played_at, in.c4_rate);
    auto x = metal(in.length, rate, 10.0, 0xC0FFEE11);
    double peak = 1e-9;
    for (double v : x) peak = std::max(peak, std::abs(v));
    for (unsigned i = 0; i < in.length; ++i) {
        const double t = i / rate;
        x[i] = std::tanh(5.0 * x[i] / peak) * (0.7 + 0.3 * std::exp(-t / 0.005)) * std::exp(-t / 0.120);
    }
    in.data = to_pcm(x);
    return in;
}

// Strings pad for the quiet parts: five detuned saws, slow swell, warm filter.
Instrument pad() {
    Instrument in{"pad", 20'582, 8363, 255, 0x00, 0, 0, 34, true, {}};
    const double rate = byte_rate(in.played_at, in.c4_rate), f = song_frequency(in.played_at);
    const double detune[] = {-11.0, -4.0, 0.0, 5.0, 12.0};
    auto x = additive(in.length, rate, f, detune, 5,
                      [&](unsigned h, double hf, double) { return std::min(lowpass_gain(hf, 2300.0, 0.4), 1.5) / h; });
    const double length_s = in.length / rate;
    for (unsigned i = 0; i < in.length; ++i) {
        const double t = i / rate;
        const double swell = 1.0 - std::exp(-t / 0.16);
        const double breath = 1.0 + 0.06 * std::sin(TAU * 4.7 * t);
        x[i] *= swell * breath * std::min(1.0, (length_s - t) / 0.45);
    }
    in.data = to_pcm(x);
    return in;
}

// Crash: a wide metallic wash with a long tail, over a kick, since it takes the kick's place
// on the first beat of a section.
Instrument crash() {
    Instrument in{"crash", 8'360, 8363, 128, 0x00, 0, 0, 34, false, {}};
    const double rate = byte_rate(in.played_at, in.c4_rate);
    Noise noise{0xA11CE5};
    Svf hp;
    const auto ring = metal(in.length, rate, 0.35, 0xBADC0DE);
    const auto kick = boom(in.length, rate);
    std::vector<double> x(in.length);
    for (unsigned i = 0; i < in.length; ++i) {
        const double t = i / rate;
        hp.run(noise.next(), 2500.0, rate, 0.8);
        const double wash = (0.7 * hp.last_high * std::exp(-t / 0.22) + 0.8 * ring[i]) * std::min(1.0, t / 0.001);
        x[i] = 0.55 * wash + 0.8 * kick[i];
    }
    in.data = to_pcm(x);
    return in;
}

// Bell: two-operator FM, the modulation fading so the note turns from glassy to pure.
Instrument bell() {
    Instrument in{"bell", 3'940, 8363, 192, 0x00, 0, 0, 41, true, {}};
    const double rate = byte_rate(in.played_at, in.c4_rate), f = 2.0 * song_frequency(in.played_at);
    std::vector<double> x(in.length);
    for (unsigned i = 0; i < in.length; ++i) {
        const double t = i / rate;
        const double index = 2.2 * std::exp(-t / 0.05);
        x[i] = std::sin(TAU * f * t + index * std::sin(TAU * 2.0 * f * t)) * std::exp(-t / 0.09) *
               std::min(1.0, t / 0.001);
    }
    in.data = to_pcm(x);
    return in;
}

}  // namespace

std::vector<Instrument> make_instruments() {
    return {bass(), pluck(), lead(), snare(), kick(), hat(), pad(), crash(), bell()};
}

}  // namespace song
