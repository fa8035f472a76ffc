/*
 * Feeds module bytes through the converters, the checker and the player and returns the first
 * broken promise as text, or an empty string. run_module_path works on guarded copies and plays on
 * the emulated machine while interrupt hooks check the song position; run_user_path goes through
 * the loader, both conversions and a render whose outputs are read back. A refusal by the checker
 * or a converter counts as a good result. The player and the machine are process-wide state, so
 * two runs must not overlap.
 */
#include "fuzz/module_path.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "hosts/classic_module/classic_module.h"
#include "hosts/classic_module/module_file.h"
#include "hosts/common/wav_writer.h"
#include "hosts/modplay/modplay.h"
#include "hosts/modplay/song_run.h"
#include "hosts/modplay/traces.h"
#include "hosts/module_check/module_check.h"
#include "machine/internal.h"
#include "machine/machine.h"
#include "player/module.h"
#include "player/player.h"

namespace fuzz {
namespace {

// A copy of the input that ends where an inaccessible page begins.
class GuardedCopy {
public:
    // The bytes are pushed up against the guard page. With 4096-byte pages, 5000 bytes round up to
    // 8192, the mapping is 12288 long and the copy starts at offset 3192. An empty input rounds to
    // 0, so bytes() points at the guard page itself rather than being null.
    GuardedCopy(const std::uint8_t* data, std::size_t size) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t rounded = (size + page - 1) / page * page;
        length_ = rounded + page;
        void* base = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return;
        base_ = static_cast<std::uint8_t*>(base);
        mprotect(base_ + rounded, page, PROT_NONE);
        bytes_ = base_ + rounded - size;
        if (size != 0) std::memcpy(bytes_, data, size);
        // The player never writes its module: let a write fault too.
        mprotect(base_, rounded, PROT_READ);
    }
    ~GuardedCopy() {
        if (base_) munmap(base_, length_);
    }
    // A copy would hold the same base_ and unmap it a second time.
    GuardedCopy(const GuardedCopy&) = delete;
    GuardedCopy& operator=(const GuardedCopy&) = delete;
    const std::uint8_t* bytes() const { return bytes_; }

private:
    std::uint8_t* base_ = nullptr;
    std::uint8_t* bytes_ = nullptr;
    std::size_t length_ = 0;
};

// Lives on check_and_play's stack; the interrupt hooks reach it through their context pointer.
struct Watch {
    std::string broken;
    unsigned ticks = 0;
    int depth = 0;

    // Tells from the player's counters whether the coming timer interrupt makes a tick, so it must
    // be asked before the handler changes them. With irqs_per_tick 20, an irq_count of 19 gives
    // true, unless irqs_before_tick is 20 too.
    static bool will_tick() {
        const player::PlayerState& s = player::state;
        // A chain count of 1 would reach zero now, which rules out a tick; a count of 0 wraps to
        // 65535 and does not.
        if (static_cast<std::uint16_t>(s.bios_chain_count - 1) == 0) return false;
        const auto count = static_cast<std::uint16_t>(s.irq_count + 1);
        return count != s.irqs_before_tick && count == s.irqs_per_tick;
    }

    // The song position between interrupts. A nested interrupt can find the interrupted row
    // scan half-way or at the pattern's end, not beyond it.
    void check(bool outermost) {
        const player::PlayerState& s = player::state;
        const unsigned row = player::CELL_SIZE * s.channel_count;
        const unsigned end = player::PATTERN_BYTES_PER_CHANNEL * s.channel_count;
        if (s.order_index >= player::ORDER_LIST_SIZE) fail("order_index " + std::to_string(s.order_index));
        if (s.current_pattern >= s.pattern_count)
            fail("current_pattern " + std::to_string(s.current_pattern) + " of " + std::to_string(s.pattern_count));
        // After an outermost interrupt the offset must be the start of a row inside the pattern;
        // after a nested one it may be anything up to the end. With no channels, end is 0 and the
        // first comparison is already true, so the remainder never divides by zero.
        if (outermost ? s.row_offset >= end || s.row_offset % row != 0 : s.row_offset > end)
            fail("row_offset " + std::to_string(s.row_offset) + " in a pattern of " + std::to_string(end) + " bytes");
    }

    void fail(const std::string& what) {
        if (broken.empty()) broken = what + " after tick " + std::to_string(ticks);
    }
};

}  // namespace

namespace {

// The checker, and when it accepts, the house writer of the classic format and the player.
std::string check_and_play(const std::uint8_t* module, std::size_t size, unsigned ticks) {
    if (const auto violation = module_check::check(module, size)) {
        if (violation->offset > size) return "refusal at offset " + std::to_string(violation->offset) + " past the file";
        // Called only for its reads: finding the cell of a refused file must stay inside the bytes
        // too.
        module_check::cell_at(module, size, violation->offset);
        return {};
    }
    {
        // A valid house module may have no classic form, and it is played all the same. Converting
        // back below serves only to expose reads past the end.
        const classic_module::Conversion classic = classic_module::to_classic(module, size, "fuzz");
        if (classic.ok()) {
            const GuardedCopy copy(classic.module.data(), classic.module.size());
            if (!classic_module::identify(copy.bytes(), classic.module.size()))
                return "the classic module written from a house module is not recognised";
            classic_module::to_house(copy.bytes(), classic.module.size());
        }
    }

    Watch watch;
    machine::reset();
    machine::Hooks hooks;
    hooks.context = &watch;
    hooks.interrupt_begin = [](void* c) {
        auto& w = *static_cast<Watch*>(c);
        if (w.will_tick() && machine::vector_entry(8) == player::timer_interrupt) ++w.ticks;
        ++w.depth;
    };
    hooks.interrupt_end = [](void* c) {
        auto& w = *static_cast<Watch*>(c);
        // Depth falls before the check: with one interrupt inside another, the inner one ends at
        // depth 1 and the outer at 0, which gets the strict test.
        --w.depth;
        w.check(w.depth == 0);
    };
    player::restore_load_values();
    // Only the pointer is stored, so the caller's mapping must last until the player has stopped.
    player::state.module_image = module;
    player::player_start();
    // Set after player_start, so interrupts during the start are neither counted nor checked.
    machine::set_hooks(hooks);
    watch.check(true);
    // A tick is at most 78 interrupts of about 1 ms; the time bound ends a song held on a row.
    const machine::u64 give_up = machine::now() + static_cast<machine::u64>(ticks) * 100 * machine::PIT_HZ / 1000;
    // For 300 ticks, give_up lies 30 emulated seconds ahead. Reaching it is no failure: broken
    // stays empty.
    while (watch.ticks < ticks && watch.broken.empty() && machine::now() < give_up) {
        machine::idle_until(machine::now() + 1'000);
        machine::audio_flush();  // nobody takes the samples: drop them
    }
    // The hooks point at watch, a local, so they must go before this function returns.
    machine::set_hooks({});
    player::player_stop();
    player::restore_load_values();
    return watch.broken;
}

}  // namespace

std::string run_module_path(const std::uint8_t* data, std::size_t size, unsigned ticks) {
    const GuardedCopy copy(data, size);
    if (!copy.bytes()) return "cannot map memory";
    // A classic module is converted first, as the hosts do, and its conversion played.
    if (classic_module::identify(copy.bytes(), size)) {
        const classic_module::Conversion house = classic_module::to_house(copy.bytes(), size);
        if (!house.ok()) return {};
        // The vector has no guard page behind it, so the converted bytes need a copy of their own.
        const GuardedCopy converted(house.module.data(), house.module.size());
        if (!converted.bytes()) return "cannot map memory";
        return check_and_play(converted.bytes(), house.module.size(), ticks);
    }
    // The answer is not used; the call is made to expose reads past the file.
    classic_module::looks_like_untagged_classic(copy.bytes(), size);
    return check_and_play(copy.bytes(), size, ticks);
}

namespace {

// A file in memory with a name the writers can open: what they wrote is read back from it.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("fuzz", MFD_CLOEXEC)) {}
    ~MemoryFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    bool ok() const { return fd_ >= 0; }
    // Opening this path gives a writer its own descriptor for the same memory, which fd_ keeps
    // alive after the writer closes.
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }
    std::string bytes() const {
        std::string out;
        char buffer[65536];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
            if (n <= 0) return out;
            out.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
    }

private:
    int fd_;
};

struct WavSink : modplay::AudioSink {
    hosts::WavWriter wav;
    void audio(const machine::s16* samples, std::size_t frames) override { wav.write(samples, frames); }
};

std::uint32_t le32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    // Starts at the highest byte: 10 27 00 00 gives 0x2710, or 10000. The cast keeps bytes from
    // 0x80 up from being sign-extended.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// The render: every output into memory, the song to its end or USER_TICKS, and what the
// outputs hold checked against what the run says it made.
std::string render(const std::vector<std::uint8_t>& image, unsigned loops, bool skips) {
    MemoryFile wav_file, csv_file, log_file;
    if (!wav_file.ok() || !csv_file.ok() || !log_file.ok()) return "cannot make a file in memory";
    modplay::Traces traces;
    std::string error;
    if (!traces.open(csv_file.path(), log_file.path(), error)) return "traces: " + error;
    WavSink sink;
    if (!sink.wav.open(wav_file.path(), machine::AUDIO_HZ)) return "wav: " + sink.wav.error();
    std::uint64_t ticks = 0, channels = 0;
    {
        // The run is given pointers to traces and sink, so this block ends it before they are
        // closed and read back.
        modplay::Length length;
        length.loops = loops;
        length.longest_seconds = USER_SECONDS;
        modplay::SongRun run(image, length, &traces, &sink);
        run.start();
        channels = run.channels();
        // A step forward at tick 100 and one back at tick 400, as the arrow keys make them.
        int skips_left = skips ? 2 : 0;
        while (run.advance(machine::PIT_HZ / 100) && run.ticks() < USER_TICKS) {
            // skips_left goes 2, 1, 0, so each skip is made at most once.
            if (skips_left == 2 && run.ticks() >= 100) run.skip(1), --skips_left;
            if (skips_left == 1 && run.ticks() >= 400) run.skip(-1), --skips_left;
        }
        run.stop();
        ticks = run.ticks();
    }
    if (!traces.close(error)) return "traces: " + error;
    if (traces.ticks_written() != ticks) return "the channel table has " + std::to_string(traces.ticks_written()) + " ticks of " + std::to_string(ticks);
    if (!sink.wav.close()) return "wav: " + sink.wav.error();
    const std::string wav = wav_file.bytes(), csv = csv_file.bytes(), log = log_file.bytes();
    // The size is tested first so that le32 stays inside the string. With 400 bytes of samples the
    // file has 444: offset 40 must hold 400 and offset 4 must hold 436.
    if (wav.size() < 44 || le32(wav, 40) != wav.size() - 44 || le32(wav, 4) != wav.size() - 8)
        return "the WAV's header does not describe its " + std::to_string(wav.size()) + " bytes";
    std::size_t rows = 0;
    for (const char c : csv) rows += c == '\n';
    // One heading line, then one line per channel and tick: 100 ticks on 4 channels make 401.
    if (csv.empty() || csv.back() != '\n' || rows != 1 + ticks * channels)
        return "the channel table has " + std::to_string(rows) + " lines for " + std::to_string(ticks) + " ticks";
    if (!log.empty() && log.back() != '\n') return "the card log ends inside a line";
    return {};
}

}  // namespace

std::string run_user_path(const std::uint8_t* data, std::size_t size, unsigned loops, bool skips) {
    const module_file::Loaded loaded = module_file::load_bytes("in.mod", std::vector<std::uint8_t>(data, data + size));
    if (loaded.exit_code != module_file::LOADED) {
        if (loaded.error.empty()) return "a refusal without a reason";
        return {};
    }
    // modconvert's outputs, read back as modplay and modconvert read a file.
    if (loaded.classic) {
        const module_file::Loaded back = module_file::load_bytes("out.bin", loaded.image);
        if (back.exit_code != module_file::LOADED || back.classic)
            return "the house module converted from a classic one is refused: " + back.error;
    }
    const classic_module::Conversion classic = classic_module::to_classic(loaded.image.data(), loaded.image.size(), "fuzz");
    if (classic.ok()) {
        const module_file::Loaded back = module_file::load_bytes("out.mod", classic.module);
        if (back.exit_code != module_file::LOADED || !back.classic)
            return "the classic module converted from it is refused: " + back.error;
    }
    if (modplay::describe_module(loaded.image, loaded.format, USER_SECONDS).find("length    ") == std::string::npos)
        return "--info names no length";
    return render(loaded.image, loops == 0 ? 1 : loops, skips);
}

}  // namespace fuzz
