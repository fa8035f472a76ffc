#include "hosts/modplay/song_run.h"

#include <algorithm>
#include <cmath>

#include "machine/internal.h"
#include "player/module.h"
#include "player/player.h"

namespace modplay {

namespace {

using machine::u16;
using machine::u64;

// Under one timer interrupt: a run by ticks stops right after its last tick.
constexpr u64 STEP = 1'000;
constexpr u64 RING_OUT_FRAMES = static_cast<u64>(RING_OUT_SECONDS * machine::AUDIO_HZ);

bool player_hooked() { return machine::vector_entry(8) == player::timer_interrupt; }

// What timer_interrupt is about to do with this interrupt, from the counts it will compare.
bool will_tick() {
    const player::PlayerState& s = player::state;
    if (static_cast<u16>(s.bios_chain_count - 1) == 0) return false;
    const u16 count = static_cast<u16>(s.irq_count + 1);
    return count != s.irqs_before_tick && count == s.irqs_per_tick;
}

unsigned song_length_of(const std::vector<std::uint8_t>& module) {
    unsigned n = 0;
    while (n < player::ORDER_LIST_SIZE && module[player::ORDER_LIST_OFFSET + n] != player::ORDER_END) ++n;
    return n;
}

}  // namespace

SongRun::SongRun(const std::vector<std::uint8_t>& module, const Length& length, Traces* traces, AudioSink* sink)
    : module_(module), length_(length), traces_(traces), sink_(sink) {
    shown_.song_length = song_length_of(module);
}

SongRun::~SongRun() {
    if (started_ && !stopped_) stop();
}

void SongRun::start() {
    machine::reset();
    machine::Hooks hooks;
    hooks.context = this;
    hooks.audio = [](void* c, const machine::s16* s, std::size_t n) { static_cast<SongRun*>(c)->on_audio(s, n); };
    hooks.interrupt_begin = [](void* c) { static_cast<SongRun*>(c)->on_interrupt_begin(); };
    hooks.interrupt_end = [](void* c) { static_cast<SongRun*>(c)->on_interrupt_end(); };
    machine::set_hooks(hooks);
    // Outside the player's interrupts only the card's register selections matter: the records are
    // taken as they come (the upload of the samples is millions of them), not kept until the first.
    if (traces_ && traces_->logging_card())
        machine::bus_record(traces_->bus_records(), [](void* c) {
            SongRun& run = *static_cast<SongRun*>(c);
            if (run.depth_ == 0) run.traces_->drain(false, true);
        }, this);

    player::restore_load_values();
    player::state.module_image = module_.data();
    player::player_start();
    machine::audio_flush();  // hands over (and drops) the start-up's samples
    song_started_ = true;
    started_ = true;
    start_ = machine::now();
    if (by_seconds()) end_ = start_ + static_cast<u64>(std::llround(*length_.seconds * machine::PIT_HZ));
    shown_.speed = player::state.speed;
    shown_.tempo = player::state.tempo_constant / std::max<machine::u32>(player::state.tick_length, 1);
}

bool SongRun::advance(std::uint64_t machine_ticks) {
    const u64 until = machine::now() + machine_ticks;
    for (;;) {
        if (by_ticks() ? ticks_done() : (by_seconds() || ring_out_) ? machine::now() >= end_ : false) return false;
        if (!by_ticks() && !by_seconds() && !ring_out_) {
            // The last row has sounded its ticks when the next tick would read a row.
            if (ending_ && player::state.tick_countdown == 1) begin_ring_out();
            if (!ring_out_ && elapsed() - loop_began_ >= static_cast<u64>(length_.longest_seconds * machine::PIT_HZ)) {
                cut_short_ = true;
                begin_ring_out();
            }
        }
        if (machine::now() >= until) return true;
        // Whole steps, however the caller slices its calls: the same run ends at the same moment.
        u64 target = machine::now() + STEP;
        if (by_seconds() || ring_out_) target = std::min(end_, target);
        machine::idle_until(target);
    }
}

void SongRun::stop() {
    if (!started_ || stopped_) return;
    stopped_ = true;
    player::player_stop();
    machine::audio_flush();
    if (traces_ && traces_->logging_card()) {
        traces_->drain(false);
        machine::bus_record(nullptr);
    }
    machine::set_hooks({});
}

void SongRun::skip(int entries) {
    if (!started_ || ring_out_ || shown_.song_length == 0) return;
    player::PlayerState& s = player::state;
    int here = s.order_index == player::NONE16 ? 0 : s.order_index;
    // A jump asked for and not yet made (keys come faster than rows) counts as made.
    if (s.order_jump != player::NONE16) here = s.order_jump + 1u < shown_.song_length ? s.order_jump + 1 : 0;
    int target = std::max(0, here + entries);
    if (target >= static_cast<int>(shown_.song_length)) target = 0;
    // As CMD_POSITION_JUMP: play goes on at the entry after order_jump; the one after the last
    // entry is the end mark, which leads to entry 0.
    s.order_jump = static_cast<u16>(target == 0 ? shown_.song_length - 1 : target - 1);
    s.row_jump = 0;
    played_.reset();  // the listener chose the way: the song ends where it next comes back
    loop_began_ = elapsed();
    ending_ = false;
}

unsigned SongRun::channels() const { return module_[player::CHANNELS_MINUS_ONE_OFFSET] + 1u; }

void SongRun::take_levels(float gain) {
    for (unsigned ch = 0; ch < channels(); ++ch) levels_[ch] = machine::card_voice_peak(ch + 1) * gain;
}

std::uint64_t SongRun::elapsed() const { return started_ ? machine::now() - start_ : 0; }

void SongRun::on_audio(const machine::s16* samples, std::size_t frames) {
    if (!song_started_) return;  // the start-up's upload is not part of the song
    audio_frames_ += frames;
    if (!sink_) return;
    if (!ring_out_) {
        sink_->audio(samples, frames);
        return;
    }
    faded_.resize(frames * 2);
    double gain = 0;
    for (std::size_t i = 0; i < frames; ++i, ++ring_frames_) {
        gain = ring_frames_ >= RING_OUT_FRAMES ? 0.0 : 1.0 - static_cast<double>(ring_frames_) / RING_OUT_FRAMES;
        for (int c = 0; c < 2; ++c)
            faded_[i * 2 + c] = static_cast<machine::s16>(std::lround(samples[i * 2 + c] * gain));
    }
    take_levels(static_cast<float>(gain));
    sink_->audio(faded_.data(), frames);
}

void SongRun::on_interrupt_begin() {
    const bool ours = player_hooked() && !ticks_done();
    if (traces_) traces_->drain(depth_ > 0 && ours);
    if (ours) {
        ++interrupts_;
        if (traces_) traces_->interrupt(interrupts_);
    }
    if (depth_ < 16) {
        tick_at_level_[depth_] = ours && will_tick();
        // This tick reads a row when its countdown runs out: note where that row is.
        const bool reads_row = tick_at_level_[depth_] && player::state.tick_countdown == 1 &&
                               player::state.pattern_delay == player::NONE8;
        row_before_[depth_] = reads_row ? player::state.row_offset : player::NONE16;
        loop_before_[depth_] = player::state.loop_count;
        if (reads_row) {
            const player::PlayerState& s = player::state;
            shown_.order_entry = s.order_index == player::NONE16 ? 0 : s.order_index;
            shown_.pattern = s.current_pattern;
            shown_.row = s.row_offset / (player::CELL_SIZE * std::max<unsigned>(s.channel_count, 1));
        }
    }
    ++depth_;
}

void SongRun::on_interrupt_end() {
    --depth_;
    const bool was_tick = depth_ >= 0 && depth_ < 16 && tick_at_level_[depth_];
    if (traces_) traces_->drain(!ticks_done() && (was_tick || player_hooked()));
    if (was_tick && !ticks_done()) {
        ++ticks_;
        if (traces_) traces_->tick(ticks_);
        take_levels(1);
        after_tick(row_before_[depth_], loop_before_[depth_]);
    }
}

void SongRun::after_tick(unsigned row_before, unsigned loop_before) {
    const player::PlayerState& s = player::state;
    shown_.speed = s.speed;
    shown_.tempo = s.tempo_constant / std::max<machine::u32>(s.tick_length, 1);
    const unsigned order = s.order_index;
    if (order >= 256) return;
    // An entry begins when the order index changes, or when a row read leaves the song further
    // back in the same entry without a pattern loop's jump: the list came round to the entry it
    // was on (a list of one entry, or a jump to itself).
    const bool loop_jump = s.loop_count != loop_before && s.loop_count != player::NONE8;
    const bool same_entry_again = row_before != player::NONE16 && s.row_offset < row_before && !loop_jump;
    if (order == last_order_ && !same_entry_again) return;
    last_order_ = order;
    if (played_.test(order)) {
        // Back at an entry already played: the song has come round once more.
        played_.reset();
        loop_began_ = elapsed();
        if (++loops_done_ == length_.loops) ending_ = true;
    }
    played_.set(order);
}

void SongRun::begin_ring_out() {
    ring_out_ = true;
    ending_ = false;
    song_end_ = elapsed();
    end_ = machine::now() + static_cast<u64>(RING_OUT_SECONDS * machine::PIT_HZ);
    // No more ticks: the timer goes back to the handler before the player's, and the card plays
    // on with what the last tick gave it.
    machine::set_vector_entry(8, player::state.saved_timer_vector);
}

}  // namespace modplay
