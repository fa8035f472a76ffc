/*
 * Defines the player's three shared objects and resets them by assigning value-initialised ones.
 */
#include "player/channel_state.h"
#include "player/pitch.h"
#include "player/player.h"

namespace player {

PlayerState state;
ChannelState channels;
PitchState pitch;

void restore_load_values() {
    state = {};
    channels = {};
    pitch = {};
}

}  // namespace player
