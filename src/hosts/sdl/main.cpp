// intro: the intro in a window with its music.
//
// Time: the machine is paced by the sound device. It runs ahead until a few frames of sound are
// queued, then the host sleeps until the queue has drained that far (one computed wait, woken early
// by any window event). Without a sound device, or with --mute, the wall clock takes its place.
// The display never paces the machine: the window shows the latest scanned-out frame at most once
// per display refresh, only when it changed, and only while the machine is ahead of the sound, so a
// present that waits for the vertical blank eats into time to spare, never into the music.
#include <SDL.h>
#include <SDL_syswm.h>
#ifdef INTRO_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/common/frame_image.h"
#include "hosts/common/pc_keyboard.h"
#include "hosts/common/png_writer.h"
#include "hosts/common/standard_streams.h"
#include "hosts/common/stop_signal.h"
#include "hosts/common/version.h"
#include "hosts/sdl/icon.h"
#include "hosts/sdl/options.h"
#include "machine/machine.h"
#include "presentation/timeline.h"

namespace {

// SDL's scan codes are the USB usage IDs the keyboard table is keyed by.
static_assert(SDL_SCANCODE_A == 4 && SDL_SCANCODE_ESCAPE == 41 && SDL_SCANCODE_KP_1 == 89 && SDL_SCANCODE_RALT == 230);

constexpr const char* TITLE = "PIXELPUSZTA 1995";
// The installed command's name, which the desktop entry pairs with the window by.
constexpr const char* WINDOW_CLASS = "pixelpuszta-intro";
constexpr double BYTES_PER_MS = machine::AUDIO_HZ * 4 / 1000.0;  // 16-bit stereo
// The device's own buffer, about 23 ms: a power of two, as SDL's devices prefer. (SDL's dummy and
// disk devices, which only sleep a buffer's length, then run 1 % fast; with other sizes, slow.)
constexpr int DEVICE_BUFFER_FRAMES = 1024;
// Sound queued ahead of the device: enough to ride out a present that waits a refresh of a
// 30 Hz display. Each machine frame adds about 14.3 ms. While the picture stands still, the machine
// runs on until BATCH_MS more are queued, so the host wakes about 35 times a second rather than
// for every frame; a changed picture ends the batch, to be shown in its own time.
constexpr double QUEUE_MS = 70;
constexpr double BATCH_MS = 28;

struct Latest {
    std::vector<machine::u8> pixels;  // the last frame that changed, as scanned out
    machine::u8 dac[768]{};
    machine::u16 width = 0;
    machine::u16 height = 0;
    bool text_mode = true;
    bool present = false;  // a frame has arrived
};

struct Host {
    window::Options options;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_width = 0;
    bool vsync = false;
    const char* renderer_name = "";
    double refresh_ms = 1000.0 / 60;
    SDL_AudioDeviceID audio = 0;

    Latest latest;
    bool texture_stale = false;  // a newer frame than the texture holds
    bool redraw = false;         // the window needs drawing again (exposed, resized)
    Uint64 last_present_ticks = 0;
    bool catching_up = true;  // the machine runs until it is BATCH_MS ahead

    // The sound queue as last seen, to tell when the device ran dry, and the music to skip for it.
    bool queue_seen = false;
    double queue_seen_ms = 0;
    Uint64 queue_seen_at = 0;
    double skip_sound_ms = 0;
    double skipped_sound_ms = 0;

    bool paused = false;
    bool console_mid_line = false;  // the program's text on the terminal ends without a line end
    bool stats_printed = false;
    Uint64 paused_since = 0;
    Uint64 paused_total = 0;  // performance-counter ticks spent paused

    Uint64 main_entered = 0;
    Uint64 machine_started = 0;
    double first_present_ms = -1;
    std::uint64_t presents = 0;
};

Host host;

double ms_between(Uint64 from, Uint64 to) {
    return static_cast<double>(to - from) * 1000.0 / static_cast<double>(SDL_GetPerformanceFrequency());
}

// The window's own messages start on a line of their own, below the program's text, not after
// its last word.
void begin_own_line() {
    if (!host.console_mid_line) return;
    std::fputc('\n', stdout);
    std::fflush(stdout);
    host.console_mid_line = false;
}

void print_stats() {
    if (!host.options.stats || host.stats_printed) return;
    host.stats_printed = true;
    const Uint64 now = SDL_GetPerformanceCounter();
    const double paused = ms_between(0, host.paused_total + (host.paused ? now - host.paused_since : 0)) / 1000;
    const double queued = host.audio ? static_cast<double>(SDL_GetQueuedAudioSize(host.audio)) / BYTES_PER_MS / 1000 : 0;
    begin_own_line();
    std::fprintf(stderr,
                 "intro: %llu frames, %.3f s of machine time (%.3f s of it still queued as sound, %.3f s skipped where "
                 "the sound ran dry) in %.3f s of wall time (%.3f s paused), %llu presented, the first after %.1f ms; "
                 "renderer %s, vsync %s\n",
                 static_cast<unsigned long long>(machine::frame_count()),
                 static_cast<double>(machine::now()) / machine::PIT_HZ, queued, host.skipped_sound_ms / 1000,
                 ms_between(host.machine_started, now) / 1000, paused, static_cast<unsigned long long>(host.presents),
                 host.first_present_ms, host.renderer_name, host.vsync ? "on" : "off");
}

void close_all() {
    if (host.audio) SDL_CloseAudioDevice(host.audio);
    if (host.texture) SDL_DestroyTexture(host.texture);
    if (host.renderer) SDL_DestroyRenderer(host.renderer);
    if (host.window) SDL_DestroyWindow(host.window);
    SDL_Quit();
}

// Closing the window ends the intro at once; so do SIGINT and SIGTERM, with 128 + the signal.
[[noreturn]] void quit_now(int code) {
    print_stats();
    close_all();
    std::exit(code);
}

void quit_if_asked() {
    if (!hosts::stop_requested()) return;
    // A Ctrl+C typed at the terminal echoed "^C" after whatever was there; what follows, the shell's
    // prompt too, goes below it.
    if (hosts::stop_signal() == SIGINT && isatty(STDOUT_FILENO)) host.console_mid_line = true;
    begin_own_line();
    quit_now(hosts::stop_exit_code());
}

// ---- Showing frames.

void keep_frame(const machine::Frame& frame) {
    host.latest.present = true;
    if (frame.unchanged && !host.latest.pixels.empty()) return;
    host.latest.width = frame.width;
    host.latest.height = frame.height;
    host.latest.text_mode = frame.text_mode;
    host.latest.pixels.assign(frame.pixels, frame.pixels + static_cast<std::size_t>(frame.width) * frame.height);
    std::memcpy(host.latest.dac, frame.dac, sizeof host.latest.dac);
    host.texture_stale = true;
}

machine::Frame latest_as_frame() {
    const Latest& l = host.latest;
    return machine::Frame{0, l.text_mode, 0, l.width, l.height, l.pixels.data(), l.dac, false, false, false, nullptr};
}

bool update_texture() {
    const Latest& l = host.latest;
    if (!host.texture || host.texture_width != l.width) {
        if (host.texture) SDL_DestroyTexture(host.texture);
        host.texture = SDL_CreateTexture(host.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, l.width,
                                         l.height);
        host.texture_width = host.texture ? l.width : 0;
        if (!host.texture) return false;
    }
    Uint32 colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i] = 0xFF000000u | Uint32{hosts::dac_to_8bit(l.dac[i * 3])} << 16 |
                     Uint32{hosts::dac_to_8bit(l.dac[i * 3 + 1])} << 8 | hosts::dac_to_8bit(l.dac[i * 3 + 2]);
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(host.texture, nullptr, &pixels, &pitch) != 0) return false;
    for (int y = 0; y < l.height; ++y) {
        Uint32* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(pixels) + static_cast<std::ptrdiff_t>(y) * pitch);
        const machine::u8* in = &l.pixels[static_cast<std::size_t>(y) * l.width];
        for (int x = 0; x < l.width; ++x) row[x] = colours[in[x]];
    }
    SDL_UnlockTexture(host.texture);
    host.texture_stale = false;
    return true;
}

// The picture fills the largest 4:3 box in the middle of the window, as on a VGA monitor.
SDL_Rect picture_box() {
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(host.renderer, &width, &height);
    SDL_Rect box{0, 0, width, height};
    if (width * 3 > height * 4) box.w = height * 4 / 3;
    else box.h = width * 3 / 4;
    box.x = (width - box.w) / 2;
    box.y = (height - box.h) / 2;
    return box;
}

void present() {
    if (!host.latest.present) return;
    if (host.texture_stale && !update_texture()) return;
    SDL_SetRenderDrawColor(host.renderer, 0, 0, 0, 255);
    SDL_RenderClear(host.renderer);
    const SDL_Rect box = picture_box();
    SDL_RenderCopy(host.renderer, host.texture, nullptr, &box);
    SDL_RenderPresent(host.renderer);
    host.redraw = false;
    host.last_present_ticks = SDL_GetPerformanceCounter();
    if (host.presents++ == 0) host.first_present_ms = ms_between(host.main_entered, host.last_present_ticks);
}

bool present_wanted() { return host.latest.present && (host.texture_stale || host.redraw); }

// Milliseconds until the display can take the next picture (0: now): at most one a refresh. A
// present that waits for the vertical blank keeps to that by itself, so it may be asked early.
double ms_until_present_due() {
    const double spacing = host.vsync ? host.refresh_ms * 0.5 : host.refresh_ms;
    const double since = ms_between(host.last_present_ticks, SDL_GetPerformanceCounter());
    return host.presents == 0 || since >= spacing ? 0 : spacing - since;
}

// ---- Host keys.

// On X11 full screen is a request to the window manager. With none running nothing answers it,
// yet SDL takes the window to be the size of the screen and the picture comes out zoomed and cut
// off. Without a window manager the window covers the screen itself.
bool window_manager_running() {
#ifdef INTRO_HAVE_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(host.window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    Display* display = info.info.x11.display;
    // A window manager of our time names its check window on the root window.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* value = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &items, &left, &value) == Success &&
                       type == XA_WINDOW && items == 1;
    if (value) XFree(value);
    return found;
#else
    return true;
#endif
}

struct Placement {
    bool covering = false;  // full screen without a window manager
    int x = 0, y = 0, width = 0, height = 0;
};
Placement placement;

void toggle_fullscreen() {
    host.redraw = true;
    if (placement.covering) {
        placement.covering = false;
        SDL_SetWindowSize(host.window, placement.width, placement.height);
        SDL_SetWindowPosition(host.window, placement.x, placement.y);
        return;
    }
    if (SDL_GetWindowFlags(host.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) {
        SDL_SetWindowFullscreen(host.window, 0);
        return;
    }
    if (window_manager_running()) {
        SDL_SetWindowFullscreen(host.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    SDL_Rect screen{};
    const int display = SDL_GetWindowDisplayIndex(host.window);
    if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &screen) != 0) return;
    SDL_GetWindowPosition(host.window, &placement.x, &placement.y);
    SDL_GetWindowSize(host.window, &placement.width, &placement.height);
    placement.covering = true;
    SDL_SetWindowPosition(host.window, screen.x, screen.y);
    SDL_SetWindowSize(host.window, screen.w, screen.h);
}

void save_screenshot() {
    if (!host.latest.present) return;
    std::string name;
    for (int number = 1; number < 10000; ++number) {
        char candidate[32];
        std::snprintf(candidate, sizeof candidate, "intro-%04d.png", number);
        std::error_code error;
        if (!std::filesystem::exists(candidate, error) && !error) {
            name = candidate;
            break;
        }
    }
    if (name.empty()) {
        begin_own_line();
        std::fprintf(stderr, "intro: no free screenshot name intro-0001.png to intro-9999.png here\n");
        return;
    }
    const std::string error = hosts::write_png(name, hosts::frame_to_rgb(latest_as_frame(), true));
    begin_own_line();
    if (error.empty()) std::fprintf(stderr, "intro: screenshot saved as %s (640 x 480)\n", name.c_str());
    else std::fprintf(stderr, "intro: screenshot not saved: %s\n", error.c_str());
}

void set_paused(bool paused) {
    if (paused == host.paused) return;
    host.paused = paused;
    const Uint64 now = SDL_GetPerformanceCounter();
    if (paused) host.paused_since = now;
    else host.paused_total += now - host.paused_since;
    if (host.audio) SDL_PauseAudioDevice(host.audio, paused ? 1 : 0);
    host.queue_seen = false;  // a pause is no dry spell
    SDL_SetWindowTitle(host.window, paused ? "PIXELPUSZTA 1995 (paused: Pause or Alt+P goes on)" : TITLE);
}

hosts::AltKeypadEntry alt_keypad;

// The key as the BIOS would put it in its buffer, from where it sits on the keyboard.
void push_pc_key(const SDL_Keysym& key) {
    const hosts::PcKey* pc = hosts::pc_key_by_usb_usage(static_cast<unsigned>(key.scancode));
    if (!pc) return;
    if ((key.mod & KMOD_ALT) && hosts::alt_keypad_press(alt_keypad, *pc)) return;
    const hosts::KeyModifiers modifiers{(key.mod & KMOD_SHIFT) != 0, (key.mod & KMOD_CTRL) != 0, (key.mod & KMOD_ALT) != 0,
                                        (key.mod & KMOD_CAPS) != 0, (key.mod & KMOD_NUM) != 0};
    const std::uint16_t word = hosts::bios_key_word(*pc, modifiers);
    if (word) machine::push_key(static_cast<machine::u8>(word >> 8), static_cast<machine::u8>(word));
}

// The window's own keys, in the manner of DOS emulators; the program never sees them. False for
// any other key. Pausing is for a running program only.
bool window_key(const SDL_Keysym& key, bool repeat, bool running) {
    const bool alt = key.mod & KMOD_ALT;
    const bool ctrl = key.mod & KMOD_CTRL;
    if ((key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER) && alt) {
        if (!repeat) toggle_fullscreen();
    } else if (key.scancode == SDL_SCANCODE_F12 || (key.scancode == SDL_SCANCODE_F5 && ctrl)) {
        if (!repeat) save_screenshot();
    } else if (running && (key.scancode == SDL_SCANCODE_PAUSE || (key.scancode == SDL_SCANCODE_P && alt))) {
        if (!repeat) set_paused(!host.paused);
    } else {
        return false;
    }
    return true;
}

void handle_key(const SDL_Keysym& key, bool repeat) {
    // Held keys repeat, as the PC keyboard's typematic does.
    if (!window_key(key, repeat, true) && !host.paused) push_pc_key(key);
}

void handle_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT: quit_now(0);
        case SDL_KEYDOWN: handle_key(event.key.keysym, event.key.repeat != 0); break;
        case SDL_KEYUP:
            if (event.key.keysym.scancode == SDL_SCANCODE_LALT || event.key.keysym.scancode == SDL_SCANCODE_RALT) {
                const std::uint16_t word = hosts::alt_keypad_release(alt_keypad);
                if (word && !host.paused) machine::push_key(static_cast<machine::u8>(word >> 8), static_cast<machine::u8>(word));
            }
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                host.redraw = true;
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET: host.texture_stale = host.redraw = true; break;
        default: break;
    }
}

void handle_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle_event(event);
}

// Sleeps up to `ms` milliseconds, waking at once for any event. The wait has read the display's
// events already; the rest are taken from SDL's queue without asking the display again.
void wait_for_events(double ms) {
    const int whole = ms < 1 ? 1 : static_cast<int>(ms);
    SDL_Event event;
    if (!SDL_WaitEventTimeout(&event, whole)) return;
    handle_event(event);
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle_event(event);
}

// Waits with no end in sight look at the stop signals this often.
constexpr int SIGNAL_CHECK_MS = 100;

void wait_while_paused() {
    while (host.paused) {
        quit_if_asked();
        if (present_wanted()) present();
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, SIGNAL_CHECK_MS)) handle_event(event);
    }
}

// ---- Pacing.

// How many milliseconds the machine is ahead of what is being heard (or of the clock).
double machine_ahead_ms() {
    if (host.audio) {
        const Uint64 now = SDL_GetPerformanceCounter();
        const double queued = static_cast<double>(SDL_GetQueuedAudioSize(host.audio)) / BYTES_PER_MS;
        if (queued == 0 && host.queue_seen) {
            // The device ran dry (a busy machine kept the host from its turn): it played silence for
            // about as long as the wait outlasted the sound queued and its own buffer. The machine
            // skips that much of its music, so that it keeps to real time all the same.
            const double silence = ms_between(host.queue_seen_at, now) - host.queue_seen_ms -
                                   1000.0 * DEVICE_BUFFER_FRAMES / machine::AUDIO_HZ;
            if (silence > 0) host.skip_sound_ms += silence;
        }
        host.queue_seen = true;
        host.queue_seen_ms = queued;
        host.queue_seen_at = now;
        return queued - QUEUE_MS;
    }
    const double machine_ms = static_cast<double>(machine::now()) * 1000.0 / machine::PIT_HZ;
    const Uint64 now = SDL_GetPerformanceCounter();
    return machine_ms - ms_between(host.machine_started + host.paused_total, now);
}

// After each machine frame: show it if there is time, then wait until the machine is due again.
void after_frame() {
    handle_events();
    for (;;) {
        quit_if_asked();
        if (host.paused) {
            wait_while_paused();
            continue;
        }
        const double ahead = machine_ahead_ms();
        // Behind: the machine first. A picture waits for time to spare, or the sound would.
        if (ahead <= 0) {
            host.catching_up = true;
            return;
        }
        if (host.catching_up && ahead < BATCH_MS && !present_wanted()) return;
        host.catching_up = false;
        const double present_in = present_wanted() ? ms_until_present_due() : 1e9;
        if (present_in <= 0) {
            present();
            continue;
        }
        wait_for_events(present_in < ahead ? present_in : ahead);
    }
}

// ---- Setting up.

// OpenGL on a software rasterizer costs several times the CPU and memory of SDL's own renderer;
// without a GPU render node that is what OpenGL would be. SDL_RENDER_DRIVER still decides if set.
void prefer_the_lighter_renderer() {
    if (std::getenv("SDL_RENDER_DRIVER")) return;
    std::error_code error;
    bool gpu = std::filesystem::exists("/dev/nvidia0", error);  // NVIDIA's own driver may have no render node
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
        if (entry.path().filename().string().rfind("renderD", 0) == 0) gpu = true;
    if (gpu) return;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    // SDL would otherwise put an OpenGL texture behind the software renderer's window surface.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

// A size asked for (or the default) that does not fit the screen, title bar and frame included,
// becomes the largest 4:3 size that does, in the middle of the screen.
void fit_the_screen() {
    SDL_Rect usable{};
    const int display = SDL_GetWindowDisplayIndex(host.window);
    if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &usable) != 0) return;
    // A window manager tells the frame it put around the window soon after the window appears.
    int top = 0, left = 0, bottom = 0, right = 0;
    for (int tries = 0; window_manager_running() && tries < 50; ++tries) {
        SDL_PumpEvents();
        if (SDL_GetWindowBordersSize(host.window, &top, &left, &bottom, &right) == 0 && top + left + bottom + right > 0) break;
        SDL_Delay(5);
    }
    const int room_width = usable.w - left - right, room_height = usable.h - top - bottom;
    const int width = host.options.width, height = host.options.height;
    if (width <= room_width && height <= room_height) return;
    const int steps = std::max(std::min(room_width / 4, room_height / 3), 40);  // 160 x 120 at least
    const int fitted_width = steps * 4, fitted_height = steps * 3;
    SDL_SetWindowSize(host.window, fitted_width, fitted_height);
    SDL_SetWindowPosition(host.window, usable.x + left + (room_width - fitted_width) / 2,
                          usable.y + top + (room_height - fitted_height) / 2);
    begin_own_line();
    std::fprintf(stderr, "intro: a %d x %d window does not fit the screen (%d x %d free); %d x %d instead\n", width,
                 height, room_width, room_height, fitted_width, fitted_height);
}

void set_icon() {
    hosts::RgbImage icon = window::intro_icon(64);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.pixels.data(), icon.width, icon.height, 24,
                                                              icon.width * 3, SDL_PIXELFORMAT_RGB24);
    if (!surface) return;
    SDL_SetWindowIcon(host.window, surface);
    SDL_FreeSurface(surface);
}

int open_window() {
    // SIGINT and SIGTERM are ours (the stop signals), not a request to close the window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The click that brings the window to the front is a click too: at the end it closes it. The
    // window has no use for the pointer held while a button is down (and X complains when a
    // window goes while it is held).
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    // SDL reads the window's class from the environment; one set by the user stays.
    setenv("SDL_VIDEO_X11_WMCLASS", WINDOW_CLASS, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", WINDOW_CLASS, 0);
    // SDL falls back to an invisible driver when there is no display; unless one was asked for,
    // that is no window to show the intro in.
    const bool driver_chosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "intro: cannot open a display: %s\n(intro-capture runs the intro without one)\n",
                     SDL_GetError());
        return 1;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver_chosen && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        std::fprintf(stderr, "intro: no display found (is DISPLAY or WAYLAND_DISPLAY set?)\n"
                             "(intro-capture runs the intro without one)\n");
        SDL_Quit();
        return 1;
    }
    host.window = SDL_CreateWindow(TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, host.options.width,
                                   host.options.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!host.window) {
        std::fprintf(stderr, "intro: cannot open a window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_SetWindowMinimumSize(host.window, 160, 120);
    set_icon();
    fit_the_screen();
    prefer_the_lighter_renderer();
    host.renderer = SDL_CreateRenderer(host.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!host.renderer) host.renderer = SDL_CreateRenderer(host.window, -1, 0);
    if (!host.renderer) {
        std::fprintf(stderr, "intro: cannot draw in the window: %s\n", SDL_GetError());
        close_all();
        return 1;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(host.renderer, &info);
    // SDL's software renderer reports vsync but never waits for it.
    host.vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) && std::strcmp(info.name, "software") != 0;
    host.renderer_name = info.name;
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(host.window);
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0)
        host.refresh_ms = 1000.0 / mode.refresh_rate;
    // The way Alt+Enter goes, which also works without a window manager.
    if (host.options.fullscreen) toggle_fullscreen();
    // Black at once, before the machine's first frame, drawn the way frames are so that OpenGL has
    // its texture and shaders ready before the music starts.
    host.latest.width = 640;
    host.latest.height = 400;
    host.latest.pixels.assign(640 * 400, 0);
    host.latest.present = host.texture_stale = true;
    present();
    host.latest = Latest{};
    host.presents = 0;
    return 0;
}

// Without a sound card ALSA's library, and some of SDL's drivers, report their trouble on stderr
// line after line; the line that tells the viewer is ours.
struct QuietStderr {
    int saved = -1;
    QuietStderr() {
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0) return;
        saved = dup(STDERR_FILENO);
        if (saved >= 0) dup2(null, STDERR_FILENO);
        close(null);
    }
    ~QuietStderr() {
        if (saved < 0) return;
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
};

void open_sound() {
    if (host.options.mute) return;
    std::string why;
    {
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            SDL_AudioSpec want{};
            want.freq = static_cast<int>(machine::AUDIO_HZ);
            want.format = AUDIO_S16SYS;
            want.channels = 2;
            want.samples = DEVICE_BUFFER_FRAMES;
            host.audio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
            if (host.audio) SDL_PauseAudioDevice(host.audio, 0);
        }
        if (!host.audio) why = SDL_GetError();
    }
    if (host.audio) return;
    begin_own_line();
    std::fprintf(stderr, "intro: no sound device (%s); running silently\n", why.c_str());
}

// Lets the last of the sound play out.
void play_out_sound() {
    while (host.audio && SDL_GetQueuedAudioSize(host.audio) > 0) {
        quit_if_asked();
        if (present_wanted()) present();
        if (host.paused) wait_while_paused();
        wait_for_events(static_cast<double>(SDL_GetQueuedAudioSize(host.audio)) / BYTES_PER_MS);
    }
    if (host.audio) SDL_Delay(1000 * DEVICE_BUFFER_FRAMES / machine::AUDIO_HZ);  // the device's own buffer
}

// On a PC the credits stay on the screen under the DOS prompt: the window keeps its last picture
// until a key (other than the window's own and the modifiers), a click or closing the window.
void keep_last_screen() {
    if (host.audio) SDL_CloseAudioDevice(host.audio);  // the sound is over; other programs may have the device
    host.audio = 0;
    SDL_SetWindowTitle(host.window, "PIXELPUSZTA 1995 (ended: a key or a click closes the window)");
    bool clicked = false;  // a button went down here; its release closes the window
    for (;;) {
        quit_if_asked();
        if (present_wanted()) present();
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, SIGNAL_CHECK_MS)) continue;
        switch (event.type) {
            case SDL_QUIT: return;
            case SDL_MOUSEBUTTONDOWN: clicked = true; break;
            case SDL_MOUSEBUTTONUP:
                if (clicked) return;
                break;
            case SDL_KEYDOWN: {
                const SDL_Scancode code = event.key.keysym.scancode;
                const bool modifier = code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI;
                if (!window_key(event.key.keysym, event.key.repeat != 0, false) && !modifier) return;
                break;
            }
            case SDL_KEYUP: break;  // no Alt+keypad character for a program that has ended
            default: handle_event(event); break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    hosts::start_program("intro");
    host.main_entered = SDL_GetPerformanceCounter();
    std::string error;
    switch (window::parse_options(std::vector<std::string>(argv + 1, argv + argc), host.options, error)) {
        case window::Parsed::HELP: std::fputs(window::USAGE, stdout); return 0;
        case window::Parsed::VERSION: std::printf("intro %s\n", hosts::VERSION); return 0;
        case window::Parsed::ERROR: std::fprintf(stderr, "intro: %s (try --help)\n", error.c_str()); return 2;
        case window::Parsed::RUN: break;
    }
    // Until the machine runs, a stop signal ends the process at once, as it would any program: the
    // display and the sound device can keep SDL waiting where no flag is looked at.
    if (const int failed = open_window()) return failed;
    open_sound();
    hosts::install_stop_signals();

    machine::reset();
    machine::Hooks hooks;
    hooks.frame = [](void*, const machine::Frame& frame) {
        keep_frame(frame);
        after_frame();
    };
    hooks.audio = [](void*, const machine::s16* samples, std::size_t frames) {
        if (!host.audio) return;
        std::size_t skip = 0;
        if (host.skip_sound_ms > 0) {
            skip = std::min(frames, static_cast<std::size_t>(host.skip_sound_ms * machine::AUDIO_HZ / 1000 + 1));
            const double skipped_ms = 1000.0 * static_cast<double>(skip) / machine::AUDIO_HZ;
            host.skip_sound_ms -= skipped_ms;
            host.skipped_sound_ms += skipped_ms;
        }
        if (skip < frames) SDL_QueueAudio(host.audio, samples + skip * 2, static_cast<Uint32>((frames - skip) * 4));
    };
    hooks.console = [](void*, const char* text, std::size_t length) {
        std::fwrite(text, 1, length, stdout);
        std::fflush(stdout);
        if (length) host.console_mid_line = text[length - 1] != '\n';
    };
    machine::set_hooks(hooks);
    host.machine_started = SDL_GetPerformanceCounter();
    // The device plays from now on: a slow start (a busy machine) is a dry spell like any other.
    host.queue_seen = host.audio != 0;
    host.queue_seen_at = host.machine_started;
    presentation::restore_program_image();
    presentation::run_timeline();
    play_out_sound();
    print_stats();
    if (host.options.exit_at_end) {
        close_all();
        return machine::return_code();
    }
    keep_last_screen();
    // Everything is done and the sound device closed: the process ends without taking SDL's
    // display connection apart, whose last requests now and then met a window already gone (an X
    // BadWindow error, which Xlib answers with exit 1, after a close that had gone right). The X
    // server frees what was the window's.
    std::fflush(nullptr);
    std::_Exit(machine::return_code());
}
