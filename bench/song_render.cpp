// The built-in song through modplay's player and card for 160 seconds, into nothing and into a WAV.
#include <cstdio>
#include <filesystem>
#include <vector>

#include "assets/assets.h"
#include "hosts/modplay/modplay.h"
#include "machine/machine.h"
#include "report.h"

// Copies the embedded module into a vector and plays it twice through modplay::play, first with no
// output file and then into a WAV in the temporary directory, timing only the play call. The first
// failure prints its error and returns 1, which skips the removal of the WAV.
int main() {
    const std::vector<std::uint8_t> song(assets::ModuleImage, assets::ModuleImage + assets::MODULE_IMAGE_SIZE);
    const auto wav = std::filesystem::temp_directory_path() / "bench_song_render.wav";
    for (const bool with_wav : {false, true}) {
        modplay::Options options;
        options.seconds = 160;
        if (with_wav) options.wav_path = wav.string();
        bench::Stopwatch watch;
        const modplay::Result result = modplay::play(song, options);
        const double wall = watch.seconds();
        if (result.exit_code != modplay::EXIT_OK) {
            std::fprintf(stderr, "bench_song_render: %s\n", result.error.c_str());
            return 1;
        }
        // Peak memory belongs to the whole process, so the second figure also covers the first
        // run.
        bench::report(with_wav ? "song 160 s, WAV written" : "song 160 s",
                      static_cast<double>(result.machine_ticks) / machine::PIT_HZ, wall);
    }
    std::filesystem::remove(wav);
    return 0;
}
