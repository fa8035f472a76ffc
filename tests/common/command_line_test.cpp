// The command-line habits the programs share: values after a space or an '=', "--", and the
// faults named; and the test for an output that is an input file.
#include "hosts/common/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "hosts/common/output_file.h"

namespace {

// Each argument as "option=value" or "value" for an operand, then "!fault" when reading stopped.
std::string read_all(const std::vector<std::string>& args) {
    hosts::ArgumentReader reader(args, {{"--wav", true}, {"--quiet", false, "-q"}, {"--title", true}});
    std::string seen;
    for (hosts::Argument a; reader.next(a);) seen += (a.option.empty() ? "" : a.option + "=") + a.value + " ";
    if (!reader.error().empty()) seen += "!" + reader.error();
    return seen;
}

TEST(ArgumentReader, ValuesOperandsAndFaults) {
    const struct {
        std::vector<std::string> args;
        const char* seen;
    } cases[] = {
        {{"--wav", "out.wav", "song.mod"}, "--wav=out.wav song.mod "},
        {{"--wav=out.wav", "-q", "--quiet"}, "--wav=out.wav --quiet= --quiet= "},
        {{"--title=a=b", "--title="}, "--title=a=b --title= "},           // the first '=' ends the name
        {{"--wav", "--quiet"}, "--wav=--quiet "},                          // a value may look like an option
        {{"--", "--quiet", "-q", "--"}, "--quiet -q -- "},                 // after "--", only operands
        {{"-", "a"}, "- a "},                                              // "-" is an operand (standard input)
        {{"a", "--bogus", "b"}, "a !unknown option '--bogus'"},            // reading stops at the fault
        {{"-x"}, "!unknown option '-x'"},
        {{"--bogus=1"}, "!unknown option '--bogus'"},
        {{"--quiet=yes"}, "!--quiet takes no value"},
        {{"song.mod", "--wav"}, "song.mod !--wav needs a value"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_all(c.args), c.seen) << c.args.front();
}

TEST(SameFile, ThroughAnyLinkButNotByName) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("same_file_" + std::to_string(getpid()));
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "a.mod") << "a";
    std::ofstream(dir / "b.mod") << "a";
    fs::create_symlink(dir / "a.mod", dir / "link.mod");
    fs::create_hard_link(dir / "a.mod", dir / "sub" / "hard.mod");
    const std::string a = (dir / "a.mod").string();
    EXPECT_TRUE(hosts::same_file(a, a));
    EXPECT_TRUE(hosts::same_file(a, (dir / "link.mod").string()));
    EXPECT_TRUE(hosts::same_file(a, (dir / "sub" / ".." / "sub" / "hard.mod").string()));
    EXPECT_FALSE(hosts::same_file(a, (dir / "b.mod").string())) << "the same content is another file";
    EXPECT_FALSE(hosts::same_file(a, (dir / "new.wav").string())) << "a file not there yet is no input";
    fs::remove_all(dir);
}

}  // namespace
