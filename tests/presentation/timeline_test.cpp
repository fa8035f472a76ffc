// The whole Timeline on a fresh machine, retrace by retrace: what the DAC shows, when display memory
// changes, the music fade and the info file, against a model of the scenes built from their waits,
// fades and draws.
#include "presentation/timeline.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "machine/internal.h"
#include "machine/machine.h"
#include "player/player.h"

namespace {

namespace fs = std::filesystem;
using machine::u32;
using machine::u64;
using machine::u8;
using Palette = std::array<u8, 768>;

constexpr u8 SPACE_KEY = 0x39;
constexpr u8 ESC = 0x01;
constexpr int DONT_CARE = -1;

Palette palette_of(const u8* bytes) {
    Palette p;
    std::copy_n(bytes, p.size(), p.begin());
    return p;
}

Palette filled(u8 v) {
    Palette p;
    p.fill(v);
    return p;
}

u64 hash(const u8* p, std::size_t n) {
    u64 h = 14'695'981'039'346'656'037ull;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1'099'511'628'211ull;
    return h;
}

// What one retrace showed, and what had happened by then.
struct Scan {
    bool text;
    u32 start_address;
    Palette dac;
    u64 image;
    u8 master_volume;
    bool startup_printed;
    bool credits_printed;
    bool info_file_complete;
    bool seen = false;  // whether the foreground read its retrace bit set: a frame it counted
};

struct Recording {
    std::vector<Scan> scans;
    std::string console;
    std::vector<u8> answers;  // scan codes for the key prompts; Space once they run out
    std::size_t prompts = 0;
    std::vector<machine::BusAccess> bus;  // since the last retrace
    // The last graphics screen under the TitlePalette before the logo, and after it: the finished
    // title and the finished end words.
    std::vector<u8> lettering[2];
    bool past_title = false;
};

// The frames the program counts are the retraces during which it read Input Status 1 with the
// retrace bit set; a retrace nobody polled during is not one of its frames.
void note_status_reads(Recording& r) {
    for (const machine::BusAccess& a : r.bus)
        if (!a.write && a.port == 0x3DA && (a.value & 0x08) && !r.scans.empty()) r.scans.back().seen = true;
    r.bus.clear();
}

void on_frame(void* c, const machine::Frame& f) {
    auto* r = static_cast<Recording*>(c);
    note_status_reads(*r);
    std::error_code ec;
    const auto size = fs::file_size("mrvel1_1.nfo", ec);
    if (!f.text_mode) {
        const bool title_palette = std::equal(f.dac, f.dac + 768, assets::TitlePalette);
        if (!title_palette && !r->lettering[0].empty()) r->past_title = true;
        if (title_palette) r->lettering[r->past_title].assign(f.pixels, f.pixels + 320 * 400);
    }
    r->scans.push_back({f.text_mode, f.start_address, palette_of(f.dac),
                        hash(f.pixels, std::size_t{f.width} * f.height), player::state.master_volume,
                        r->console.find("INITIALIZING GUS SOUND SYSTEM.....") != std::string::npos,
                        r->console.find("Credits:") != std::string::npos, !ec && size == assets::INFO_TEXT_SIZE});
}

void on_key_wait(void* c) {
    auto* r = static_cast<Recording*>(c);
    const u8 scan = r->prompts < r->answers.size() ? r->answers[r->prompts] : SPACE_KEY;
    ++r->prompts;
    machine::push_key(scan, scan == ESC ? 0x1B : ' ');
}

void on_console(void* c, const char* text, std::size_t n) { static_cast<Recording*>(c)->console.append(text, n); }

// The graphics part of the run as its steps say it goes: one entry per retrace, what the DAC shows
// then and which state of display memory (DONT_CARE while the pages run).
struct Model {
    std::vector<Palette> dac;
    std::vector<int> image;
    Palette shown{}, working{}, target{};
    int version = 0;
    bool care = true;

    void retrace() {
        dac.push_back(shown);
        image.push_back(care ? version : DONT_CARE);
    }
    void wait(int n) {
        for (int i = 0; i < n; ++i) retrace();
    }
    void upload() { shown = working; }
    void draw() { ++version; }
    void draw_then_wait(int letters, int pause) {
        for (int i = 0; i < letters; ++i) {
            draw();
            wait(pause);
        }
    }
    void fade(int steps) {
        const Palette start = working;
        for (int s = 1; s <= steps; ++s) {
            for (std::size_t j = 0; j < working.size(); ++j)
                working[j] = static_cast<u8>(start[j] + (target[j] - start[j]) * s / steps);
            retrace();
            upload();
        }
    }
    void fade_to(const Palette& to, int steps) {
        target = to;
        fade(steps);
    }

    explicit Model(int page_frames) {
        const Palette title = palette_of(assets::TitlePalette);
        working = title;
        target = filled(63);
        upload();  // with the mode set; display memory cleared
        wait(84);
        draw_then_wait(6, 29);  // COMING
        draw_then_wait(4, 29);  // SOON
        draw_then_wait(2, 29);  // TH
        draw();                 // E
        wait(20);
        fade(4);  // to the white the FadeTarget holds from the start
        draw();   // the logo, under white
        fade_to(palette_of(assets::LogoPaletteHigh), 17);
        wait(660);
        fade_to(palette_of(assets::LogoPaletteLow), 60);
        wait(150);
        fade_to(filled(0), 16);
        draw();  // the page background, under black
        working = filled(0);
        fade_to(palette_of(assets::PagePalette), 32);
        care = false;
        wait(page_frames);
        care = true;
        draw();  // whatever page is left on screen
        fade_to(filled(0), 63);
        draw();  // cleared
        working = title;
        upload();
        wait(22);
        draw_then_wait(6, 22);  // ...THE
        draw_then_wait(2, 22);  // EN
        draw();                 // D
        wait(100);
        wait(100);
        fade_to(filled(63), 63);
        fade_to(filled(0), 16);
    }
};

// Title glyphs straight from the TitleFont, opaque and 40 rows tall, set from a linear pen position.
struct Lettering {
    std::vector<u8> screen = std::vector<u8>(128'000, 0);
    u32 pen;

    explicit Lettering(u32 start) : pen(start) {}
    u32 word(const char* letters) {
        const u32 start = pen;
        for (const char* c = letters; *c; ++c) {
            const u8* entry = assets::TitleFont + (static_cast<u8>(*c) - 32) * 6;
            const u32 x = entry[0] | entry[1] << 8, y = entry[2] | entry[3] << 8, width = entry[4] | entry[5] << 8;
            for (u32 r = 0; r < 40; ++r)
                for (u32 k = 0; k < width; ++k)
                    screen[pen + r * 320 + k] = assets::TitleFont[792 + (y + r) * 320 + x + k];
            pen += width;
        }
        return start % 320;
    }
};

class Timeline : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        dir_ = fs::temp_directory_path() /
               ("timeline_" + std::to_string(::getpid()) + "_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override {
        machine::bus_record(nullptr);
        machine::set_hooks({});
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    void run() {
        machine::reset();
        machine::Hooks hooks;
        hooks.context = &rec;
        hooks.frame = on_frame;
        hooks.key_wait = on_key_wait;
        hooks.console = on_console;
        machine::set_hooks(hooks);
        machine::bus_record(&rec.bus);
        presentation::restore_program_image();
        presentation::run_timeline();
        note_status_reads(rec);
        machine::bus_record(nullptr);
        machine::set_hooks({});
        for (const Scan& s : rec.scans)
            if (s.seen) seen.push_back(s);
    }

    // Checks the seen retraces against the model and the exit's 255 frames of music fade.
    void expect_run_as_modelled(int page_frames) {
        const Model model(page_frames);
        const auto first_graphics =
            std::find_if(seen.begin(), seen.end(), [](const Scan& s) { return !s.text; }) - seen.begin();
        const auto end_graphics =
            std::find_if(seen.begin() + first_graphics, seen.end(), [](const Scan& s) { return s.text; }) -
            seen.begin();
        ASSERT_TRUE(rec.scans.front().text);  // the start-up line's screen comes first
        ASSERT_TRUE(std::all_of(seen.begin() + end_graphics, seen.end(), [](const Scan& s) { return s.text; }));
        ASSERT_EQ(end_graphics - first_graphics, static_cast<long>(model.dac.size()));

        const std::vector<u8> blank(128'000, 0);
        EXPECT_EQ(seen[first_graphics].image, hash(blank.data(), blank.size()));
        EXPECT_TRUE(seen[first_graphics].startup_printed);
        for (std::size_t i = 0; i < model.dac.size(); ++i) {
            const Scan& s = seen[first_graphics + i];
            ASSERT_EQ(s.dac, model.dac[i]) << "graphics frame " << i;
            ASSERT_EQ(s.start_address, 0u) << "graphics frame " << i;
            if (i > 0 && model.image[i] != DONT_CARE && model.image[i - 1] != DONT_CARE) {
                ASSERT_EQ(s.image != seen[first_graphics + i - 1].image, model.image[i] != model.image[i - 1])
                    << "graphics frame " << i;
            }
        }

        // Full volume until the exit's fade, which waits before each store: 255, 255, 254, ..., 2 are
        // shown, and 1 is stored after the last wait.
        for (long i = 0; i < end_graphics; ++i) {
            ASSERT_EQ(seen[i].master_volume, 255) << "frame " << i;
            ASSERT_FALSE(seen[i].credits_printed) << "frame " << i;
            ASSERT_FALSE(seen[i].info_file_complete) << "frame " << i;
        }
        ASSERT_EQ(seen.size() - end_graphics, 255u);
        for (std::size_t k = 1; k <= 255; ++k) {
            const Scan& s = seen[end_graphics + k - 1];
            EXPECT_EQ(s.master_volume, k == 1 ? 255 : 257 - k) << "music fade frame " << k;
            EXPECT_TRUE(s.credits_printed);
            EXPECT_TRUE(s.info_file_complete);
        }
        EXPECT_EQ(player::state.master_volume, 1);

        // The cursor is hidden in both text screens: it would blink, and the screens never change.
        const auto still = [](auto from, auto to) {
            return std::all_of(from, to, [&](const Scan& s) { return s.image == from->image; });
        };
        const auto first_graphics_scan =
            std::find_if(rec.scans.begin(), rec.scans.end(), [](const Scan& s) { return !s.text; });
        EXPECT_GT(first_graphics_scan - rec.scans.begin(), 16);
        EXPECT_TRUE(still(rec.scans.begin(), first_graphics_scan));
        EXPECT_TRUE(still(seen.begin() + end_graphics, seen.end()));

        // The words stand where their pens put them: "COMING" from column 20 of row 180, "SOON" from
        // column 147, "THE" from 235 to 291; the end words from column 65 and "END" from 184.
        Lettering title(180 * 320 + 20);
        EXPECT_EQ(title.word("COMING"), 20u);
        title.pen += 15;
        EXPECT_EQ(title.word("SOON"), 147u);
        title.pen += 15;
        EXPECT_EQ(title.word("THE"), 235u);
        EXPECT_EQ(title.pen - 1, 180u * 320 + 291);  // its last column
        EXPECT_TRUE(rec.lettering[0] == title.screen);
        Lettering end(180 * 320 + 65);
        EXPECT_EQ(end.word("...THE"), 65u);
        end.pen += 20;
        EXPECT_EQ(end.word("END"), 184u);
        EXPECT_TRUE(rec.lettering[1] == end.screen);
        EXPECT_TRUE(machine::exited());
        EXPECT_EQ(machine::return_code(), 0);
    }

    Recording rec;
    std::vector<Scan> seen;
    fs::path previous_;
    fs::path dir_;
};

TEST_F(Timeline, EveryScenePacedAsItsStepsSayWithAllNineteenPages) {
    run();
    EXPECT_EQ(rec.prompts, 19u);
    expect_run_as_modelled(19 * 40 + 18 * (10 + 40) + 10);
}

TEST_F(Timeline, EscAtTheFirstPromptGoesStraightToTheEndScreen) {
    rec.answers = {ESC};
    run();
    EXPECT_EQ(rec.prompts, 1u);
    expect_run_as_modelled(40 + 10);
}

}  // namespace
