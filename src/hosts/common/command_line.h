// The command-line habits every program shares: an option's value after a space or an '='
// ("--wav out.wav", "--wav=out.wav"), "--" ending the options, and a bad command line told in
// one line with exit code 2.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace hosts {

struct OptionName {
    const char* name;            // "--wav"
    bool takes_value;
    const char* alias = nullptr; // a short form, "-q"
};

struct Argument {
    std::string option;  // the option's name as its OptionName has it; empty for an operand
    std::string value;   // the option's value, or the operand
};

// Reads the arguments (without the program's name) one at a time, in order, so that a program
// acts on each as it comes (--help before a later fault, say).
class ArgumentReader {
public:
    ArgumentReader(const std::vector<std::string>& args, std::initializer_list<OptionName> options);

    // The next argument into `argument`; false at the end, or at a fault that error() names:
    // an unknown option, a value missing, a value given to an option that takes none.
    bool next(Argument& argument);
    const std::string& error() const { return error_; }

private:
    const std::vector<std::string>& args_;
    std::vector<OptionName> options_;
    std::size_t at_ = 0;
    bool operands_only_ = false;  // after "--"
    std::string error_;
};

// The exit code of a bad command line.
inline constexpr int EXIT_USAGE = 2;

// Prints "PROGRAM: ERROR (try --help)" on standard error; returns EXIT_USAGE.
int usage_error(const char* program, const std::string& error);

}  // namespace hosts
