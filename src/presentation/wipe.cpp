// INTERIM: the wipe is absent until it lands; the interface is in wipe.h.
#include "presentation/wipe.h"

namespace presentation {

WipeState wipe;

void wipe_in(const std::uint8_t*) {}

}  // namespace presentation
