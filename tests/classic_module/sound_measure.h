// Pitch and level of the notes in a rendered WAV, as an ear on a one-sine module hears them:
// sounding stretches between silences, their frequency from rising zero crossings, their level
// as RMS. Robust to the players' ramps: only the middle of each stretch is measured.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace test {

struct Sound {
    unsigned rate = 0;
    std::vector<double> mono;  // -1..1, left and right summed and halved
};

// A 16-bit PCM WAV, mono or stereo.
inline Sound read_wav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    const auto u32 = [&](std::size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24; };
    const auto u16 = [&](std::size_t at) { return static_cast<unsigned>(b[at] | b[at + 1] << 8); };
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF") throw std::runtime_error(path + ": not a WAV file");
    Sound s;
    unsigned channels = 0;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + at, b.begin() + at + 4);
        const std::size_t size = u32(at + 4), body = at + 8;
        if (id == "fmt ") {
            channels = u16(body + 2);
            s.rate = u32(body + 4);
            if (u16(body + 14) != 16) throw std::runtime_error(path + ": not 16-bit");
        } else if (id == "data") {
            const std::size_t end = std::min(b.size(), body + size);
            for (std::size_t i = body; i + 2 * channels <= end; i += 2 * channels) {
                double sum = 0;
                for (unsigned c = 0; c < channels; ++c) sum += static_cast<std::int16_t>(u16(i + 2 * c)) / 32768.0;
                s.mono.push_back(sum / channels);
            }
        }
        at = body + size + (size & 1);
    }
    if (channels == 0) throw std::runtime_error(path + ": no format chunk");
    return s;
}

struct Stretch {
    std::size_t begin, end;  // samples
};

// The stretches where the sound is above `threshold`, separated by at least `gap` samples below it.
inline std::vector<Stretch> sounding(const Sound& s, double threshold, std::size_t gap) {
    std::vector<Stretch> out;
    std::size_t quiet = gap;
    for (std::size_t i = 0; i < s.mono.size(); ++i) {
        if (std::fabs(s.mono[i]) > threshold) {
            if (quiet >= gap) out.push_back({i, i + 1});
            out.back().end = i + 1;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return out;
}

// The middle half of a stretch: past the attack ramp, before the release.
inline Stretch middle(const Stretch& t) {
    const std::size_t quarter = (t.end - t.begin) / 4;
    return {t.begin + quarter, t.end - quarter};
}

// Hz from the zero crossings in [begin, end), each placed between its two samples. The rising
// and the falling ones are timed apart and averaged: a slowly moving DC offset (the card's output
// filter settling) shifts the two kinds in opposite directions, and so cancels.
inline double frequency(const Sound& s, const Stretch& t) {
    double first[2] = {-1, -1}, last[2] = {-1, -1};
    long crossings[2] = {0, 0};
    for (std::size_t i = t.begin + 1; i < t.end; ++i) {
        const double a = s.mono[i - 1], b = s.mono[i];
        if ((a < 0) == (b < 0)) continue;
        const int kind = a < 0 ? 0 : 1;
        const double at = static_cast<double>(i - 1) + a / (a - b);
        if (first[kind] < 0) first[kind] = at;
        last[kind] = at;
        ++crossings[kind];
    }
    if (crossings[0] < 2 || crossings[1] < 2) return 0;
    const auto hz = [&](int kind) { return s.rate * static_cast<double>(crossings[kind] - 1) / (last[kind] - first[kind]); };
    return (hz(0) + hz(1)) / 2;
}

inline double rms_db(const Sound& s, const Stretch& t) {
    double sum = 0;
    for (std::size_t i = t.begin; i < t.end; ++i) sum += s.mono[i] * s.mono[i];
    return 10 * std::log10(sum / static_cast<double>(t.end - t.begin) + 1e-30);
}

inline double cents(double hz, double reference) { return 1200 * std::log2(hz / reference); }

// In-place radix-2 FFT; the size is a power of two.
inline void fft(std::vector<std::complex<double>>& x) {
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
                const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * wk;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
            }
        }
    }
}

// The whole sound's average spectrum on a scale of cents: log magnitude in one-cent bins from
// `low` Hz up over `octaves` octaves.
inline std::vector<double> cent_spectrum(const Sound& s, double low, unsigned octaves) {
    constexpr std::size_t N = 16384;
    std::vector<double> power(N / 2, 0);
    std::vector<std::complex<double>> frame(N);
    for (std::size_t at = 0; at + N <= s.mono.size(); at += N / 2) {
        for (std::size_t i = 0; i < N; ++i) frame[i] = s.mono[at + i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / N));
        fft(frame);
        for (std::size_t i = 0; i < N / 2; ++i) power[i] += std::norm(frame[i]);
    }
    std::vector<double> out(octaves * 1200);
    for (std::size_t c = 0; c < out.size(); ++c) {
        const double bin = low * std::exp2(static_cast<double>(c) / 1200) * N / s.rate;
        const std::size_t i = static_cast<std::size_t>(bin);
        const double f = bin - static_cast<double>(i);
        out[c] = std::log(1e-12 + power[i] * (1 - f) + power[i + 1] * f);
    }
    return out;
}

// How many cents `a` sounds above `b` as a whole: the shift that best lines up their average
// spectra (correlation over -range..range cents, the peak placed between its neighbours).
inline double pitch_offset_cents(const Sound& a, const Sound& b, int range = 60) {
    const double low = 80;
    const unsigned octaves = 5;
    std::vector<double> sa = cent_spectrum(a, low, octaves), sb = cent_spectrum(b, low, octaves);
    for (std::vector<double>* v : {&sa, &sb}) {
        double mean = 0;
        for (double x : *v) mean += x / static_cast<double>(v->size());
        for (double& x : *v) x -= mean;
    }
    const auto correlation = [&](int shift) {
        double sum = 0;
        for (int c = range; c + range < static_cast<int>(sa.size()); ++c) sum += sa[c] * sb[c - shift];
        return sum;
    };
    int best = 0;
    for (int shift = -range + 1; shift < range; ++shift)
        if (correlation(shift) > correlation(best)) best = shift;
    const double l = correlation(best - 1), m = correlation(best), r = correlation(best + 1);
    return best + 0.5 * (l - r) / (l - 2 * m + r);
}

}  // namespace test
