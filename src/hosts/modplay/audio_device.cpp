#include "hosts/modplay/audio_device.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "machine/machine.h"

namespace modplay {

AudioDevice::~AudioDevice() { close(); }

namespace {

// Some sound libraries print their own complaints while SDL looks for a device; SDL's message
// says what matters, so those go nowhere until the device is open or known to be missing.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

}  // namespace

bool AudioDevice::open(std::string& error) {
    if (device_) return true;
    const QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(machine::AUDIO_HZ);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!device_) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioDevice::close() {
    if (!device_) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice::queue(const std::int16_t* samples, std::size_t frames, double gain) {
    if (!device_ || frames == 0) return;
    if (gain == 1.0) {
        SDL_QueueAudio(device_, samples, static_cast<Uint32>(frames * 4));
        return;
    }
    scaled_.resize(frames * 2);
    for (std::size_t i = 0; i < frames * 2; ++i)
        scaled_[i] = static_cast<std::int16_t>(std::clamp(std::lround(samples[i] * gain), -32768L, 32767L));
    SDL_QueueAudio(device_, scaled_.data(), static_cast<Uint32>(frames * 4));
}

double AudioDevice::queued_seconds() const {
    return device_ ? SDL_GetQueuedAudioSize(device_) / (4.0 * machine::AUDIO_HZ) : 0.0;
}

void AudioDevice::pause(bool paused) {
    if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void AudioDevice::clear() {
    if (device_) SDL_ClearQueuedAudio(device_);
}

void AudioDevice::drain() {
    while (device_ && SDL_GetQueuedAudioSize(device_) > 0) SDL_Delay(5);
}

}  // namespace modplay
