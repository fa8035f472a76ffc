// Each tick, before anything else: every channel's voice brought in line with its ChannelState.
// What the previous tick computed reaches the card here.
#include "gf1/gf1.h"
#include "player/module.h"
#include "player/player.h"
#include "player/volume_table.h"

namespace player {

namespace {

using namespace gf1;

// A sample whose C4 rate equals this value keeps its pitch unscaled in c4_rate_frequency_word.
constexpr u32 REFERENCE_C4_RATE = 8'363;

bool loops(u8 voice_mode) { return voice_mode != VOICE_MODE_ONE_SHOT && voice_mode != VOICE_MODE_ONE_SHOT_ALT; }

// The voice must already be selected, since the writes carry only the port base. It is stopped
// before its addresses change, and the control write that sets it going comes last, so it never
// runs on a half-written set of addresses.
void start_voice(u16 base, u8 ch) {
    gf1_write8(base, VOICE_CONTROL, VOICE_STOP);
    gf1_delay(base);
    const u32 data_start = channels.ch_data_start[ch];
    const u32 data_end = channels.ch_data_end[ch];
    u32 position = data_start + channels.ch_start_offset[ch];
    if (position >= data_end) position = data_end - 1;  // an empty sample gives 0xFFFFFFFF
    gf1_write_address(base, POSITION_HIGH, position);
    if (!loops(channels.ch_voice_mode[ch])) {
        gf1_write_address(base, END_HIGH, data_end - 1);
        gf1_write8(base, VOICE_CONTROL, VOICE_PLAY_ONCE);
    } else {
        gf1_write_address(base, END_HIGH, data_start + channels.ch_loop_end[ch]);
        gf1_write_address(base, LOOP_START_HIGH, data_start + channels.ch_loop_start[ch]);
        gf1_write8(base, VOICE_CONTROL, channels.ch_voice_mode[ch]);
    }
    // The offset doubles as the start request. Clearing it keeps output_voices from restarting the
    // sample on the next tick.
    channels.ch_start_offset[ch] = NO_START;
}

u16 frequency_word(u8 ch) {
    const u32 pitch = channels.ch_pitch[ch];
    if (module_type() == MODULE_TYPE_2) {
        // In this module type the field holds a signed offset instead of a rate. With pitch 6400
        // and 0xFFC0 (-64) the word is 100 - 1 = 99; the cast to u32 wraps, and the sum wraps
        // back.
        const auto offset = static_cast<std::int16_t>(channels.ch_c4_rate[ch]);
        return static_cast<u16>((pitch >> 6) + static_cast<u32>(offset >> 6));
    }
    return c4_rate_frequency_word(pitch, channels.ch_c4_rate[ch]);
}

void set_volume(u16 base, u8 ch) {
    if (channels.ch_volume[ch] == 0 && channels.ch_gf1_volume[ch] == SILENT_VOLUME) {
        gf1_write16(base, CURRENT_VOLUME, 0);
        return;
    }
    gf1_write8(base, RAMP_CONTROL, RAMP_STOP);
    // Master volume 255 and channel volume 64 give 16320 >> 8 = 63.
    const u16 index = static_cast<u16>((state.master_volume * channels.ch_volume[ch]) >> 8);
    const u16 target = VolumeTable[index];
    const u16 old = channels.ch_gf1_volume[ch];
    channels.ch_gf1_volume[ch] = target;
    if (old == target) return;
    // The ramp bounds go in as lower and higher whatever the direction; only the control byte says
    // which way the volume moves.
    gf1_write16(base, RAMP_START, old < target ? old : target);
    gf1_write16(base, RAMP_END, old < target ? target : old);
    gf1_write8(base, RAMP_CONTROL, old > target ? RAMP_DOWN : RAMP_UP);
}

}  // namespace

u16 c4_rate_frequency_word(u32 pitch, u16 c4_rate) {
    // The product can exceed 32 bits, hence the wide type. A rate of 16726 doubles the pitch: 6400
    // becomes 12800, and the word is 200.
    const std::uint64_t scaled = static_cast<std::uint64_t>(c4_rate) * pitch / REFERENCE_C4_RATE;
    return static_cast<u16>(scaled >> 6);
}

void output_voices() {
    const u16 base = state.gus_base_port;
    for (u8 ch = 0; ch < state.channel_count; ++ch) {
        // Channel 0 plays on voice 1, channel 1 on voice 2. Every register access below acts on
        // the voice selected here.
        gf1_select_voice(base, static_cast<u8>(ch + 1));
        if (channels.ch_start_offset[ch] != NO_START) start_voice(base, ch);

        gf1_write16(base, FREQUENCY, frequency_word(ch));
        gf1_delay(base);

        if (channels.ch_pan_pending[ch] != NONE8) {
            channels.ch_pan_last[ch] = gf1_read8(base, PAN_READ);
            gf1_delay(base);
            gf1_write8(base, PAN, channels.ch_pan_pending[ch]);
            channels.ch_pan_pending[ch] = NONE8;
        }

        set_volume(base, ch);
    }
}

}  // namespace player
