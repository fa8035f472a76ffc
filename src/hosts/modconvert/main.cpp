// modconvert: a house-format module to a classic tracker module, or a classic module to the house
// format, with every place the conversion loses something printed.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/classic_module/classic_module.h"
#include "hosts/classic_module/module_file.h"
#include "hosts/common/output_file.h"
#include "hosts/common/standard_streams.h"
#include "hosts/common/version.h"

namespace {

const char* const USAGE =
    "usage: modconvert [--title TEXT] [--verbose] IN OUT\n"
    "\n"
    "Converts a house-format module (the intro's own) into a classic tracker module with 31\n"
    "samples (\"M.K.\" for four channels, \"6CHN\", \"12CH\", ... otherwise), or a classic module\n"
    "(M.K., M!K!, FLT4, xCHN, xxCH, or 15 samples) into the house format. The direction follows\n"
    "from what IN holds. What the conversion loses or changes is printed one line per kind, with\n"
    "how many places and the first, by pattern, row and channel (counted from 0), or by sample.\n"
    "\n"
    "  --title TEXT  the classic module's title, at most 20 characters (default: IN's name)\n"
    "  --verbose     every place on a line of its own\n"
    "  --help        this text\n"
    "  --version     the program's version\n"
    "\n"
    "Exit codes: 0 converted, 1 bad command line or a file that cannot be read or written,\n"
    "2 IN is refused (the message says why).\n";

}  // namespace

int main(int argc, char** argv) {
    hosts::start_program("modconvert");
    std::vector<std::string> files;
    std::string title;
    bool title_given = false, verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("modconvert %s\n", hosts::VERSION);
            return 0;
        }
        if (arg == "--title") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "modconvert: --title needs a value\n%s", USAGE);
                return 1;
            }
            title = argv[++i];
            title_given = true;
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "modconvert: unknown option %s\n%s", arg.c_str(), USAGE);
            return 1;
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "modconvert: give one input and one output file\n%s", USAGE);
        return 1;
    }
    const std::string& in = files[0];
    const std::string& out = files[1];
    if (in.empty() || out.empty()) {
        std::fprintf(stderr, "modconvert: an empty file name\n%s", USAGE);
        return 1;
    }
    if (!title_given) title = std::filesystem::path(in).stem().string();
    if (title.size() > 20) title.resize(20);

    module_file::Loaded loaded = module_file::load(in);
    if (loaded.exit_code != module_file::LOADED) {
        std::fprintf(stderr, "modconvert: %s\n", loaded.error.c_str());
        return loaded.exit_code;
    }
    std::vector<std::uint8_t> result;
    std::vector<classic_module::Note> notes = std::move(loaded.notes);
    const char* made = "house module";
    if (loaded.classic) {
        result = std::move(loaded.image);
    } else {
        classic_module::Conversion c = classic_module::to_classic(loaded.image.data(), loaded.image.size(), title);
        if (!c.ok()) {
            std::fprintf(stderr, "modconvert: %s: refused: %s\n", in.c_str(), c.refusal.c_str());
            return 2;
        }
        result = std::move(c.module);
        notes = std::move(c.notes);
        made = "classic module";
    }
    // A file it made and could not write whole is taken away again.
    const std::string error =
        hosts::write_file(out, std::string_view(reinterpret_cast<const char*>(result.data()), result.size()));
    if (!error.empty()) {
        std::fprintf(stderr, "modconvert: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s (%s) -> %s (%s, %zu bytes)\n", in.c_str(), loaded.format.c_str(), out.c_str(), made, result.size());
    if (verbose)
        for (const classic_module::Note& n : notes) std::printf("  %s\n", classic_module::describe(n).c_str());
    else
        for (const classic_module::NoteGroup& g : classic_module::group_notes(notes))
            std::printf("  %s\n", classic_module::describe(g).c_str());
    if (notes.empty())
        std::printf("nothing lost\n");
    else
        std::printf("%zu place%s changed or lost\n", notes.size(), notes.size() == 1 ? "" : "s");
    return 0;
}
