// The default audio device through SDL2: 44,100 Hz, 16-bit stereo, fed by a queue that the
// player keeps a little ahead of the speaker, so the device's clock paces the machine. SDL is
// loaded when the device is first opened, so a program that never plays aloud never maps it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modplay {

struct SdlFunctions;

class AudioDevice {
public:
    AudioDevice() = default;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;
    ~AudioDevice();

    // false with the reason in `error` when there is no device to play on (or no SDL to find one).
    bool open(std::string& error);
    void close();
    bool is_open() const { return device_ != 0; }

    // Queues interleaved stereo frames, scaled by `gain` (1 = as the card made them) and clipped.
    void queue(const std::int16_t* samples, std::size_t frames, double gain);
    double queued_seconds() const;
    void pause(bool paused);
    void clear();
    // Waits until everything queued has been played.
    void drain();

private:
    const SdlFunctions* sdl_ = nullptr;
    std::uint32_t device_ = 0;
    std::vector<std::int16_t> scaled_;
};

}  // namespace modplay
