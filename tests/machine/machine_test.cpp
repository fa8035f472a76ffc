// The emulated PC through its ports and services, as the program sees it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/internal.h"
#include "machine/machine.h"
#include "platform/platform.h"

namespace {

using namespace platform;

// Every test starts from a fresh reset(), so absolute times, such as idle_until(65536 * 10 + 5),
// count from the reset. The recording log and the hook contexts are locals of the tests, so
// TearDown detaches them before the next test drives the machine.
class Machine : public ::testing::Test {
protected:
    void SetUp() override { machine::reset(); }
    void TearDown() override {
        machine::bus_record(nullptr);
        machine::set_hooks({});
    }
};

// Interrupt handlers are plain functions without a context argument, so they report through these
// globals. reset() is not relied on to clear them: a test zeroes interrupts_seen before it counts.
int interrupts_seen = 0;
machine::u64 last_interrupt_time = 0;
void counting_handler() {
    ++interrupts_seen;
    // The time is taken before the port write below, which costs a tick of its own, so it is the
    // moment the handler was entered.
    last_interrupt_time = machine::now();
    // End of interrupt to the PIC. Without it the timer request stays in service and holds back
    // the ones after it.
    port_out8(0x20, 0x20);
}
// Leaves the timer interrupt in service, so no second one gets through until the test itself
// writes the EOI to port 0x20.
void handler_without_eoi() { ++interrupts_seen; }

// The command 0x34 selects channel 0, low byte then high byte, periodic mode 2. The two data
// writes must follow in that order: 1193 is 0x04A9 and goes out as 0xA9, then 0x04.
void program_pit(u16 divisor) {
    port_out8(0x43, 0x34);
    port_out8(0x40, static_cast<u8>(divisor));
    port_out8(0x40, static_cast<u8>(divisor >> 8));
}

TEST_F(Machine, AnEmptyPortReadsAllOnesAndEachAccessCostsOneTick) {
    const auto start = machine::now();
    EXPECT_EQ(port_in8(0x300), 0xFF);
    port_out8(0x300, 0x12);
    // A word output counts as one access although it reaches two ports, hence three ticks in all
    // and not four.
    port_out16(0x310, 0x3456);
    EXPECT_EQ(machine::now() - start, 3u);
}

TEST_F(Machine, AWordOutputReachesTwoPortsLowByteFirst) {
    std::vector<machine::BusAccess> log;
    machine::bus_record(&log);
    // One word sets a VGA index and data pair: 0x02 goes to the index port and 0x0F to the data
    // port after it. Low byte first matters, since the index must be in place when the data
    // arrives.
    port_out16(0x3C4, 0x0F02);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].port, 0x3C4);
    EXPECT_EQ(log[0].value, 0x02);
    EXPECT_EQ(log[1].port, 0x3C5);
    EXPECT_EQ(log[1].value, 0x0F);
}

TEST_F(Machine, TheTimerInterruptComesAtThePortAccessWhereItIsDue) {
    // Interrupt 8 is where the PC's BIOS places IRQ 0, the timer.
    set_vector(8, counting_handler);
    interrupts_seen = 0;
    program_pit(100);  // counting restarts with the last divisor byte, written one tick ago
    const auto written = machine::now() - 1;
    while (machine::now() < written + 99) port_in8(0x300);
    // The clock stands at written + 99, one tick short of the divisor.
    EXPECT_EQ(interrupts_seen, 0);
    port_in8(0x300);  // the access during which the count runs out
    EXPECT_EQ(interrupts_seen, 1);
    EXPECT_EQ(last_interrupt_time, written + 100);
    while (machine::now() < written + 200) port_in8(0x300);
    // The counter reloads by itself, so the second interrupt is due at written + 200 however long
    // the first handler took.
    EXPECT_EQ(interrupts_seen, 2);
}

// Three things can hold back a timer interrupt: the PIC's mask register, the CPU's interrupt flag
// and an earlier interrupt not yet acknowledged. Each case blocks one way, lets several periods
// pass, then unblocks and expects the waiting request.
TEST_F(Machine, NoTimerInterruptWhileMaskedInServiceOrWithTheFlagCleared) {
    set_vector(8, handler_without_eoi);
    program_pit(50);
    struct Case {
        const char* name;
        void (*block)();
        void (*unblock)();
    };
    // In the mask register a set bit blocks its line, so 0xFF blocks all eight and 0xFE opens only
    // IRQ 0.
    const Case cases[] = {
        {"masked", [] { port_out8(0x21, 0xFF); }, [] { port_out8(0x21, 0xFE); }},
        {"flag cleared", [] { disable_interrupts(); }, [] { enable_interrupts(); }},
        {"in service", [] { /* the handler sends no EOI */ }, [] { port_out8(0x20, 0x20); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        interrupts_seen = 0;
        if (std::string(c.name) == "in service") {
            // Sixty ticks cover a full period of 50, so an interrupt is sure to fall due. It stays
            // unacknowledged, which is the blocked state this case needs.
            machine::idle_until(machine::now() + 60);  // one interrupt, left in service
            ASSERT_EQ(interrupts_seen, 1);
            interrupts_seen = 0;
        }
        c.block();
        // 300 accesses are 300 ticks, six periods of 50, so requests certainly fall due while
        // blocked.
        for (int i = 0; i < 300; ++i) port_in8(0x300);
        EXPECT_EQ(interrupts_seen, 0);
        c.unblock();  // the request waited in the PIC and comes at once
        // Unblocking need not involve a port access, so one more access gives the machine a chance
        // to deliver the request.
        if (interrupts_seen == 0) port_in8(0x300);
        EXPECT_EQ(interrupts_seen, 1);
        // The handler sent no EOI, so it is sent here; otherwise the next case would start with
        // the timer still blocked.
        port_out8(0x20, 0x20);
    }
}

TEST_F(Machine, TheBiosTimerRunsAt65536CountsAndAcknowledgesItself) {
    const auto ticks = machine::bios_tick_count();
    // Neither the vector nor the divisor is touched, so this is the state after reset: ten full
    // periods, and five ticks to be past the tenth.
    machine::idle_until(65536 * 10 + 5);
    EXPECT_EQ(machine::bios_tick_count() - ticks, 10u);
    EXPECT_FALSE(machine::pic_irq0_in_service());
}

// The divisor register has 16 bits, so 65536 cannot be written as such and zero stands for it.
// That gives the slowest rate, about 18.2 Hz.
TEST_F(Machine, ADivisorOfZeroCounts65536) {
    program_pit(0);
    EXPECT_EQ(machine::pit_divisor(), 65536u);
    program_pit(1193);
    EXPECT_EQ(machine::pit_divisor(), 1193u);
}

TEST_F(Machine, TheRetraceLastsTwoOf449LinesAt70Hz) {
    // Count retrace starts and the time in retrace over one second of polling.
    machine::u64 frames = 0, in_retrace = 0, samples = 0;
    // Bit 3 of port 0x3DA is set during vertical retrace. Reading it first keeps a retrace already
    // under way from being counted as a start.
    bool was = (port_in8(0x3DA) & 8) != 0;
    while (machine::now() < machine::PIT_HZ) {
        const bool is = (port_in8(0x3DA) & 8) != 0;
        frames += is && !was;
        // Each read costs one tick, so the samples are evenly spaced and their share in retrace is
        // a share of time.
        in_retrace += is;
        ++samples;
        was = is;
    }
    EXPECT_EQ(frames, 70u);
    // 2 / 449 is about 0.00445. One line would give 0.0022 and three 0.0067, both outside the
    // tolerance.
    EXPECT_NEAR(static_cast<double>(in_retrace) / samples, 2.0 / 449, 0.0005);
    EXPECT_EQ(machine::frame_count(), 70u);
}

// port_poll8(port, mask, value) must leave the clock exactly where a loop of single reads would.
// Both runs start from a reset, so their end times can be compared directly.
TEST_F(Machine, APollEndsWhereSpinningWouldEnd) {
    port_poll8(0x3DA, 8, 8);
    const auto polled = machine::now();
    machine::reset();
    while ((port_in8(0x3DA) & 8) == 0) {
    }
    EXPECT_EQ(machine::now(), polled);
    // A frame lasts about 17,000 ticks; this shows that the wait was a real one, and that the two
    // times are not equal merely because both ended at once.
    EXPECT_GT(polled, 16'000u);
}

TEST_F(Machine, APollBegunJustBeforeARetraceSeesThatRetrace) {
    // The time stays valid in the loop below because each reset brings the machine back to the
    // same starting state.
    const auto retrace = machine::vga_next_retrace_start();
    // Ticks between the start of the poll and the retrace. A retrace lasts only some 76 ticks, so
    // a poll that misjudged its start would end a whole frame late.
    for (const machine::u64 early : {0u, 1u, 2u, 3u, 7u, 100u}) {
        SCOPED_TRACE(early);
        machine::reset();
        machine::idle_until(retrace - early);
        port_poll8(0x3DA, 8, 8);
        const auto polled = machine::now();
        machine::reset();
        machine::idle_until(retrace - early);
        while ((port_in8(0x3DA) & 8) == 0) {
        }
        EXPECT_EQ(polled, machine::now());
        // With early = 0 the poll begins as the retrace does, and its first read costs one tick,
        // so retrace + 1 is the latest permitted end.
        EXPECT_LE(polled, retrace + 1);
    }
}

TEST_F(Machine, MapMaskSelectsThePlanesAWriteReaches) {
    // Mode 0x13 starts chained, where the low address bits choose the plane. It has to be
    // unchained before the map mask alone decides.
    bios_set_mode(0x13);
    port_out16(0x3C4, 0x0604);  // unchained
    port_out16(0x3C4, 0x0502);  // planes 0 and 2
    video_write8(1234, 0x77);
    EXPECT_EQ(machine::vga_plane_byte(0, 1234), 0x77);
    EXPECT_EQ(machine::vga_plane_byte(1, 1234), 0x00);
    EXPECT_EQ(machine::vga_plane_byte(2, 1234), 0x77);
    EXPECT_EQ(machine::vga_plane_byte(3, 1234), 0x00);
}

TEST_F(Machine, TheDacTakesSixBitComponentsAndMovesOnAfterBlue) {
    port_out8(0x3C8, 10);
    // Four bytes after index 10 fill entry 10 and begin entry 11. Only six bits are kept, so 0x41
    // is stored as 0x01.
    for (const u8 v : {0x3F, 0x41, 0x02, 0x10}) port_out8(0x3C9, v);
    // Three bytes per entry, red, green, blue: entry 10 starts at byte 30.
    const u8* dac = machine::vga_dac();
    EXPECT_EQ(dac[30], 0x3F);
    EXPECT_EQ(dac[31], 0x01);
    EXPECT_EQ(dac[32], 0x02);
    EXPECT_EQ(dac[33], 0x10);  // entry 11's red
}

TEST_F(Machine, AFrameScansOutTheUnchainedPlanesFromTheStartAddress) {
    std::vector<machine::u8> seen;
    machine::Hooks hooks;
    hooks.context = &seen;
    hooks.frame = [](void* c, const machine::Frame& f) {
        auto& out = *static_cast<std::vector<machine::u8>*>(c);
        out.assign(f.pixels, f.pixels + f.width * f.height);
        // The text flag is appended as one extra byte, which is why the size expected below is 320
        // * 400 + 1.
        out.push_back(f.text_mode);
    };
    machine::set_hooks(hooks);
    bios_set_mode(0x13);
    port_out16(0x3D4, 0x0009);  // each row once
    port_out16(0x3C4, 0x0604);
    port_out16(0x3C4, 0x0802);  // plane 3
    // Unchained, one address covers four pixels, one in each plane, and a row takes 80 addresses.
    video_write8(0, 9);           // pixel (3, 0)
    // 31,999 is 399 * 80 + 79, so plane 3 puts the pixel at x = 79 * 4 + 3 = 319 in row 399.
    video_write8(31'999, 5);      // pixel (319, 399)
    port_out16(0x3C4, 0x0102);
    video_write8(16'000, 7);      // pixel (0, 200)
    // The hook gets the finished picture when the retrace starts, so the writes above must come
    // before this wait.
    port_poll8(0x3DA, 8, 8);
    ASSERT_EQ(seen.size(), 320u * 400 + 1);
    EXPECT_EQ(seen.back(), 0);
    EXPECT_EQ(seen[3], 9);
    EXPECT_EQ(seen[399 * 320 + 319], 5);
    EXPECT_EQ(seen[200 * 320], 7);
    EXPECT_EQ(seen[0], 0);
}

// What the frame hook saw of each frame: the flags, and the picture and DAC it was handed.
struct SeenFrame {
    machine::u64 number;
    bool unchanged;
    bool same_pixels;
    bool same_dac;
    std::vector<machine::u8> pixels;
    std::vector<machine::u8> dac;
};

// Each frame is appended to the caller's vector. The hooks keep its address, so it must outlive
// them or they must be replaced first.
void collect_frames(std::vector<SeenFrame>& seen) {
    machine::Hooks hooks;
    hooks.context = &seen;
    hooks.frame = [](void* c, const machine::Frame& f) {
        // Pixels and DAC are copied so that a test can compare frames later. 768 is 256 entries of
        // three bytes.
        static_cast<std::vector<SeenFrame>*>(c)->push_back(
            {f.number, f.unchanged, f.same_pixels, f.same_dac, {f.pixels, f.pixels + f.width * f.height}, {f.dac, f.dac + 768}});
    };
    machine::set_hooks(hooks);
}

// Waits for the retrace to end before waiting for one to start. Without the first poll, a call
// made during a retrace would be answered by that same retrace and no new frame would come.
void next_frame() {
    port_poll8(0x3DA, 8, 0);
    port_poll8(0x3DA, 8, 8);
}

// Pixel x of picture row r shows the byte at linear address start * 4 + r * 320 + x when chained
// (plane address & 3, at address >> 2), and plane x % 4 at start + r * 80 + x / 4 when not; the
// planes are 64 KB and the addresses wrap.
TEST_F(Machine, EveryRowIsScannedOutFromItsPlanesWithTheStartAddressAndScanDoubling) {
    struct Case {
        const char* name;
        u16 start;
        bool chained;
        bool doubled;
    };
    // 0xFFD8 lies 40 addresses before the end of the planes, so the first row wraps after 160
    // pixels. Chained, 0xFFF1 * 4 is 60 bytes before the end of the 256 KB, so it wraps at pixel
    // 60.
    const Case cases[] = {
        {"unchained from 0", 0, false, false},
        {"unchained, a row across the planes' end", 0xFFD8, false, false},
        {"unchained, rows twice", 0x1234, false, true},
        {"chained from 0", 0, true, false},
        {"chained, across the end, rows twice", 0xFFF1, true, true},
    };
    std::vector<machine::u8> seen;
    machine::Hooks hooks;
    hooks.context = &seen;
    hooks.frame = [](void* c, const machine::Frame& f) {
        static_cast<std::vector<machine::u8>*>(c)->assign(f.pixels, f.pixels + f.width * f.height);
    };
    machine::set_hooks(hooks);
    bios_set_mode(0x13);
    port_out16(0x3C4, 0x0604);
    for (u8 plane = 0; plane < 4; ++plane) {
        port_out16(0x3C4, static_cast<u16>(0x0102 << plane));
        for (u32 a = 0; a < 0x10000; ++a) video_write8(static_cast<u16>(a), static_cast<u8>(a * 7 + (a >> 8) * 13 + plane * 61));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port_out16(0x3C4, c.chained ? 0x0E04 : 0x0604);
        port_out16(0x3D4, c.doubled ? 0x0109 : 0x0009);
        // CRTC register 0x0C takes the high byte of the start address and 0x0D the low byte:
        // 0x1234 goes out as the words 0x120C and 0x340D.
        port_out16(0x3D4, static_cast<u16>(c.start >> 8 << 8 | 0x0C));
        port_out16(0x3D4, static_cast<u16>((c.start & 0xFF) << 8 | 0x0D));
        next_frame();
        ASSERT_EQ(seen.size(), 320u * 400);
        int wrong = 0;
        // Reports at most five bad rows, and only the first bad pixel of each, so that a broken
        // scan-out doesn't flood the log.
        for (u32 y = 0; y < 400 && wrong < 5; ++y) {
            const u32 row = c.doubled ? y / 2 : y;
            for (u32 x = 0; x < 320; ++x) {
                const u32 linear = (c.start * 4u + row * 320 + x) & 0x3FFFF;
                const u8 want = c.chained ? machine::vga_plane_byte(static_cast<int>(linear & 3), static_cast<u16>(linear >> 2))
                                          : machine::vga_plane_byte(static_cast<int>(x & 3), static_cast<u16>(c.start + row * 80 + x / 4));
                if (seen[y * 320 + x] != want) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << int(seen[y * 320 + x]) << " instead of " << int(want);
                    ++wrong;
                    break;
                }
            }
        }
    }
}

TEST_F(Machine, AFrameIsFlaggedUnchangedOnlyWhenNothingItShowsHasChanged) {
    struct Case {
        const char* name;
        void (*act)();
        bool changes;
        bool pixels_change;
    };
    // The cases run in order on one machine, each starting from what the last one left. The
    // rewritten pixel must still be 0, for instance, and the printed character needs the text mode
    // set just before it.
    const Case cases[] = {
        {"nothing", [] {}, false, false},
        {"a pixel rewritten with its value", [] { video_write8(100, 0); }, false, false},
        {"a pixel", [] { video_write8(100, 3); }, true, true},
        {"a pixel off screen", [] { video_write8(60'000, 3); }, true, true},  // a cheap test may be cautious
        {"the map mask", [] { port_out16(0x3C4, 0x0302); }, false, false},
        {"a DAC entry rewritten with its value", [] { port_out8(0x3C8, 5); for (int i = 0; i < 3; ++i) port_out8(0x3C9, 0); }, false, false},
        {"a DAC entry", [] { port_out8(0x3C8, 5); port_out8(0x3C9, 9); }, true, false},
        {"a DAC entry and a pixel", [] { port_out8(0x3C8, 5); port_out8(0x3C9, 1); video_write8(100, 4); }, true, true},
        {"the start address", [] { port_out16(0x3D4, 0x500C); }, true, true},
        {"the scan doubling", [] { port_out16(0x3D4, 0x0009); }, true, true},
        {"the chain-4 bit", [] { port_out16(0x3C4, 0x0E04); }, true, true},
        {"a mode set to the same mode", [] { bios_set_mode(0x13); }, true, true},
        {"text mode", [] { bios_set_mode(0x03); }, true, true},
        {"a character printed", [] { dos_print("x$"); }, true, true},
    };
    std::vector<SeenFrame> seen;
    collect_frames(seen);
    bios_set_mode(0x13);
    port_out16(0x3C4, 0x0604);
    // Gives DAC entry 5 a known value, so the case that rewrites it with zeros really changes
    // nothing.
    port_out8(0x3C8, 5);
    for (int i = 0; i < 3; ++i) port_out8(0x3C9, 0);
    next_frame();
    // The first frame counts as changed for a new host; this second one is the settled baseline
    // for the first case.
    next_frame();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].unchanged);  // the first frame a host sees
    EXPECT_FALSE(seen[0].same_pixels);
    EXPECT_FALSE(seen[0].same_dac);
    EXPECT_TRUE(seen[1].unchanged);
    EXPECT_TRUE(seen[1].same_pixels);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        next_frame();
        next_frame();
        // Two frames follow each action: the last but one is the first to show it, and the one
        // before that is the last frame without it. The references hold because no frame is added
        // until the next case.
        const SeenFrame& after = seen[seen.size() - 2];
        const SeenFrame& before = seen[seen.size() - 3];
        EXPECT_EQ(after.unchanged, !c.changes);
        EXPECT_EQ(after.same_pixels, !c.pixels_change);
        EXPECT_EQ(after.unchanged, after.same_pixels && after.same_dac);  // a DAC entry: the DAC alone
        EXPECT_TRUE(seen.back().unchanged);  // and the next one is the same again
        EXPECT_TRUE(seen.back().same_pixels);
        EXPECT_TRUE(seen.back().same_dac);
        // Checked in one direction only: a frame flagged the same must be the same, but one
        // flagged changed may look identical, as after the write off screen.
        if (after.same_pixels) {
            EXPECT_EQ(after.pixels, before.pixels);
        }
        if (after.same_dac) {
            EXPECT_EQ(after.dac, before.dac);
        }
        if (after.unchanged) {
            EXPECT_EQ(after.dac, before.dac);
        }
    }
}

// Only the rows showing plane bytes written since the last frame are drawn again and flagged.
// Frame after frame of writes here and there (rows across the planes' end, off the screen, in
// either mode, with the start address and the scan doubling moved now and then): every pixel is
// its plane byte, and a row not flagged is the row of the frame before.
TEST_F(Machine, ARowIsDrawnAgainAndFlaggedWhenAByteItShowsWasWritten) {
    struct Seen {
        std::vector<machine::u8> pixels;
        std::vector<bool> changed;
        bool same_pixels;
    };
    std::vector<Seen> seen;
    machine::Hooks hooks;
    hooks.context = &seen;
    hooks.frame = [](void* c, const machine::Frame& f) {
        static_cast<std::vector<Seen>*>(c)->push_back(
            {{f.pixels, f.pixels + f.width * f.height}, std::vector<bool>(f.changed_rows, f.changed_rows + f.height), f.same_pixels});
    };
    machine::set_hooks(hooks);
    bios_set_mode(0x13);
    port_out16(0x3C4, 0x0604);  // unchained
    port_out16(0x3D4, 0x0009);  // 400 rows
    // A fixed seed makes every run do the same writes, so a failing frame number can be
    // reproduced.
    std::uint32_t random = 1995;
    // The lowest bits of such a generator repeat after few steps, so the lower eight are dropped.
    const auto next = [&] { return random = random * 1103515245u + 12345u, random >> 8; };
    u16 start = 0;
    bool chained = false, doubled = false;
    for (int frame = 0; frame < 60; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        // Happens at frames 7, 22, 37 and 52. Frame 22 makes a row cross the planes' end, 37 to 51
        // run chained, and from 52 on the rows are doubled.
        if (frame % 15 == 7) {  // the registers a row's bytes come from
            start = static_cast<u16>(frame == 22 ? 0xFFD8 : next() & 0xFFFF);
            chained = frame == 37;
            doubled = frame == 52;
            port_out16(0x3C4, chained ? 0x0E04 : 0x0604);
            port_out16(0x3D4, doubled ? 0x0109 : 0x0009);
            port_out16(0x3D4, static_cast<u16>(start >> 8 << 8 | 0x0C));
            port_out16(0x3D4, static_cast<u16>((start & 0xFF) << 8 | 0x0D));
        }
        // Every fifth frame writes nothing, so frames with no reason to redraw are covered too.
        const int writes = frame % 5 == 4 ? 0 : static_cast<int>(next() % 12);
        for (int i = 0; i < writes; ++i) {
            // The mask runs from 1 to 15, so at least one plane is selected.
            port_out16(0x3C4, static_cast<u16>((next() % 15 + 1) << 8 | 0x02));  // one plane or several
            video_write8(static_cast<u16>(next()), static_cast<u8>(next()));
        }
        next_frame();
        // Exactly one frame per pass; the comparison with seen[frame - 1] below depends on it.
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(frame) + 1);
        const Seen& now = seen.back();
        for (u32 y = 0; y < 400; ++y) {
            const u32 row = doubled ? y / 2 : y;
            bool right = true;
            for (u32 x = 0; x < 320 && right; ++x) {
                const u32 linear = (start * 4u + row * 320 + x) & 0x3FFFF;
                const u8 want = chained ? machine::vga_plane_byte(static_cast<int>(linear & 3), static_cast<u16>(linear >> 2))
                                        : machine::vga_plane_byte(static_cast<int>(x & 3), static_cast<u16>(start + row * 80 + x / 4));
                right = now.pixels[y * 320 + x] == want;
            }
            ASSERT_TRUE(right) << "row " << y << " is not what the planes hold";
            // A flagged row may still look the same; only a missing flag on a changed row is an
            // error. Frame 0 has no predecessor.
            if (frame > 0 && !now.changed[y]) {
                ASSERT_TRUE(std::equal(&now.pixels[y * 320], &now.pixels[y * 320 + 320], &seen[frame - 1].pixels[y * 320]))
                    << "row " << y << " changed without its flag";
            }
        }
        if (now.same_pixels) {
            EXPECT_EQ(std::count(now.changed.begin(), now.changed.end(), true), 0);
        }
    }
    // A write flags the rows showing it, and only those (the doubled row's pair with it).
    port_out16(0x3C4, 0x0604);
    port_out16(0x3C4, 0x0F02);
    const u16 written = static_cast<u16>(start + 150 * 80 + 3);
    // Adding one makes the new value differ from what plane 0 holds, so the write is a real
    // change.
    video_write8(written, static_cast<u8>(machine::vga_plane_byte(0, written) + 1));
    next_frame();
    const std::vector<bool>& changed = seen.back().changed;
    EXPECT_TRUE(changed[300] && changed[301]);
    // A block can also hold the end of row 149, which adds that row's two lines to the two
    // expected.
    EXPECT_LE(std::count(changed.begin(), changed.end(), true), 4);  // the rows whose 16-byte blocks hold it
    // A mode set draws every row again, even into the same mode.
    bios_set_mode(0x13);
    next_frame();
    EXPECT_EQ(std::count(seen.back().changed.begin(), seen.back().changed.end(), true), 400);
}

TEST_F(Machine, TheCursorBlinkAndAFrameTheHostMissedCountAsChanges) {
    std::vector<SeenFrame> seen;
    collect_frames(seen);
    while (machine::frame_count() < 40) next_frame();
    // After reset the screen is in text mode and the cursor changes every 16 frames, so frames 16
    // and 32 differ; frame 0 is the first this host sees.
    for (const SeenFrame& f : seen) EXPECT_EQ(f.unchanged, f.number % 16 != 0) << f.number;
    EXPECT_NE(seen[16].pixels, seen[15].pixels);  // the cursor went off

    machine::set_hooks({});
    // This frame passes with no hook attached. Neither it nor the next has a number divisible by
    // 16, so the blink cannot explain the change flagged below.
    next_frame();
    collect_frames(seen);
    next_frame();
    EXPECT_FALSE(seen.back().unchanged);  // the frame before it never reached this host
    EXPECT_FALSE(seen.back().same_pixels);
}

TEST_F(Machine, TeletypeOutputScrollsAndIsCopiedAsUtf8) {
    std::string console;
    machine::Hooks hooks;
    hooks.context = &console;
    hooks.console = [](void* c, const char* t, std::size_t n) { static_cast<std::string*>(c)->append(t, n); };
    machine::set_hooks(hooks);
    // The DOS string ends at '$', which is not printed. Bytes 0x82 and 0x93 are é and ô in code
    // page 437.
    dos_print("\r\nA\x82\x93$");
    EXPECT_EQ(console, "\nAéô");
    EXPECT_EQ(machine::text_cell(0, 1) & 0xFF, 'A');
    // The high byte of a cell is its attribute; 0x07 is light grey on black.
    EXPECT_EQ(machine::text_cell(0, 1) >> 8, 0x07);
    // Thirty line feeds exceed the 25 rows, so the screen scrolls, the cursor stays on the last
    // row and the first text leaves the top.
    for (int i = 0; i < 30; ++i) dos_print("line\r\n$");
    EXPECT_EQ(machine::text_cursor_row(), 24);
    EXPECT_EQ(machine::text_screen_utf8().substr(0, 5), "line\n");
}

// The BIOS ring has 16 slots and keeps one free to tell full from empty. The sixteenth key is
// refused and must not disturb those waiting, which come out in order, scan code in the high byte:
// 0x1061 first.
TEST_F(Machine, TheKeyboardBufferHoldsFifteenKeys) {
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(machine::push_key(0x10 + i, 'a' + i));
    EXPECT_FALSE(machine::push_key(0x39, ' '));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(bios_read_key(), ((0x10 + i) << 8) | ('a' + i));
}

TEST_F(Machine, AKeyWaitLetsTheClockAndTheTimerRun) {
    set_vector(8, counting_handler);
    interrupts_seen = 0;
    machine::schedule_key(machine::PIT_HZ, 0x01, 0x1B);
    EXPECT_EQ(bios_read_key(), 0x011B);
    EXPECT_EQ(machine::now(), machine::PIT_HZ);
    // 1,193,182 / 65536 is 18.2, so 18 whole timer periods fit into the wait.
    EXPECT_EQ(interrupts_seen, static_cast<int>(machine::PIT_HZ / 65536));
}

// A host that paces the run is told at each step of a wait, when the clock has moved on, and
// never for a poll answered at once.
TEST_F(Machine, TheWaitingHookComesAtEachStepOfAWait) {
    struct Seen {
        int calls = 0;
        machine::u64 last_time = 0;
    } seen;
    machine::Hooks hooks;
    hooks.context = &seen;
    hooks.waiting = [](void* c) {
        auto& s = *static_cast<Seen*>(c);
        EXPECT_GT(machine::now(), s.last_time);  // time moved on since the last call
        s.last_time = machine::now();
        ++s.calls;
    };
    machine::set_hooks(hooks);
    // With mask 0 and value 0 any byte matches, so there is nothing to wait for.
    port_poll8(0x3DA, 0, 0);  // answered by its first read
    EXPECT_EQ(seen.calls, 0);
    port_poll8(0x3DA, 8, 8);  // to the first retrace: one step
    EXPECT_EQ(seen.calls, 1);
    for (int i = 0; i < 5; ++i) {
        port_poll8(0x3DA, 8, 0);
        port_poll8(0x3DA, 8, 8);
    }
    // One step so far plus five rounds of two make 11. The clock is then near 101,000 ticks, past
    // one timer period of 65536, hence the small allowance.
    EXPECT_GE(seen.calls, 11);  // each retrace's start and end, and any timer event between them
    EXPECT_LE(seen.calls, 11 + 2);
    seen.calls = 0;
    const machine::u64 frames = machine::frame_count();
    machine::schedule_key(machine::now() + machine::PIT_HZ, 0x39, ' ');
    EXPECT_EQ(bios_read_key(), 0x3920);
    EXPECT_GE(seen.calls, static_cast<int>(machine::frame_count() - frames));  // at least each frame of the wait
}

TEST_F(Machine, DosFilesAreCreatedTruncatedWrittenAndClosed) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("machine_dos_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.txt").string();
    { std::ofstream(path) << "old content that is longer"; }
    // The existing file is longer than the new text, so if it were not truncated its tail would
    // show up in the read below. On success ax is the handle.
    const DosResult created = dos_create(path.c_str(), 0);
    ASSERT_FALSE(created.carry);
    const DosResult written = dos_write(created.ax, "new", 3);
    EXPECT_FALSE(written.carry);
    EXPECT_EQ(written.ax, 3);
    EXPECT_FALSE(dos_close(created.ax).carry);
    // Read only after the close, when the written bytes must have reached the file.
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
    EXPECT_TRUE(dos_close(created.ax).carry);  // the handle is gone
    const DosResult failed = dos_create((dir / "missing" / "x.nfo").string().c_str(), 0);
    EXPECT_TRUE(failed.carry);
    // DOS error 3 is "path not found": the directory is missing, not just the file.
    EXPECT_EQ(failed.ax, 3);
    std::filesystem::remove_all(dir);
}

TEST_F(Machine, ExitRecordsTheReturnCode) {
    EXPECT_FALSE(machine::exited());
    // The call returns here instead of ending the process, so a host learns of the exit from
    // exited() and return_code().
    dos_exit(7);
    EXPECT_TRUE(machine::exited());
    EXPECT_EQ(machine::return_code(), 7);
}

}  // namespace
