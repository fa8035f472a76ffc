// One module played by the intro's player on a fresh emulated PC: the machine started, stepped
// and stopped, the player's ticks counted, the song's end found, the traces fed and the card's
// sound handed on.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

#include "hosts/modplay/traces.h"
#include "machine/machine.h"

namespace modplay {

inline constexpr double RING_OUT_SECONDS = 1.5;
// A song that never comes back to an entry (a held row, say) ends after this much time without
// coming back; a song that does is played as many loops as asked, however long they take.
inline constexpr double LONGEST_SONG_SECONDS = 30 * 60;

// How long a run lasts: the first of these that is set. By default (neither ticks nor seconds)
// until the order list has come back to an entry already played `loops` times (never for 0),
// then the sound of the last tick rings on for RING_OUT_SECONDS, fading out.
struct Length {
    std::uint64_t ticks = 0;
    std::optional<double> seconds;
    unsigned loops = 1;
    double longest_seconds = LONGEST_SONG_SECONDS;  // of a loop that does not come back
};

// Where the song stands: the row last read and its place.
struct Position {
    unsigned order_entry = 0;  // counted from 0
    unsigned song_length = 0;  // entries before the end mark
    unsigned pattern = 0;
    unsigned row = 0;
    unsigned speed = 0;
    unsigned tempo = 0;        // beats per minute
};

// Where the card's samples go: interleaved stereo at AUDIO_HZ.
class AudioSink {
public:
    virtual void audio(const machine::s16* samples, std::size_t frames) = 0;

protected:
    ~AudioSink() = default;
};

class SongRun {
public:
    // `module` is a checked house-format image and must outlive the run; `traces` and `sink`
    // may be null.
    SongRun(const std::vector<std::uint8_t>& module, const Length& length, Traces* traces, AudioSink* sink);
    SongRun(const SongRun&) = delete;
    SongRun& operator=(const SongRun&) = delete;
    ~SongRun();

    // A fresh machine, the player started on the module.
    void start();
    // Runs the machine on by up to `machine_ticks` of its time. false once the run has ended.
    bool advance(std::uint64_t machine_ticks);
    // Stops the player, hands on the last samples and leaves the machine.
    void stop();

    // Goes `entries` order entries forward (or back), as a position jump command would.
    void skip(int entries);

    Position position() const { return shown_; }
    // The loudest sample of each channel's voice over the last tick (over the last block of
    // sound while the song rings out, faded with it): 0..1 of full scale, before the pan.
    float channel_level(unsigned channel) const { return levels_[channel % 32]; }
    unsigned channels() const;
    std::uint64_t ticks() const { return ticks_; }
    std::uint64_t audio_frames() const { return audio_frames_; }
    // Machine time since the player started.
    std::uint64_t elapsed() const;
    // The song has played to its end (it rings out now), and when that was after the start.
    bool song_ended() const { return ring_out_; }
    std::uint64_t song_end() const { return song_end_; }
    // The song was ended by LONGEST_SONG_SECONDS, not by coming back.
    bool cut_short() const { return cut_short_; }

private:
    const std::vector<std::uint8_t>& module_;
    Length length_;
    Traces* traces_;
    AudioSink* sink_;
    bool started_ = false, stopped_ = false, song_started_ = false;
    std::uint64_t start_ = 0, end_ = 0;  // machine times; end_ for --seconds and the ring-out
    std::uint64_t ticks_ = 0, interrupts_ = 0, audio_frames_ = 0;
    // Per nesting level: was that interrupt a tick of the player, and for a tick that reads a
    // row, that row and the pattern loop's count before it.
    bool tick_at_level_[16] = {};
    unsigned row_before_[16] = {};
    unsigned loop_before_[16] = {};
    int depth_ = 0;
    // The song's end: entries played since the last loop, loops completed.
    std::bitset<256> played_;
    unsigned loops_done_ = 0;
    std::uint64_t loop_began_ = 0;  // machine time after the start when the current loop began
    bool cut_short_ = false;
    unsigned last_order_ = 0xFFFF;
    bool ending_ = false;     // the last loop is complete: ring out before the next row
    bool ring_out_ = false;   // no more ticks; the card rings on, fading
    std::uint64_t ring_frames_ = 0;
    std::uint64_t song_end_ = 0;
    std::vector<machine::s16> faded_;
    float levels_[32] = {};
    Position shown_;

    bool by_ticks() const { return length_.ticks != 0; }
    bool by_seconds() const { return !by_ticks() && length_.seconds.has_value(); }
    bool ticks_done() const { return by_ticks() && ticks_ >= length_.ticks; }
    void on_audio(const machine::s16* samples, std::size_t frames);
    void on_interrupt_begin();
    void on_interrupt_end();
    void after_tick(unsigned row_before, unsigned loop_before);
    void begin_ring_out();
    void take_levels(float gain);
};

}  // namespace modplay
