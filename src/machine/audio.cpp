// The stream of output samples: due at AUDIO_HZ on the machine clock, made by the sound card up to
// the moment of each of its port accesses, and handed to the host once a frame.
#include <vector>

#include "machine/internal.h"

namespace machine {
namespace {

u64 emitted = 0;
u64 next_sample_time = 0;  // the first tick at which more samples are due than were emitted
std::vector<s16> pending;

// Kept with the count, so that asking at each port access whether anything is due needs no
// division: t * AUDIO_HZ / PIT_HZ >= emitted + 1 from t = ceil((emitted + 1) * PIT_HZ / AUDIO_HZ).
void set_emitted(u64 count) {
    emitted = count;
    next_sample_time = ((emitted + 1) * PIT_HZ + AUDIO_HZ - 1) / AUDIO_HZ;
}

}  // namespace

u64 audio_samples_due() { return now() * AUDIO_HZ / PIT_HZ; }
u64 audio_samples_emitted() { return emitted; }
u64 audio_next_sample_time() { return next_sample_time; }

void audio_emit(const s16* stereo, std::size_t frame_count) {
    pending.insert(pending.end(), stereo, stereo + frame_count * 2);
    set_emitted(emitted + frame_count);
}

void audio_reset() {
    set_emitted(0);
    pending.clear();
}

void audio_flush() {
    gf1_card_sync();
    const u64 due = audio_samples_due();
    if (emitted < due) {  // nothing made them: silence, so the stream keeps time
        pending.resize(pending.size() + (due - emitted) * 2, 0);
        set_emitted(due);
    }
    const Hooks& h = hooks();
    if (h.audio && !pending.empty()) h.audio(h.context, pending.data(), pending.size() / 2);
    pending.clear();
}

}  // namespace machine
