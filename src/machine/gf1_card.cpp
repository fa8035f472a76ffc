// Placeholder until the sound card lands: no device answers its ports, so the bus reads 0xFF there.
#include "machine/internal.h"

namespace machine {

void gf1_card_reset() {}
void gf1_card_sync() {}

}  // namespace machine
