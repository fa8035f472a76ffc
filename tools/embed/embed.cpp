// embed INPUT OUTPUT NAME: writes OUTPUT, a C++ source defining assets::embedded::NAME with the
// bytes of INPUT. The definition includes the declaring header, so a file of the wrong size does
// not compile.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: embed INPUT OUTPUT NAME\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "embed: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text = "// Generated from " + std::string(argv[1]) + "; do not edit.\n";
    text += "#include \"assets/embedded.h\"\n\nalignas(4) const unsigned char assets::embedded::";
    text += argv[3];
    text += "[] = {\n";
    char number[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(number, sizeof number, "%u,", bytes[i]);
        text += number;
        if (i % 24 == 23) text += '\n';
    }
    text += "\n};\n";
    std::ofstream out(argv[2], std::ios::binary);
    out << text;
    if (!out) {
        std::fprintf(stderr, "embed: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
