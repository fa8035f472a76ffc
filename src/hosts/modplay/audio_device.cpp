#include "hosts/modplay/audio_device.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "machine/machine.h"

namespace modplay {

// SDL is loaded only when something is to be played aloud: rendering into files then maps none of
// SDL's libraries (some fifty with its sound and video back ends), which is most of modplay's memory.
struct SdlFunctions {
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_QuitSubSystem) QuitSubSystem;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&SDL_QueueAudio) QueueAudio;
    decltype(&SDL_GetQueuedAudioSize) GetQueuedAudioSize;
    decltype(&SDL_ClearQueuedAudio) ClearQueuedAudio;
};

AudioDevice::~AudioDevice() { close(); }

namespace {

constexpr const char* SDL_LIBRARY = "libSDL2-2.0.so.0";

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

template <typename Function>
bool resolve(void* library, const char* name, Function& function, std::string& error) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function) error = std::string(name) + " is missing from " + SDL_LIBRARY;
    return function != nullptr;
}

// The library once for the process (SDL keeps threads and handlers of its own; it is never unloaded),
// or nullptr with the reason.
const SdlFunctions* load_sdl(std::string& error) {
    static SdlFunctions sdl{};
    static std::string failure;
    static const bool loaded = [] {
        void* library = dlopen(SDL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* reason = dlerror();
            failure = std::string("cannot load ") + SDL_LIBRARY + ": " + (reason ? reason : "unknown reason");
            return false;
        }
        return resolve(library, "SDL_InitSubSystem", sdl.InitSubSystem, failure) &&
               resolve(library, "SDL_QuitSubSystem", sdl.QuitSubSystem, failure) &&
               resolve(library, "SDL_GetError", sdl.GetError, failure) &&
               resolve(library, "SDL_OpenAudioDevice", sdl.OpenAudioDevice, failure) &&
               resolve(library, "SDL_CloseAudioDevice", sdl.CloseAudioDevice, failure) &&
               resolve(library, "SDL_PauseAudioDevice", sdl.PauseAudioDevice, failure) &&
               resolve(library, "SDL_QueueAudio", sdl.QueueAudio, failure) &&
               resolve(library, "SDL_GetQueuedAudioSize", sdl.GetQueuedAudioSize, failure) &&
               resolve(library, "SDL_ClearQueuedAudio", sdl.ClearQueuedAudio, failure);
    }();
    if (!loaded) error = failure;
    return loaded ? &sdl : nullptr;
}

}  // namespace

bool AudioDevice::open(std::string& error) {
    if (device_) return true;
    const QuietStderr quiet;
    sdl_ = load_sdl(error);
    if (!sdl_) return false;
    if (sdl_->InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = sdl_->GetError();
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(machine::AUDIO_HZ);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    device_ = sdl_->OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!device_) {
        error = sdl_->GetError();
        sdl_->QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    sdl_->PauseAudioDevice(device_, 0);
    return true;
}

void AudioDevice::close() {
    if (!device_) return;
    sdl_->CloseAudioDevice(device_);
    device_ = 0;
    sdl_->QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice::queue(const std::int16_t* samples, std::size_t frames, double gain) {
    if (!device_ || frames == 0) return;
    if (gain == 1.0) {
        sdl_->QueueAudio(device_, samples, static_cast<Uint32>(frames * 4));
        return;
    }
    scaled_.resize(frames * 2);
    for (std::size_t i = 0; i < frames * 2; ++i)
        scaled_[i] = static_cast<std::int16_t>(std::clamp(std::lround(samples[i] * gain), -32768L, 32767L));
    sdl_->QueueAudio(device_, scaled_.data(), static_cast<Uint32>(frames * 4));
}

double AudioDevice::queued_seconds() const {
    return device_ ? sdl_->GetQueuedAudioSize(device_) / (4.0 * machine::AUDIO_HZ) : 0.0;
}

void AudioDevice::pause(bool paused) {
    if (device_) sdl_->PauseAudioDevice(device_, paused ? 1 : 0);
}

void AudioDevice::clear() {
    if (device_) sdl_->ClearQueuedAudio(device_);
}

void AudioDevice::drain() {
    while (device_ && sdl_->GetQueuedAudioSize(device_) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace modplay
