// The nine instruments of the song, synthesized from scratch: oscillators built from their
// harmonics (so nothing folds back above half the rate they are made at), envelopes, filters and
// noise. Each comes with the descriptor facts the module stores for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace song {

struct Instrument {
    std::string name;  // the score's name for it
    unsigned length;   // bytes
    unsigned c4_rate;
    std::uint8_t default_volume;
    std::uint8_t voice_mode;        // 0x00 one-shot, 0x08 forward loop
    unsigned loop_start, loop_end;  // from the sample's start; loop_end 0 for a one-shot
    unsigned played_at;             // the note the sample is made for (its envelopes' time base)
    bool pitched;                   // false for the drums, which sound their own pitch at any note
    std::vector<std::int8_t> data;  // length bytes of signed PCM
};

// Instruments 1..9 in order (descriptors 0..8).
std::vector<Instrument> make_instruments();

}  // namespace song
