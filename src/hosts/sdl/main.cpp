// intro: the intro in a window with its music. The machine is paced by the audio device: it runs
// ahead until a few frames of sound are queued, then waits for the device to play them.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hosts/common/pc_keyboard.h"
#include "hosts/common/version.h"
#include "machine/machine.h"
#include "presentation/timeline.h"

namespace {

constexpr int WINDOW_WIDTH = 960;
constexpr int WINDOW_HEIGHT = 720;
// About four frames of sound ahead of the speaker.
constexpr Uint32 QUEUE_AHEAD_BYTES = 4 * 630 * 4;

struct Host {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_width = 0;
    SDL_AudioDeviceID audio = 0;
    Uint64 started_ms = 0;
    std::vector<Uint32> rgba;
};

Host host;

[[noreturn]] void quit_now() {
    if (host.audio) SDL_CloseAudioDevice(host.audio);
    if (host.renderer) SDL_DestroyRenderer(host.renderer);
    if (host.window) SDL_DestroyWindow(host.window);
    SDL_Quit();
    std::exit(0);
}

// SDL's scan codes are the USB usage IDs the keyboard table is keyed by.
static_assert(SDL_SCANCODE_A == 4 && SDL_SCANCODE_ESCAPE == 41 && SDL_SCANCODE_KP_1 == 89 && SDL_SCANCODE_RALT == 230);

// The key as the BIOS would put it in its buffer, from where it sits on the keyboard.
void push_pc_key(const SDL_Keysym& key) {
    const hosts::PcKey* pc = hosts::pc_key_by_usb_usage(static_cast<unsigned>(key.scancode));
    if (!pc) return;
    const hosts::KeyModifiers modifiers{(key.mod & KMOD_SHIFT) != 0, (key.mod & KMOD_CTRL) != 0, (key.mod & KMOD_ALT) != 0,
                                        (key.mod & KMOD_CAPS) != 0, (key.mod & KMOD_NUM) != 0};
    const std::uint16_t word = hosts::bios_key_word(*pc, modifiers);
    if (word) machine::push_key(static_cast<machine::u8>(word >> 8), static_cast<machine::u8>(word));
}

void handle_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) quit_now();
        if (event.type != SDL_KEYDOWN) continue;
        const SDL_Keysym& key = event.key.keysym;
        if (key.scancode == SDL_SCANCODE_RETURN && (key.mod & KMOD_ALT)) {
            const bool full = SDL_GetWindowFlags(host.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
            SDL_SetWindowFullscreen(host.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            continue;
        }
        push_pc_key(key);
    }
}

void pace() {
    if (host.audio) {
        while (SDL_GetQueuedAudioSize(host.audio) > QUEUE_AHEAD_BYTES) {
            handle_events();
            SDL_Delay(1);
        }
        return;
    }
    // No sound device: keep time with the wall clock instead.
    const Uint64 due_ms = machine::now() * 1000 / machine::PIT_HZ;
    while (SDL_GetTicks64() - host.started_ms < due_ms) {
        handle_events();
        SDL_Delay(1);
    }
}

void show(const machine::Frame& frame) {
    if (!host.texture || host.texture_width != frame.width) {
        if (host.texture) SDL_DestroyTexture(host.texture);
        host.texture = SDL_CreateTexture(host.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                         frame.width, frame.height);
        host.texture_width = frame.width;
    }
    Uint32 colours[256];
    for (int i = 0; i < 256; ++i) {
        auto expand = [&](int c) { return static_cast<Uint32>(((frame.dac[i * 3 + c] & 0x3F) * 255 + 31) / 63); };
        colours[i] = 0xFF000000u | expand(0) << 16 | expand(1) << 8 | expand(2);
    }
    host.rgba.resize(static_cast<std::size_t>(frame.width) * frame.height);
    for (std::size_t i = 0; i < host.rgba.size(); ++i) host.rgba[i] = colours[frame.pixels[i]];
    SDL_UpdateTexture(host.texture, nullptr, host.rgba.data(), frame.width * 4);
    SDL_RenderClear(host.renderer);
    SDL_RenderCopy(host.renderer, host.texture, nullptr, nullptr);  // the logical size keeps 4:3
    SDL_RenderPresent(host.renderer);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::puts("usage: intro\nRuns the PIXELPUSZTA invitation intro in a window with its music.\n"
                      "Keys: any key turns a page, Esc ends the pages, Alt+Enter toggles full screen;\n"
                      "closing the window ends the intro. For a headless run use intro-capture.");
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("intro %s\n", hosts::VERSION);
            return 0;
        }
        std::fprintf(stderr, "intro: unknown option '%s' (try --help)\n", argv[i]);
        return 2;
    }
    // SDL falls back to an invisible driver when there is no display; unless one was asked for,
    // that is no window to show the intro in.
    const bool driver_chosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "intro: cannot open a display: %s\n(intro-capture runs the intro without one)\n", SDL_GetError());
        return 1;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver_chosen && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        std::fprintf(stderr, "intro: no display found (is DISPLAY or WAYLAND_DISPLAY set?)\n"
                             "(intro-capture runs the intro without one)\n");
        SDL_Quit();
        return 1;
    }
    host.window = SDL_CreateWindow("PIXELPUSZTA", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WINDOW_WIDTH,
                                   WINDOW_HEIGHT, SDL_WINDOW_RESIZABLE);
    if (!host.window) {
        std::fprintf(stderr, "intro: cannot open a window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    host.renderer = SDL_CreateRenderer(host.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!host.renderer) host.renderer = SDL_CreateRenderer(host.window, -1, SDL_RENDERER_SOFTWARE);
    if (!host.renderer) {
        std::fprintf(stderr, "intro: cannot draw in the window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_RenderSetLogicalSize(host.renderer, 640, 480);

    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(machine::AUDIO_HZ);
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        host.audio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (host.audio) SDL_PauseAudioDevice(host.audio, 0);
    }
    if (!host.audio) std::fprintf(stderr, "intro: no sound device (%s); running silently\n", SDL_GetError());

    machine::reset();
    machine::Hooks hooks;
    hooks.frame = [](void*, const machine::Frame& frame) {
        handle_events();
        show(frame);
        pace();
    };
    hooks.audio = [](void*, const machine::s16* samples, std::size_t frames) {
        if (host.audio) SDL_QueueAudio(host.audio, samples, static_cast<Uint32>(frames * 4));
    };
    hooks.console = [](void*, const char* text, std::size_t length) {
        std::fwrite(text, 1, length, stdout);
        std::fflush(stdout);
    };
    machine::set_hooks(hooks);
    host.started_ms = SDL_GetTicks64();
    presentation::restore_program_image();
    presentation::run_timeline();
    // Let the last of the sound play out before the window goes.
    while (host.audio && SDL_GetQueuedAudioSize(host.audio) > 0) {
        handle_events();
        SDL_Delay(5);
    }
    const int code = machine::return_code();
    if (host.audio) SDL_CloseAudioDevice(host.audio);
    SDL_DestroyRenderer(host.renderer);
    SDL_DestroyWindow(host.window);
    SDL_Quit();
    return code;
}
