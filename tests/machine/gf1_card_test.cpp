// The sound card through its ports: card memory, voices that end, loop and turn, volume ramps,
// pan, reset, and what comes out of the mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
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

}  // namespace
