// The sound card through its ports: card memory, voices that end, loop and turn, volume ramps,
// pan, reset, and what comes out of the mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <tuple>
#include <utility>
#include <vector>

#include "machine/internal.h"
#include "machine/machine.h"
#include "platform/platform.h"

namespace {

using namespace platform;
constexpr u16 B = machine::GF1_BASE_PORT;

void select(u8 voice) { port_out8(B + 0x102, voice); }
void write16(u8 reg, u16 value) {
    port_out8(B + 0x103, reg);
    port_out16(B + 0x104, value);
}
void write8(u8 reg, u8 value) {
    port_out8(B + 0x103, reg);
    port_out8(B + 0x105, value);
}
u8 read8(u8 reg) {
    port_out8(B + 0x103, reg);
    return port_in8(B + 0x105);
}
u16 read16(u8 reg) {
    port_out8(B + 0x103, reg);
    return static_cast<u16>(port_in8(B + 0x104) | (port_in8(B + 0x105) << 8));
}
void poke(u32 address, u8 value) {
    write16(0x43, static_cast<u16>(address));
    write8(0x44, static_cast<u8>(address >> 16));
    port_out8(B + 0x107, value);
}
u8 peek(u32 address) {
    write16(0x43, static_cast<u16>(address));
    write8(0x44, static_cast<u8>(address >> 16));
    return port_in8(B + 0x107);
}
void address(u8 high_reg, u32 a) {
    write16(high_reg, static_cast<u16>(a >> 7));
    write16(static_cast<u8>(high_reg + 1), static_cast<u16>(a << 9));
}
// The byte address of a voice position register pair.
u32 position() { return (static_cast<u32>(read16(0x8A) & 0x1FFF) << 7) | (read16(0x8B) >> 9); }

void play(u8 voice, u32 start, u32 loop_start, u32 end, u16 frequency, u8 control) {
    select(voice);
    write8(0x00, 0x03);
    address(0x0A, start);
    address(0x02, loop_start);
    address(0x04, end);
    write16(0x01, frequency);
    write8(0x00, control);
}

std::vector<s16> output;

class Card : public ::testing::Test {
protected:
    void SetUp() override {
        machine::reset();
        output.clear();
        machine::Hooks hooks;
        hooks.audio = [](void*, const s16* s, std::size_t n) { output.insert(output.end(), s, s + 2 * n); };
        machine::set_hooks(hooks);
        write8(0x4C, 0x07);  // running, DAC on
        port_out8(B, 0x01);  // line out on
    }
    void TearDown() override { machine::set_hooks({}); }
    // Samples produced from now on, counted by the card itself.
    static u64 emitted() { return machine::audio_samples_emitted(); }
    // Lets at least n more output samples pass.
    static void wait_samples(u64 n) {
        machine::idle_until(machine::now() + (n + 1) * machine::PIT_HZ / machine::AUDIO_HZ + 1);
    }
};

TEST_F(Card, MemoryReadsBackAsWritten) {
    const u32 addresses[] = {0, 1, 0xFFFF, 0x10000, 0x12CE4, 0xFFFFF};
    for (u32 a : addresses) poke(a, static_cast<u8>(a * 7 + 3));
    for (u32 a : addresses) EXPECT_EQ(peek(a), static_cast<u8>(a * 7 + 3)) << a;
    EXPECT_EQ(peek(2), 0);
    // A fresh machine has a cleared card, also after one that wrote it; and again after that.
    for (int again = 0; again < 2; ++again) {
        machine::reset();
        for (u32 a : addresses) EXPECT_EQ(peek(a), 0) << a << " after a reset";
    }
}

TEST_F(Card, OneShotVoicePlaysToItsEndAndStops) {
    play(1, 100, 0, 200, 1024, 0x00);  // one byte per sample
    const u64 started = emitted();
    EXPECT_EQ(read8(0x80) & 0x01, 0);
    const u32 at = position();
    EXPECT_EQ(at, 100 + (emitted() - started));
    wait_samples(150);
    EXPECT_EQ(read8(0x80) & 0x01, 0x01);
    EXPECT_EQ(position(), 200u);
    wait_samples(50);
    EXPECT_EQ(position(), 200u);
}

TEST_F(Card, MoreActiveVoicesSlowTheChip) {
    struct Case {
        u8 active_voices;
        u64 slots;  // voice slots per chip sample
    };
    for (const Case c : {Case{0xCD, 14}, Case{0xC0, 14}, Case{0xDB, 28}, Case{0xDF, 32}}) {
        write8(0x0E, c.active_voices);
        play(1, 0, 0, 100'000, 1024, 0x00);  // one byte per chip sample
        const u64 started = emitted();
        wait_samples(300);
        const u32 at = position();
        const u64 n = emitted() - started;
        // 14 voice slots per output sample: with 28 voices the voice moves every other sample.
        EXPECT_NEAR(static_cast<double>(at), static_cast<double>(n * 14 / c.slots), 1.0) << int(c.active_voices);
    }
}

TEST_F(Card, ForwardLoopWrapsByTheOvershoot) {
    play(2, 0, 10, 50, 3 * 1024, 0x08);  // three bytes per sample
    const u64 started = emitted();
    wait_samples(100);
    const u32 at = position();
    const u64 n = emitted() - started;
    // 0, 3, ..., 48, then 51 - 50 + 10 = 11, ...: every later position is 10 + (3n - 50) mod 40.
    EXPECT_EQ(at, 10 + (3 * n - 50) % 40);
    EXPECT_EQ(read8(0x80) & 0x01, 0);
}

TEST_F(Card, BidirectionalLoopTurnsAtBothEnds) {
    play(3, 0, 10, 50, 4 * 1024, 0x18);
    bool went_back = false;
    for (int i = 0; i < 40; ++i) {
        wait_samples(3);
        const u32 at = position();
        const bool backward = read8(0x80) & 0x40;
        went_back |= backward;
        if (i > 5) {
            EXPECT_GE(at, 10u);
            EXPECT_LE(at, 50u);
        }
    }
    EXPECT_TRUE(went_back);
    EXPECT_EQ(read8(0x80) & 0x01, 0);
}

TEST_F(Card, RampsToItsTargetAndStopsThere) {
    select(4);
    write16(0x09, 0x1000);  // V = 256
    write8(0x06, 0x14);     // 20 steps a sample
    write16(0x07, 0x0A00);  // ramp limits take the high byte of a word
    write16(0x08, 0x8000);  // V = 2048
    write8(0x0D, 0x00);
    const u64 started = emitted();
    const u16 part = read16(0x89);
    EXPECT_EQ(part, (256 + 20 * (emitted() - started)) << 4);
    wait_samples(200);
    EXPECT_EQ(read16(0x89), 0x8000);
    EXPECT_EQ(read8(0x8D) & 0x01, 0x01);
    write8(0x0D, 0x40);  // down to the ramp start
    wait_samples(200);
    EXPECT_EQ(read16(0x89), 0x0A00);
    EXPECT_EQ(read8(0x8D) & 0x01, 0x01);
    write8(0x0D, 0x03);  // a stopped ramp holds the volume
    write16(0x09, 0x5550);
    wait_samples(50);
    EXPECT_EQ(read16(0x89), 0x5550);
}

TEST_F(Card, PanReadsBackAndResetRestoresVoices) {
    select(6);
    write8(0x0C, 12);
    EXPECT_EQ(read8(0x8C), 12);
    write16(0x09, 0xF000);
    write16(0x01, 0x0400);
    write8(0x00, 0x00);
    write8(0x4C, 0x00);
    EXPECT_EQ(read8(0x8C), 7);
    EXPECT_EQ(read16(0x89), 0);
    EXPECT_EQ(read8(0x80) & 0x01, 0x01);
    EXPECT_EQ(read16(0x81), 0x0400);  // frequencies survive
}

TEST_F(Card, EmptyPortsReadAsOpenBus) {
    EXPECT_EQ(port_in8(0x342), 0);  // the voice select reads back
    EXPECT_EQ(port_in8(0x352), 0xFF);
    EXPECT_EQ(port_in8(0x312), 0xFF);
}

// A looping square wave on one voice, at full volume.
void square_voice(u8 voice, u8 pan, u16 volume) {
    for (u32 a = 0; a < 64; ++a) poke(a, a < 32 ? 0x60 : 0xA0);
    poke(64, 0x60);
    select(voice);
    write8(0x0C, pan);
    write16(0x09, volume);
    play(voice, 0, 0, 64, 1024, 0x08);
}

double rms(const std::vector<s16>& stereo, int channel, std::size_t from, std::size_t to = SIZE_MAX) {
    double sum = 0;
    std::size_t n = 0;
    const std::size_t end = std::min(stereo.size(), to == SIZE_MAX ? stereo.size() : to * 2);
    for (std::size_t i = from * 2 + channel; i < end; i += 2, ++n) sum += double(stereo[i]) * stereo[i];
    return n ? std::sqrt(sum / n) : 0;
}

TEST_F(Card, OutputFollowsPanVolumeAndActiveVoices) {
    square_voice(1, 0, 0xFFF0);
    machine::idle_until(machine::now() + machine::PIT_HZ / 10);
    machine::audio_flush();
    const std::size_t start = output.size() / 2;
    machine::idle_until(machine::now() + machine::PIT_HZ / 10);
    machine::audio_flush();
    EXPECT_EQ(machine::audio_samples_emitted(), machine::audio_samples_due());
    // Full volume, pan hard left: about half of full scale on the left, nothing on the right.
    EXPECT_GT(rms(output, 0, start), 10'000);
    EXPECT_LT(rms(output, 0, start), 20'000);
    EXPECT_LT(rms(output, 1, start), 1);

    // About 0.0235 dB a step: 1,024 steps down is about 24 dB (a factor of 15.9).
    select(1);
    write16(0x09, 0xBFF0);
    machine::idle_until(machine::now() + machine::PIT_HZ / 20);
    machine::audio_flush();
    const std::size_t quieter = output.size() / 2;
    machine::idle_until(machine::now() + machine::PIT_HZ / 10);
    machine::audio_flush();
    const double ratio = rms(output, 0, start, start + machine::AUDIO_HZ / 10) / rms(output, 0, quieter);
    EXPECT_NEAR(ratio, 15.9, 1.0);

    // Voice 20 is beyond the 14 active voices: it sounds nothing.
    select(1);
    write16(0x09, 0);
    square_voice(20, 15, 0xFFF0);
    machine::idle_until(machine::now() + machine::PIT_HZ / 10);
    machine::audio_flush();
    const std::size_t silent = output.size() / 2;
    machine::idle_until(machine::now() + machine::PIT_HZ / 10);
    machine::audio_flush();
    EXPECT_LT(rms(output, 0, silent), 1);
    EXPECT_LT(rms(output, 1, silent), 1);
}

// The level meters' reading: each voice's loudest sample since the last reading, its volume
// applied, before the pan; reading it changes nothing that comes out.
TEST_F(Card, EachVoiceTellsItsLoudestSampleSinceTheLastReading) {
    const auto run = [](bool read_between) {
        machine::reset();
        output.clear();
        write8(0x4C, 0x07);
        port_out8(B, 0x01);
        std::vector<float> peaks;
        square_voice(1, 0, 0xFFF0);  // bytes of +-96: 0.75 of full scale
        for (int step = 0; step < 4; ++step) {
            if (step == 2) {
                select(1);
                write16(0x09, 0xBFF0);  // 1,024 steps down, about 24 dB
            }
            machine::idle_until(machine::now() + machine::PIT_HZ / 20);
            machine::audio_flush();
            if (read_between || step == 3) {
                peaks.push_back(machine::card_voice_peak(1));
                peaks.push_back(machine::card_voice_peak(2));
            }
        }
        peaks.push_back(machine::card_voice_peak(1));  // nothing sounded since the last reading
        return std::pair{peaks, output};
    };
    machine::card_keep_voice_peaks(true);  // as modplay's status line asks
    const auto [peaks, samples] = run(true);
    ASSERT_EQ(peaks.size(), 9u);
    EXPECT_NEAR(peaks[0], 0.75, 1e-4) << "full volume";
    EXPECT_EQ(peaks[1], 0.0f) << "a voice that never played";
    EXPECT_NEAR(peaks[2], 0.75, 1e-4);
    EXPECT_NEAR(peaks[4], 0.75 / 15.9, 0.003) << "the loud part was read before: it counts no more";
    EXPECT_NEAR(peaks[6], 0.75 / 15.9, 0.003);
    EXPECT_EQ(peaks[8], 0.0f);
    EXPECT_EQ(run(false).second, samples) << "the readings change no sample";

    // A host that shows no meters has the card keep no peaks: they read 0, the sound the same.
    machine::card_keep_voice_peaks(false);
    const auto [unkept, same_samples] = run(true);
    EXPECT_EQ(unkept, std::vector<float>(9, 0.0f));
    EXPECT_EQ(same_samples, samples) << "keeping peaks or not changes no sample";
}

TEST_F(Card, InterpolatesBetweenSampleBytes) {
    // Bytes 0, 64, 0, 64, ... at half a byte per sample: the midpoints come out between them.
    for (u32 a = 0; a < 256; ++a) poke(a, a % 2 ? 64 : 0);
    select(1);
    write8(0x0C, 0);
    write16(0x09, 0xFFF0);
    play(1, 0, 0, 200, 512, 0x00);
    const std::size_t from = static_cast<std::size_t>(emitted());
    machine::idle_until(machine::now() + machine::PIT_HZ / 200);
    machine::audio_flush();
    ASSERT_GT(output.size() / 2, from + 40);
    // Outputs run 0, m, M, m, 0, ... (M the peak, m its half): each odd one is the mean of its neighbours.
    int checked = 0;
    for (std::size_t i = from + 1; i + 1 < from + 40; i += 2) {
        const double left = output[2 * (i - 1)], mid = output[2 * i], right = output[2 * (i + 1)];
        EXPECT_NEAR(mid, (left + right) / 2, 40) << i;
        ++checked;
    }
    const double swing = std::abs(output[2 * (from + 2)] - output[2 * from]);
    EXPECT_GT(swing, 8'000);
    EXPECT_GT(checked, 10);
}

TEST_F(Card, SilentWithLineOutOffOrHeldInReset) {
    port_out8(B, 0x03);  // line out off
    square_voice(1, 7, 0xFFF0);
    machine::idle_until(machine::now() + machine::PIT_HZ / 10);
    machine::audio_flush();
    EXPECT_LT(rms(output, 0, 0), 1);
    EXPECT_EQ(machine::audio_samples_emitted(), machine::audio_samples_due());
    port_out8(B, 0x01);
    write8(0x4C, 0x01);  // running with the DAC off
    machine::idle_until(machine::now() + machine::PIT_HZ / 10);
    machine::audio_flush();
    EXPECT_LT(rms(output, 0, 0), 1);
    write8(0x4C, 0x07);
    machine::idle_until(machine::now() + machine::PIT_HZ / 10);
    machine::audio_flush();
    EXPECT_GT(rms(output, 0, 0), 1'000);
}


// Lets the output settle to silence, then writes a volume and returns the first output sample it made.
struct Level {
    s16 left, right;
};
// With more than 14 active voices the chip's samples are held over output samples, so a change may
// show one sample late: `later` picks a sample after the first.
Level first_sample_at(u8 voice, u8 pan, u16 volume, std::size_t later = 0) {
    select(voice);
    write16(0x09, 0);
    write8(0x0C, pan);
    machine::idle_until(machine::now() + machine::PIT_HZ / 2);  // the high-pass forgets the last level
    write16(0x09, volume);
    // Rendered up to the access itself (a port access is one clock tick, at most one sample).
    EXPECT_GE(machine::audio_samples_emitted() + 1, machine::audio_samples_due());
    const std::size_t at = static_cast<std::size_t>(machine::audio_samples_emitted()) + later;
    machine::idle_until(machine::now() + machine::PIT_HZ / 100);
    machine::audio_flush();
    EXPECT_GE(output.size() / 2, at + 1);  // output index = sample number since reset
    // The write lands on the sample where it happened: the one before is still silent.
    if (later == 0) {
        EXPECT_LT(std::abs(output[2 * (at - 1)]) + std::abs(output[2 * (at - 1) + 1]), 2);
    }
    return {output[2 * at], output[2 * at + 1]};
}

// Turns the line out on after the high-pass has settled on silence: the first sample is the whole mix.
s16 first_sample_of_line_out() {
    port_out8(B, 0x03);
    machine::idle_until(machine::now() + machine::PIT_HZ / 2);
    port_out8(B, 0x01);
    const std::size_t at = static_cast<std::size_t>(machine::audio_samples_emitted());
    machine::idle_until(machine::now() + machine::PIT_HZ / 100);
    machine::audio_flush();
    return output[2 * at];
}

TEST_F(Card, StoppedVoiceSoundsItsByteUntilTheHighPassTakesItAway) {
    poke(500, 0x40);  // half of full scale
    poke(501, 0x40);
    select(1);
    address(0x0A, 500);
    const Level first = first_sample_at(1, 0, 0xFFF0);
    // Full volume, hard left: the constant byte comes out at once, with the mix's headroom of about one half.
    EXPECT_GT(first.left, 0.4 * 16384);
    EXPECT_LT(first.left, 0.6 * 16384);
    EXPECT_EQ(first.right, 0);
    EXPECT_EQ(position(), 500u);  // it never moved
    // A few hertz of AC coupling: about half the level after a few hundredths of a second, none after a second.
    const std::size_t at = output.size() / 2;
    machine::idle_until(machine::now() + machine::PIT_HZ);
    machine::audio_flush();
    EXPECT_LT(std::abs(output[2 * (at + machine::AUDIO_HZ / 50)]), first.left);
    EXPECT_GT(std::abs(output[2 * (at + machine::AUDIO_HZ / 50)]), first.left / 8);
    EXPECT_LT(std::abs(output[output.size() - 2]), 20);
}

TEST_F(Card, LevelFollowsTheLogVolumeAndThePanLaw) {
    poke(500, 0x40);
    poke(501, 0x40);
    select(1);
    address(0x0A, 500);
    const double full = first_sample_at(1, 0, 0xFFF0).left;
    ASSERT_GT(full, 1000);
    struct Case {
        u16 volume;
        u8 pan;
        double left, right;  // relative to full volume hard left
    };
    const double step = 1.002709201;
    const Case cases[] = {
        {0xFFF0, 15, 0, 1},
        {0xFFF0, 7, std::sqrt(8.0 / 15), std::sqrt(7.0 / 15)},  // 0.730 and 0.683
        {0xFFF0, 3, std::sqrt(12.0 / 15), std::sqrt(3.0 / 15)},
        {0xEFF0, 0, std::pow(step, -256), 0},    // 256 steps down: about 6 dB
        {0x7FF0, 0, std::pow(step, -2048), 0},   // about 48 dB
        {0xFFFF, 0, 1, 0},                       // the low four bits of the word are not volume
        {0x0000, 0, 0, 0},                       // V = 0 is silence
    };
    for (const Case& c : cases) {
        const Level got = first_sample_at(1, c.pan, c.volume);
        EXPECT_NEAR(got.left, c.left * full, 1.5) << std::hex << c.volume << " pan " << int(c.pan);
        EXPECT_NEAR(got.right, c.right * full, 1.5) << std::hex << c.volume << " pan " << int(c.pan);
    }
}

TEST_F(Card, OnlyTheActiveVoicesSound) {
    poke(500, 0x40);
    poke(501, 0x40);
    struct Case {
        u8 active_voices;
        u8 voice;
        bool heard;
    };
    for (const Case c : {Case{0xCD, 13, true}, Case{0xCD, 14, false}, Case{0xC3, 13, true}, Case{0xD4, 20, true},
                         Case{0xD4, 21, false}, Case{0xDF, 31, true}}) {
        write8(0x0E, c.active_voices);
        select(c.voice);
        address(0x0A, 500);
        const Level got = first_sample_at(c.voice, 0, 0xFFF0, 2);
        EXPECT_EQ(got.left > 1000, c.heard) << int(c.active_voices) << " voice " << int(c.voice);
        write16(0x09, 0);
    }
}

TEST_F(Card, TheSumIsClippedOnlyAtTheEnd) {
    poke(500, 0x7F);
    poke(501, 0x7F);
    poke(600, 0x80);
    poke(601, 0x80);
    for (u8 voice = 1; voice <= 4; ++voice) {
        select(voice);
        address(0x0A, voice <= 3 ? 500 : 600);
        write8(0x0C, 0);
    }
    // Three voices up and one down: each at the edge of the range alone, the sum inside it.
    for (u8 voice = 1; voice <= 4; ++voice) {
        select(voice);
        write16(0x09, 0xFFF0);
    }
    EXPECT_NEAR(first_sample_of_line_out(), 16384.0 * (3 * 127.0 / 128 - 1), 100);
    // Four voices up: past full scale, held at the top rather than wrapped round.
    select(4);
    address(0x0A, 500);
    EXPECT_EQ(first_sample_of_line_out(), 32767);
    for (u8 voice = 1; voice <= 4; ++voice) {
        select(voice);
        address(0x0A, 600);
    }
    EXPECT_EQ(first_sample_of_line_out(), -32768);
}

// Runs a voice from 0, then freezes it with frequency 0 (which keeps the direction bit) and says how
// many samples it moved.
u64 run_and_freeze(u8 voice, u32 loop_start, u32 end, u16 frequency, u8 control, u64 samples) {
    play(voice, 0, loop_start, end, frequency, control);
    const u64 from = machine::audio_samples_emitted();
    machine::idle_until(machine::now() + samples * machine::PIT_HZ / machine::AUDIO_HZ);
    select(voice);
    write16(0x01, 0);
    return machine::audio_samples_emitted() - from;
}
u32 exact_position() { return (static_cast<u32>(read16(0x8A) & 0x1FFF) << 16) | read16(0x8B); }

TEST_F(Card, FrequencyStepsInFiveHundredTwelfthsOfAByte) {
    struct Case {
        u16 frequency;
        u32 step;  // 512ths of a byte per sample
    };
    for (const Case c : {Case{1024, 512}, Case{1025, 512}, Case{1536, 768}, Case{2, 1}, Case{1, 0},
                         Case{0xFFFF, 32767}}) {
        const u64 n = run_and_freeze(1, 0, 0xFFFFF, c.frequency, 0x00, 20);
        ASSERT_GT(n, 10u);
        EXPECT_EQ(exact_position(), c.step * n) << c.frequency;
    }
}

TEST_F(Card, BidirectionalLoopTurnsByTheOvershoot) {
    // Three bytes a sample between 10 and 50: 48, then 51 turns to 50 - 1 = 49 going back, ..., 10
    // turns forward again. Past the first turn the position is a triangle of period 80 in 3n - 50.
    for (u64 samples : {5, 17, 23, 30, 41, 52, 60}) {
        const u64 n = run_and_freeze(3, 10, 50, 3 * 1024, 0x18, samples);
        const u32 at = exact_position() >> 9;
        const bool backward = read8(0x80) & 0x40;
        if (3 * n < 50) {
            EXPECT_EQ(at, 3 * n) << n;
            EXPECT_FALSE(backward) << n;
            continue;
        }
        const u64 m = (3 * n - 50) % 80;
        EXPECT_EQ(at, m < 40 ? 50 - m : m - 30) << n;
        EXPECT_EQ(backward, m < 40) << n;
    }
}

TEST_F(Card, AddressRegistersKeepTheirBits) {
    struct Case {
        u8 high, low;
        u16 read_high, read_low;  // after writing 0xFFFF to both
    };
    select(5);
    for (const Case c : {Case{0x0A, 0x0B, 0x1FFF, 0xFFFF}, Case{0x02, 0x03, 0x1FFF, 0xFFE0},
                         Case{0x04, 0x05, 0x1FFF, 0xFFE0}}) {
        write16(c.high, 0xFFFF);
        write16(c.low, 0xFFFF);
        EXPECT_EQ(read16(static_cast<u8>(c.high | 0x80)), c.read_high) << int(c.high);
        EXPECT_EQ(read16(static_cast<u8>(c.low | 0x80)), c.read_low) << int(c.low);
    }
    // A byte address in the program's form comes back whole.
    address(0x0A, 0xABCDE);
    EXPECT_EQ(position(), 0xABCDEu);
    EXPECT_EQ(read16(0x8B) & 0x1FF, 0);
}

TEST_F(Card, MemoryPortNeitherCountsOnNorReachesPastTwentyBits) {
    write16(0x43, 0x3456);
    write8(0x44, 0x02);
    port_out8(B + 0x107, 0x11);
    port_out8(B + 0x107, 0x22);  // the address did not move on: this overwrites
    EXPECT_EQ(port_in8(B + 0x107), 0x22);
    EXPECT_EQ(port_in8(B + 0x107), 0x22);
    EXPECT_EQ(peek(0x23457), 0);
    // Only the low nibble of the high address register counts.
    write16(0x43, 0x3456);
    write8(0x44, 0xF2);
    EXPECT_EQ(port_in8(B + 0x107), 0x22);
}

TEST_F(Card, RampRateSetsTheStepAndHowOftenItIsTaken) {
    struct Case {
        u8 rate;
        u64 every;  // samples between steps
    };
    for (const Case c : {Case{0x01, 1}, Case{0x3F, 1}, Case{0x45, 8}, Case{0x85, 64}, Case{0xC5, 512}}) {
        select(2);
        write16(0x09, 0x1000);  // V = 256
        write8(0x06, c.rate);
        write8(0x07, 0x00);
        write8(0x08, 0xFF);
        write8(0x0D, 0x00);
        const u64 from = emitted();
        machine::idle_until(machine::now() + 1100 * machine::PIT_HZ / machine::AUDIO_HZ);
        write8(0x0D, 0x03);  // hold it
        const u64 n = emitted() - from;
        const int increment = c.rate & 0x3F;
        const int steps = static_cast<int>(n / c.every);
        const int expected = std::min(256 + increment * steps, 0xFF * 16);
        EXPECT_NEAR(read16(0x89) >> 4, expected, increment) << std::hex << int(c.rate);
    }
    // Down past zero: V stops at the ramp start and never goes below 0.
    write16(0x09, 0x00A0);  // V = 10
    write8(0x06, 0x3F);
    write8(0x07, 0x00);
    write8(0x0D, 0x40);
    wait_samples(5);
    EXPECT_EQ(read16(0x89), 0);
    EXPECT_EQ(read8(0x8D) & 0x41, 0x41);
}

TEST_F(Card, ByteRegistersTakeTheHighByteOfAWord) {
    select(7);
    write8(0x07, 0x5A);
    EXPECT_EQ(read8(0x87), 0x5A);
    write16(0x07, 0x1234);
    EXPECT_EQ(read8(0x87), 0x12);
    write16(0x0C, 0x0C00);
    EXPECT_EQ(read8(0x8C), 0x0C);
    // The low byte alone only latches; the high byte commits the word.
    write16(0x09, 0x4560);
    port_out8(B + 0x103, 0x09);
    port_out8(B + 0x104, 0xF0);
    EXPECT_EQ(read16(0x89), 0x4560);
    port_out8(B + 0x103, 0x09);
    port_out8(B + 0x104, 0xF0);
    port_out8(B + 0x105, 0x8F);
    EXPECT_EQ(read16(0x89), 0x8FF0);
}

TEST_F(Card, ResetStopsVoicesAndRampsButKeepsTheirSettings) {
    select(6);
    write8(0x06, 0x14);
    write8(0x07, 0x20);
    write8(0x08, 0xE0);
    write16(0x09, 0x3000);
    write8(0x0D, 0x00);  // ramping up
    play(6, 100, 40, 900, 0x0400, 0x08);
    write8(0x4C, 0x00);
    write8(0x4C, 0x01);
    write8(0x4C, 0x07);
    select(6);
    EXPECT_EQ(read8(0x80) & 0x03, 0x01);
    EXPECT_EQ(read8(0x8D) & 0x03, 0x01);
    const u32 at = position();
    wait_samples(100);
    EXPECT_EQ(read16(0x89), 0);  // no ramp raised it again
    EXPECT_EQ(position(), at);   // and the voice stands still
    EXPECT_EQ(read8(0x86), 0x14);
    EXPECT_EQ(read8(0x87), 0x20);
    EXPECT_EQ(read8(0x88), 0xE0);
    EXPECT_EQ(read16(0x82), 40 >> 7);
    EXPECT_EQ(read16(0x83), static_cast<u16>(40 << 9));
    EXPECT_EQ(read16(0x85), static_cast<u16>(900 << 9));
}

TEST_F(Card, OutputDoesNotDependOnWhenItIsCollected) {
    auto run = [](u64 flush_every) {
        machine::reset();
        output.clear();
        machine::Hooks hooks;
        hooks.audio = [](void*, const s16* s, std::size_t n) { output.insert(output.end(), s, s + 2 * n); };
        machine::set_hooks(hooks);
        write8(0x4C, 0x07);
        port_out8(B, 0x01);
        square_voice(1, 4, 0xC000);
        select(1);
        write8(0x06, 0x03);
        write8(0x07, 0x40);
        write8(0x08, 0xF0);
        write8(0x0D, 0x18);  // a volume ramp looping up and down
        const u64 end = machine::now() + machine::PIT_HZ / 5;
        while (machine::now() < end) {
            machine::idle_until(std::min(end, machine::now() + flush_every));
            machine::audio_flush();
        }
        return output;
    };
    const std::vector<s16> often = run(97);
    const std::vector<s16> once = run(machine::PIT_HZ);
    ASSERT_GT(often.size(), 8000u);
    EXPECT_EQ(often, once);
}

}  // namespace

namespace {

// A long program of random register writes at random times: every mode of voice and ramp, steps
// from 0 to beyond a loop's length, positions past the end, more active voices, resets and the
// line out toggled. Its output was taken from the card rendering one sample at a time; a faster
// rendering must give the same samples.
TEST_F(Card, ARandomProgramGivesTheSameSamplesAsEver) {
    std::uint64_t seed = 0x2545F4914F6CDD1Dull;
    const auto next = [&seed](u32 range) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return static_cast<u32>(seed % range);
    };
    for (u32 a = 0; a < 4096; ++a) poke(a, static_cast<u8>(next(256)));
    static constexpr u8 VOICE_MODES[] = {0x00, 0x08, 0x18, 0x40, 0x48, 0x58, 0x03, 0x01, 0x20};
    static constexpr u8 RAMP_MODES[] = {0x00, 0x40, 0x08, 0x18, 0x48, 0x58, 0x03, 0x01};
    const u64 end = machine::now() + 4 * machine::PIT_HZ;
    while (machine::now() < end) {
        select(static_cast<u8>(next(20)));
        switch (next(14)) {
            case 0:
            case 1: {
                const u32 a = next(4096), b = next(4096);
                address(0x02, std::min(a, b));
                address(0x04, std::max(a, b) + next(3));
                address(0x0A, next(5) == 0 ? next(0x100000) : next(4200));
                write16(0x01, static_cast<u16>(next(8) == 0 ? next(65536) : next(4096)));
                write8(0x00, VOICE_MODES[next(sizeof VOICE_MODES)]);
                break;
            }
            case 2: write16(0x01, static_cast<u16>(next(65536))); break;
            case 3: write16(0x0B, static_cast<u16>(next(65536))); break;  // a fraction and low address bits
            case 4:
            case 5:
                write8(0x06, static_cast<u8>(next(256)));
                write8(0x07, static_cast<u8>(next(256)));
                write8(0x08, static_cast<u8>(next(256)));
                write8(0x0D, RAMP_MODES[next(sizeof RAMP_MODES)]);
                break;
            case 6: write16(0x09, static_cast<u16>(next(65536))); break;
            case 7: write8(0x0C, static_cast<u8>(next(16))); break;
            case 8: write8(0x00, VOICE_MODES[next(sizeof VOICE_MODES)]); break;
            case 9: write8(0x0E, static_cast<u8>(0xC0 | (next(4) == 0 ? next(32) : 13))); break;
            case 10:
                if (next(8) == 0) {
                    write8(0x4C, 0x00);
                    write8(0x4C, static_cast<u8>(next(8)));
                }
                break;
            case 11:
                if (next(8) == 0) port_out8(B, static_cast<u8>(next(4)));
                break;
            default: break;
        }
        const u32 pause = next(16);  // mostly within a sample or two, sometimes over a thousand
        machine::idle_until(machine::now() + next(pause == 0 ? 40'000 : pause < 4 ? 3000 : 60));
    }
    machine::audio_flush();
    ASSERT_EQ(output.size(), 2 * machine::audio_samples_emitted());
    std::uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a over the samples
    long long nonzero = 0;
    for (const s16 s : output) {
        hash = (hash ^ static_cast<u16>(s)) * 0x100000001B3ull;
        nonzero += s != 0;
    }
    EXPECT_GT(nonzero, static_cast<long long>(output.size() / 4));  // the program makes sound
    EXPECT_EQ(hash, 0xD8FC690B22B83A8Bull) << std::hex << hash;
}

}  // namespace

namespace {

// The converter rounds as std::round does (half away from zero) and clips, for every level near
// each half and each whole step of the output, a few doubles either side, and at the extremes;
// left and right each as if alone (the level and its negation side by side), at every place of a
// run of samples (the converter takes several at a time where it can, the rest one by one).
TEST(CardConverter, RoundsHalfAwayFromZeroAndClips) {
    const auto expected = [](double level) {
        return static_cast<s16>(std::clamp(std::round(level * 32767.0), -32768.0, 32767.0));
    };
    // The level and its negation, nine times over: what the first place of the run made, and
    // whether every other place made the same.
    const auto converted = [](double level) {
        double levels[18];
        for (int i = 0; i < 9; ++i) {
            levels[2 * i] = level;
            levels[2 * i + 1] = -level;
        }
        s16 out[18];
        machine::gf1_output_samples(levels, 18, out);
        for (int i = 1; i < 9; ++i)
            if (out[2 * i] != out[0] || out[2 * i + 1] != out[1]) return std::tuple{out[0], out[1], false};
        return std::tuple{out[0], out[1], true};
    };
    const auto both = [&](double level) { return std::tuple{expected(level), expected(-level), true}; };
    long long checked = 0, on_the_edge = 0;
    for (int twice = -2 * 32769; twice <= 2 * 32769; ++twice) {
        double level = twice / 2.0 / 32767.0;
        for (int i = 0; i < 3; ++i) level = std::nextafter(level, -2.0);
        for (int i = 0; i < 7; ++i, level = std::nextafter(level, 2.0), ++checked)
            ASSERT_EQ(converted(level), both(level)) << std::hexfloat << level;
        // Levels that scale to exactly the doubles beside a half, where a rounding by adding
        // one half goes wrong.
        const double half = twice / 2.0;
        for (const double scaled : {std::nextafter(half, -1e9), std::nextafter(half, 1e9)}) {
            double candidate = scaled / 32767.0;
            for (int i = 0; i < 4; ++i) candidate = std::nextafter(candidate, -2.0);
            for (int i = 0; i < 9; ++i, candidate = std::nextafter(candidate, 2.0)) {
                if (candidate * 32767.0 != scaled) continue;
                ++on_the_edge;
                ASSERT_EQ(converted(candidate), both(candidate)) << std::hexfloat << candidate;
            }
        }
    }
    EXPECT_GT(checked, 900'000);
    EXPECT_GT(on_the_edge, 1000);
    for (const double level : {0.0, -0.0, 0.49999999999999994 / 32767, -0.49999999999999994 / 32767, 0.5 / 32767,
                               -0.5 / 32767, 1e-300, 1.0, -1.0, 1.5, -1.5, 7.0, -7.0})
        EXPECT_EQ(converted(level), both(level)) << level;
}

}  // namespace
