// The BIOS keyboard buffer at 0040:001E: sixteen words, one always free, so fifteen keys wait.
#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "machine/internal.h"

namespace machine {
namespace {

// Timed keys wait in a sorted list until the clock reaches them, then move into a ring that
// keyboard_pop empties oldest first. Each change to the list ends in reschedule(), since the clock
// keeps the earliest event time.
constexpr std::size_t SLOTS = 16;

struct ScheduledKey {
    u64 at;
    u16 key;
};

std::array<u16, SLOTS> buffer{};
std::size_t head = 0;
std::size_t tail = 0;
std::vector<ScheduledKey> scheduled;  // in arrival order

}  // namespace

void keyboard_reset() {
    head = tail = 0;
    scheduled.clear();
    reschedule();
}

// Equal indices mean empty, so with head 0 and tail 15 the next slot wraps to 0 and the key is
// refused.
bool push_key(u8 scan_code, u8 character) {
    const std::size_t next = (tail + 1) % SLOTS;
    if (next == head) return false;
    buffer[tail] = static_cast<u16>(scan_code << 8 | character);
    tail = next;
    return true;
}

void schedule_key(u64 at, u8 scan_code, u8 character) {
    const ScheduledKey key{std::max(at, now()), static_cast<u16>(scan_code << 8 | character)};
    // upper_bound puts a key after those with the same time, keeping call order.
    const auto place = std::upper_bound(scheduled.begin(), scheduled.end(), key.at,
                                        [](u64 time, const ScheduledKey& k) { return time < k.at; });
    scheduled.insert(place, key);
    reschedule();
}

u64 keyboard_next_arrival() { return scheduled.empty() ? std::numeric_limits<u64>::max() : scheduled.front().at; }

void keyboard_fire(u64 time) {
    // Takes every key due by `time`; one that finds the ring full is dropped.
    while (!scheduled.empty() && scheduled.front().at <= time) {
        push_key(static_cast<u8>(scheduled.front().key >> 8), static_cast<u8>(scheduled.front().key));
        scheduled.erase(scheduled.begin());
    }
    reschedule();
}

bool keyboard_empty() { return head == tail; }

// When empty, leaves *key untouched.
bool keyboard_pop(u16* key) {
    if (head == tail) return false;
    *key = buffer[head];
    head = (head + 1) % SLOTS;
    return true;
}

}  // namespace machine
