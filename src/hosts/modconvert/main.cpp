// modconvert: a house-format module to a classic tracker module, or a classic module to the house
// format, with every place the conversion loses something printed.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/classic_module/classic_module.h"
#include "hosts/classic_module/module_file.h"
#include "hosts/common/command_line.h"
#include "hosts/common/output_file.h"
#include "hosts/common/standard_streams.h"
#include "hosts/common/version.h"

namespace {

// Runs one conversion in a straight line: check the arguments, load IN, build the whole result in
// memory, write OUT, then report. What module_file::load found in IN picks the branch: a classic
// module comes back from the loader already as a house image, while a house module still has to
// pass through to_classic. Both branches leave their bytes in one result and their losses in one
// list of notes, so writing and printing are shared. A failure returns before the report, and
// until write_file is called no step here touches OUT.
const char* const USAGE =
    "usage: modconvert [--title TEXT] [--verbose] IN OUT\n"
    "\n"
    "Converts a house-format module (the intro's own) into a classic tracker module\n"
    "with 31 samples (\"M.K.\" for four channels, \"6CHN\", \"12CH\", ... otherwise), or\n"
    "a classic module (M.K., M!K!, FLT4, FLT8, xCHN, xxCH, or 15 samples) into the\n"
    "house format. The direction follows from what IN holds. What the conversion\n"
    "loses or changes is printed one line per kind, with how many places and the\n"
    "first, by pattern, row and channel (counted from 0), or by sample.\n"
    "\n"
    "  --title TEXT  the classic module's title, at most 20 bytes (default: IN's\n"
    "                name, its first 20 bytes, saying what was cut)\n"
    "  --verbose     every place on a line of its own\n"
    "  --help        this text\n"
    "  --version     the program's version\n"
    "\n"
    "An option's value may follow an '=' (--title=TEXT); after -- every argument is\n"
    "a file name. OUT naming IN (the same file by any name or link) is refused\n"
    "before anything is written; any other file there is replaced.\n"
    "\n"
    "Exit codes: 0 converted, 1 a file that cannot be read or written, 2 a bad\n"
    "command line (one line says what is wrong) or IN refused (the message says\n"
    "why).\n";

}  // namespace

int main(int argc, char** argv) {
    hosts::start_program("modconvert");
    std::vector<std::string> files;
    std::string title;
    bool title_given = false, verbose = false;
    const std::vector<std::string> args(argv + 1, argv + argc);
    hosts::ArgumentReader reader(args, {{"--help", false, "-h"}, {"--version", false}, {"--title", true}, {"--verbose", false}});
    // --help and --version return from inside the loop without looking at reader.error(), so the
    // text is printed even if the file names are absent. With --title given twice the last one
    // wins.
    for (hosts::Argument a; reader.next(a);) {
        if (a.option == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (a.option == "--version") {
            std::printf("modconvert %s\n", hosts::VERSION);
            return 0;
        }
        if (a.option == "--title") {
            title = a.value;
            title_given = true;
        } else if (a.option == "--verbose") {
            verbose = true;
        } else {
            files.push_back(a.value);
        }
    }
    // An error of the reader also ends the loop above, so it has to be asked for before the files
    // are counted; otherwise a bad option could be reported as a missing file.
    if (!reader.error().empty()) return hosts::usage_error("modconvert", reader.error());
    if (files.size() != 2) return hosts::usage_error("modconvert", "give one input and one output file");
    const std::string& in = files[0];
    const std::string& out = files[1];
    if (in.empty() || out.empty()) return hosts::usage_error("modconvert", "an empty file name");
    if (hosts::same_file(in, out))
        return hosts::usage_error("modconvert", "OUT " + out + " is the input file " + in + ": no output writes over an input");
    // A title asked for is refused when too long, never cut; only one taken from the file name is
    // shortened below. The limit counts bytes, not characters.
    if (title_given && title.size() > 20)
        return hosts::usage_error("modconvert", "--title is " + std::to_string(title.size()) +
                                                    " bytes long; the classic format holds 20");
    std::string title_cut;
    // title_given decides, not title.empty(), so a title given as empty is not replaced by the
    // file name. The stem drops the directory and the last extension: songs/intro.v2.bin gives
    // "intro.v2".
    if (!title_given) title = std::filesystem::path(in).stem().string();
    if (title.size() > 20) {
        // The tail must be copied before the resize drops it. A stem of 26 bytes leaves 20 in
        // title and 6 in title_cut.
        title_cut = title.substr(20);
        title.resize(20);
    }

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
        // The loader has already made the house image, so only the names remain to be accounted
        // for; their notes go ahead of the loader's own.
        const std::vector<classic_module::Note> names = classic_module::names_lost(loaded.names);
        notes.insert(notes.begin(), names.begin(), names.end());
    } else {
        classic_module::Conversion c = classic_module::to_classic(loaded.image.data(), loaded.image.size(), title);
        // A refusal returns before write_file, so a file already at OUT stays as it was.
        if (!c.ok()) {
            std::fprintf(stderr, "modconvert: %s: refused: %s\n", in.c_str(), c.refusal.c_str());
            return 2;
        }
        result = std::move(c.module);
        notes = std::move(c.notes);
        // The cut is noted only here because the direction is unknown until IN is loaded, and the
        // house branch above does not use the title.
        if (!title_cut.empty())
            notes.insert(notes.begin(), {-1, -1, -1, "title cut to its first 20 bytes: \"" + title_cut + "\" went"});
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
    // Counts notes, not printed lines: three notes that share one group line still make "3
    // places". Losses do not change the exit code, which stays 0.
    if (notes.empty())
        std::printf("nothing lost\n");
    else
        std::printf("%zu place%s changed or lost\n", notes.size(), notes.size() == 1 ? "" : "s");
    return 0;
}
