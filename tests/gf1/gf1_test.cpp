// The GF1 port interface: exactly which ports each routine touches, and the probe's answer.
#include "gf1/gf1.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "machine/internal.h"
#include "player/card_trace.h"

namespace {

using namespace gf1;
using Access = std::pair<std::uint16_t, int>;  // port, value written (-1 for a read)

class Gf1 : public ::testing::Test {
protected:
    std::vector<machine::BusAccess> log;
    void SetUp() override {
        machine::reset();
        machine::bus_record(&log);
    }
    void TearDown() override { machine::bus_record(nullptr); }
    std::vector<Access> accesses() {
        std::vector<Access> out;
        for (const auto& a : log) out.push_back({a.port, a.write ? a.value : -1});
        log.clear();
        return out;
    }
};

constexpr std::uint16_t B = machine::GF1_BASE_PORT;

TEST_F(Gf1, DelayIsSixReadsOfTheBase) {
    gf1_delay(B);
    EXPECT_EQ(accesses(), std::vector<Access>(6, {B, -1}));
    gf1_wait(7);
    EXPECT_EQ(accesses(), std::vector<Access>(7, {0x300, -1}));
}

TEST_F(Gf1, RegisterAccess) {
    gf1_select_voice(B, 5);
    gf1_write16(B, FREQUENCY, 0x1234);
    gf1_write8(B, PAN, 9);
    const std::uint8_t pan = gf1_read8(B, PAN_READ);
    EXPECT_EQ(accesses(), (std::vector<Access>{{B + 0x102, 5},
                                               {B + 0x103, 0x01},
                                               {B + 0x104, 0x34},
                                               {B + 0x105, 0x12},
                                               {B + 0x103, 0x0C},
                                               {B + 0x105, 9},
                                               {B + 0x103, 0x8C},
                                               {B + 0x105, -1}}));
    EXPECT_EQ(pan, 9);
}

TEST_F(Gf1, PokeAndPeek) {
    gf1_poke(B, 0x12345, 0x5A);
    EXPECT_EQ(accesses(), (std::vector<Access>{{B + 0x103, 0x43},
                                               {B + 0x104, 0x45},
                                               {B + 0x105, 0x23},
                                               {B + 0x103, 0x44},
                                               {B + 0x105, 0x01},
                                               {B + 0x107, 0x5A},
                                               {B + 0x107, -1}}));
    EXPECT_EQ(gf1_peek(B, 0x12345), 0x5A);
    EXPECT_EQ(accesses(), (std::vector<Access>{{B + 0x103, 0x43},
                                               {B + 0x104, 0x45},
                                               {B + 0x105, 0x23},
                                               {B + 0x103, 0x44},
                                               {B + 0x105, 0x01},
                                               {B + 0x107, -1}}));
}

TEST_F(Gf1, UploadRepeatsTheLastByteWithoutDelays) {
    const std::uint8_t bytes[] = {0x10, 0x20, 0x30};
    gf1_upload(B, bytes, 3, 0xFFFE);
    const std::vector<Access> got = accesses();
    int data_writes = 0, reads = 0;
    for (const auto& [port, value] : got) {
        data_writes += port == B + 0x107 && value >= 0;
        reads += value < 0;
    }
    EXPECT_EQ(data_writes, 4);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(got.size(), 4u * 6);  // per byte: two selections, the address word and byte, the data
    const std::vector<std::pair<std::uint32_t, std::uint8_t>> memory = {
        {0xFFFE, 0x10}, {0xFFFF, 0x20}, {0x10000, 0x30}, {0x10001, 0x30}, {0x10002, 0}};
    for (const auto& [address, value] : memory) EXPECT_EQ(gf1_peek(B, address), value) << address;
}

TEST_F(Gf1, ProbeFindsTheCardOnlyAtItsPort) {
    EXPECT_FALSE(gf1_probe(0x210));
    EXPECT_FALSE(gf1_probe(0x250));
    log.clear();
    EXPECT_TRUE(gf1_probe(B));
    // Reset held, then run, each followed by two groups of seven waits; the pokes read back once,
    // the peek reads once; the chip is held in reset again at the end.
    EXPECT_EQ(test::port_events(log, B),
              (std::vector<std::string>{"reset 0", "wait 14", "reset 1", "wait 14", "dram 1", "dram read", "dram 1",
                                        "dram read", "dram read", "dram 1", "dram read", "reset 0"}));
    machine::bus_record(nullptr);
    // The probe leaves 0 at address 0 and 0x55 at 0x10000, and the chip held in reset.
    EXPECT_EQ(gf1_peek(B, 0), 0);
    EXPECT_EQ(gf1_peek(B, 0x10000), 0x55);
    EXPECT_EQ(gf1_read8(B, RESET), 0);
}

}  // namespace
