// Player start and stop: probing, the card's set-up, the upload, the timer, the interrupt counting.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gf1/gf1.h"
#include "machine/internal.h"
#include "player/card_trace.h"
#include "player/module_builder.h"
#include "player/pitch.h"
#include "player/player.h"

namespace {

using namespace player;

std::vector<std::uint8_t> small_module() {
    return test::ModuleBuilder(4, 2, 1)
        .pans({3, 12})
        .sample(0, {.data_start = 0, .bytes = {1, 2, 3}})
        .sample(2, {.data_start = 100, .bytes = {9, 8}})
        .build();
}

class Start : public ::testing::Test {
protected:
    std::vector<std::uint8_t> module = small_module();
    void SetUp() override {
        machine::reset();
        restore_load_values();
        state.module_image = module.data();
    }
    void TearDown() override {
        machine::bus_record(nullptr);
        machine::set_hooks({});
        restore_load_values();
    }
};

TEST_F(Start, ProbesFrom0x210UpToTheCard) {
    std::vector<machine::BusAccess> log;
    machine::bus_record(&log);
    player_start();
    machine::bus_record(nullptr);
    // Each probe starts by selecting the reset register at its base + 0x103.
    std::vector<std::uint16_t> probed;
    for (const auto& a : log) {
        if (a.write && a.port >= 0x313 && a.port <= 0x373 && ((a.port - 0x103) & 0xF) == 0 && a.value == gf1::RESET) {
            const std::uint16_t base = static_cast<std::uint16_t>(a.port - 0x103);
            if (probed.empty() || probed.back() != base) probed.push_back(base);
        }
    }
    EXPECT_EQ(probed, (std::vector<std::uint16_t>{0x210, 0x220, 0x230, 0x240}));
    EXPECT_EQ(state.gus_base_port, 0x240);
    EXPECT_EQ(state.channel_count, 2);
    EXPECT_EQ(state.pattern_count, 1);
    EXPECT_EQ(channels.ch_pan_pending[0], 3);
    EXPECT_EQ(channels.ch_pan_pending[1], 12);
    EXPECT_EQ(channels.ch_pan_pending[2], 0);
    EXPECT_EQ(state.order_index, 0);
    EXPECT_EQ(state.row_offset, 0);
    EXPECT_EQ(machine::vector_entry(8), timer_interrupt);
    EXPECT_TRUE(machine::interrupt_flag());
}

std::uint8_t empty_bus_read(std::uint16_t) { return 0xFF; }
void empty_bus_write(std::uint16_t, std::uint8_t) {}

TEST_F(Start, WithoutACardTheSongRunsSilentlyAt0x270) {
    // Take the card off the bus: its ports read 0xFF like any empty port.
    machine::bus_register(machine::GF1_BASE_PORT, machine::GF1_BASE_PORT, empty_bus_read, empty_bus_write);
    machine::bus_register(machine::GF1_BASE_PORT + 0x102, machine::GF1_BASE_PORT + 0x107, empty_bus_read,
                          empty_bus_write);
    std::vector<machine::BusAccess> log;
    machine::bus_record(&log);
    player_start();
    machine::idle_until(machine::now() + 8 * 20 * 1'193);  // past the first row pass
    machine::bus_record(nullptr);
    EXPECT_EQ(state.gus_base_port, 0x270);
    std::vector<std::uint16_t> probed;
    for (const auto& a : log) {
        if (a.write && (a.port & 0xF0F) == 0x303 && a.value == gf1::RESET) {
            const std::uint16_t base = static_cast<std::uint16_t>(a.port - 0x103);
            if (probed.empty() || probed.back() != base) probed.push_back(base);
        }
    }
    // Six probes, then the reset of the card that is not there.
    EXPECT_EQ(probed, (std::vector<std::uint16_t>{0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x270}));
    EXPECT_NE(std::find_if(log.begin(), log.end(), [](const machine::BusAccess& a) { return a.port == 0x372; }),
              log.end());  // the ticks program voices through the missing card
    EXPECT_EQ(state.row_offset, 12);
}

TEST_F(Start, UploadRepeatsEachSamplesLastByteAndSkipsEmptyDescriptors) {
    player_start();
    platform::disable_interrupts();
    const std::uint16_t base = state.gus_base_port;
    // Descriptor 1 is empty: descriptor 2's bytes follow descriptor 0's in the file.
    const std::vector<std::pair<std::uint32_t, std::uint8_t>> expected = {{0, 1},   {1, 2},   {2, 3}, {3, 3},  {100, 9},
                                                                          {101, 8}, {102, 8}, {4, 0}, {103, 0}};
    for (const auto& [address, value] : expected) EXPECT_EQ(gf1::gf1_peek(base, address), value) << address;
    platform::enable_interrupts();
}

TEST_F(Start, SetsUpTimerAndCardInOrder) {
    test::CardTrace trace;
    player_start();
    const std::vector<std::string> lines = trace.take();
    const auto reset = std::find(lines.begin(), lines.end(), "w 0 4c 07");
    ASSERT_NE(reset, lines.end());
    std::vector<std::string> expected = {"w 0 4c 01", "w 0 4c 07", "w 0 0e cd"};
    char text[32];
    for (int v = 0; v < 32; ++v) {
        for (const char* tail : {"09 0000", "00 03", "0d 03"}) {
            std::snprintf(text, sizeof text, "w %d %s", v, tail);
            expected.push_back(text);
        }
    }
    for (int v = 31; v >= 1; --v) {
        std::snprintf(text, sizeof text, "w %d 06 14", v);
        expected.push_back(text);
    }
    const std::vector<std::string> got(reset - 1, reset - 1 + static_cast<long>(expected.size()));
    EXPECT_EQ(got, expected);
}

TEST_F(Start, ProgramsThePitAndThePic) {
    std::vector<machine::BusAccess> log;
    machine::bus_record(&log);
    player_start();
    machine::bus_record(nullptr);
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    for (const auto& a : log) {
        if (a.write && (a.port == 0x40 || a.port == 0x43 || a.port == 0x21)) writes.push_back({a.port, a.value});
    }
    const std::vector<std::pair<std::uint16_t, std::uint8_t>> expected = {
        {0x21, 0xFF}, {0x43, 0x34}, {0x40, 0xA9}, {0x40, 0x04},  // 1,193 counts
        {0x21, 0xB8}, {0x21, 0xB8}};                             // timer unmasked, then the mask found on entry
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(state.tick_length, 23'864u);
    EXPECT_EQ(state.irqs_per_tick, 20);
    EXPECT_EQ(state.irqs_before_tick, 19);
    EXPECT_EQ(machine::pit_divisor(), 1'193u);
}

TEST_F(Start, ProbeResetMixAndUploadInOrder) {
    platform::port_out8(0x21, 0xB9);  // timer masked on entry: the last write tells it from the unmask
    std::vector<machine::BusAccess> log;
    machine::bus_record(&log);
    player_start();
    machine::bus_record(nullptr);
    const std::vector<std::string> probe = {"reset 0",   "wait 14", "reset 1", "wait 14",   "dram 1",
                                            "dram read", "dram 1",  "dram read", "dram read", "dram 1",
                                            "dram read", "reset 0"};
    std::vector<std::string> expected = {"pic ff", "wait 84"};  // three empty ports, probed through other bases
    expected.insert(expected.end(), probe.begin(), probe.end());
    const std::vector<std::string> rest = {"reset 1", "wait 7", "reset 7", "mix 3",  "dram 7",
                                           "mix 1",   "pic b8", "pic b9"};
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(test::port_events(log, 0x240), expected);
}

void ignore_interrupt() {}

TEST_F(Start, FirstTickStartsEveryChannelOnTheEmptySample) {
    player_start();
    platform::port_out8(0x21, 0xFF);  // the test delivers the interrupts itself
    state.saved_timer_vector = ignore_interrupt;
    for (int i = 1; i <= 19; ++i) timer_interrupt();
    test::CardTrace trace;
    timer_interrupt();  // interrupt 20, the pre-tick
    // Channel 0's pan moves by 3 (0 to 3), too little to ramp; channel 1's moves by 12.
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"w 2 0d 03", "w 2 07 0a00", "w 2 08 1400", "w 2 0d 40"}));
    timer_interrupt();  // interrupt 21, the first tick
    std::vector<std::string> expected;
    for (const char* voice : {"1", "2"}) {
        for (const char* line : {"00 03", "0a ffff", "0b fe00", "04 ffff", "05 fe00", "00 00", "01 0000", "8c 07"})
            expected.push_back((line[0] == '8' ? "r " : "w ") + std::string(voice) + " " + line);
    }
    const std::vector<std::string> voice1_tail = {"w 1 0c 03", "w 1 0d 03", "w 1 07 0a00", "w 1 08 1400", "w 1 0d 40"};
    const std::vector<std::string> voice2_tail = {"w 2 0c 0c", "w 2 09 0000"};
    expected.insert(expected.begin() + 8, voice1_tail.begin(), voice1_tail.end());
    expected.insert(expected.end(), voice2_tail.begin(), voice2_tail.end());
    EXPECT_EQ(trace.take(), expected);
    EXPECT_EQ(channels.ch_pan_last[0], 7);
    EXPECT_EQ(channels.ch_pan_last[1], 7);
    for (int i = 1; i <= 20; ++i) timer_interrupt();  // nothing pending: the second tick only keeps the voices quiet
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"w 1 01 0000", "w 1 09 0000", "w 2 01 0000", "w 2 09 0000"}));
}

// Interrupt numbers (counted from the hook) of the previous handler's calls and of the ticks.
struct Counting {
    int interrupt = 0;
    std::vector<int> previous_handler;
    std::vector<int> ticks;
    std::uint8_t countdown = 6;
};
Counting counting;

void counting_bios_handler() {
    counting.previous_handler.push_back(counting.interrupt);
    platform::port_out8(0x20, 0x20);
}

TEST_F(Start, PassesOneInterruptIn55AndTicksEvery20Counted) {
    counting = {};
    player_start();
    state.saved_timer_vector = counting_bios_handler;
    machine::Hooks hooks;
    hooks.interrupt_begin = [](void*) { ++counting.interrupt; };
    hooks.interrupt_end = [](void*) {
        if (state.tick_countdown != counting.countdown) counting.ticks.push_back(counting.interrupt);
        counting.countdown = state.tick_countdown;
    };
    machine::set_hooks(hooks);
    machine::idle_until(machine::now() + 170 * 1'193);
    ASSERT_GE(counting.previous_handler.size(), 4u);
    EXPECT_EQ(std::vector<int>(counting.previous_handler.begin(), counting.previous_handler.begin() + 4),
              (std::vector<int>{1, 56, 111, 166}));
    ASSERT_GE(counting.ticks.size(), 8u);
    // Counted interrupts are all but 1, 56, 111, ...: ticks at counted 20, 40, 60, ...
    EXPECT_EQ(std::vector<int>(counting.ticks.begin(), counting.ticks.begin() + 8),
              (std::vector<int>{21, 41, 62, 82, 102, 123, 143, 163}));
}

TEST_F(Start, FirstRowPassOnTheSixthTick) {
    player_start();
    for (int tick = 1; tick <= 6; ++tick) {
        state.irq_count = static_cast<std::uint16_t>(state.irqs_per_tick - 1);
        state.bios_chain_count = 100;
        timer_interrupt();
        EXPECT_EQ(state.row_offset, tick < 6 ? 0 : 12) << "tick " << tick;
    }
}

TEST_F(Start, MaskedTimerOnEntryStaysMasked) {
    platform::port_out8(0x21, 0xB9);
    player_start();
    EXPECT_EQ(machine::pic_mask(), 0xB9);
    machine::idle_until(machine::now() + machine::PIT_HZ / 2);
    EXPECT_EQ(state.tick_countdown, 6);
}

TEST_F(Start, StopGivesBackTimerAndSilencesEveryVoice) {
    const platform::InterruptHandler bios = machine::vector_entry(8);
    player_start();
    machine::idle_until(machine::now() + machine::PIT_HZ / 4);
    test::CardTrace trace;
    player_stop();
    std::vector<std::string> expected;
    char text[32];
    for (int v = 0; v < 32; ++v) {
        std::snprintf(text, sizeof text, "w %d 09 0000", v);
        expected.push_back(text);
    }
    EXPECT_EQ(trace.take(), expected);
    EXPECT_EQ(machine::vector_entry(8), bios);
    machine::idle_until(machine::now() + 2'000);  // the new count loads when the current one runs out
    EXPECT_EQ(machine::pit_divisor(), 65'536u);
    EXPECT_EQ(machine::pic_mask(), 0xB8);
    EXPECT_TRUE(machine::interrupt_flag());
}

TEST_F(Start, RestoreGivesBackTheLoadValues) {
    player_start();
    machine::idle_until(machine::now() + machine::PIT_HZ);  // a second of song moves everything
    player_stop();
    restore_load_values();
    EXPECT_EQ(state.bios_chain_count, 1);
    EXPECT_EQ(state.irq_count, 0);
    EXPECT_EQ(state.speed, 6);
    EXPECT_EQ(state.tick_countdown, 6);
    EXPECT_EQ(state.order_index, 0xFFFF);
    EXPECT_EQ(state.row_offset, 0);
    EXPECT_EQ(state.row_jump, 0xFFFF);
    EXPECT_EQ(state.order_jump, 0xFFFF);
    EXPECT_EQ(state.pattern_delay, 0xFF);
    EXPECT_EQ(state.loop_row, 0);
    EXPECT_EQ(state.loop_count, 0xFF);
    EXPECT_EQ(state.arpeggio_phase, 3);
    EXPECT_EQ(state.master_volume, 255);
    EXPECT_EQ(pitch.PitchTable[1], 0u);  // built at start
    for (unsigned ch = 0; ch < CHANNEL_SLOTS; ++ch) {
        EXPECT_EQ(channels.ch_start_offset[ch], 0u) << ch;  // a restart pending, not "none"
        EXPECT_EQ(channels.ch_pan_pending[ch], 0) << ch;
        EXPECT_EQ(channels.ch_gf1_volume[ch], 0x1400) << ch;
        EXPECT_EQ(channels.ch_vibrato_end[ch], 64) << ch;
        EXPECT_EQ(channels.ch_tremolo_end[ch], 64) << ch;
        EXPECT_EQ(channels.ch_arpeggio_ptr[ch], NONE8) << ch;
        EXPECT_EQ(channels.tick_fx1[ch], TickRoutine::TICK_NONE) << ch;
        EXPECT_EQ(channels.tick_fx2[ch], TickRoutine::TICK_NONE) << ch;
        EXPECT_EQ(channels.ch_period[ch], 0) << ch;
        EXPECT_EQ(channels.ch_volume[ch], 0) << ch;
    }
}

struct TempoCase {
    std::uint8_t bpm;
    std::uint32_t tick_length;
    std::uint16_t irqs_per_tick;
    std::uint16_t divisor;
};

TEST_F(Start, SetTempoTable) {
    state.tempo_constant = 2'983'000;
    for (const TempoCase c : {TempoCase{32, 93'218, 78, 1'195}, TempoCase{46, 64'847, 54, 1'200},
                              TempoCase{125, 23'864, 20, 1'193}, TempoCase{255, 11'698, 9, 1'299}}) {
        std::vector<machine::BusAccess> log;
        machine::bus_record(&log);
        set_tempo(c.bpm);
        machine::bus_record(nullptr);
        EXPECT_EQ(state.tick_length, c.tick_length) << int(c.bpm);
        EXPECT_EQ(state.irqs_per_tick, c.irqs_per_tick) << int(c.bpm);
        EXPECT_EQ(state.irqs_before_tick, c.irqs_per_tick - 1) << int(c.bpm);
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[0].port, 0x43);
        EXPECT_EQ(log[0].value, 0x34);
        EXPECT_EQ(log[1].value | (log[2].value << 8), c.divisor) << int(c.bpm);
        EXPECT_EQ(machine::pit_divisor(), c.divisor);
    }
}

}  // namespace
