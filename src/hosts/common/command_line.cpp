/*
 * Walks the arguments once, front to back, sorting them into options with values and plain
 * operands. The first fault is kept as text and ends the walk for good, so a caller loops until
 * false, then reads the error to tell a fault from the end.
 */
#include "hosts/common/command_line.h"

#include <cstdio>

namespace hosts {

// The argument vector is held by reference and must outlive the reader; the option rows are
// copied.
ArgumentReader::ArgumentReader(const std::vector<std::string>& args, std::initializer_list<OptionName> options)
    : args_(args), options_(options) {}

bool ArgumentReader::next(Argument& argument) {
    if (at_ >= args_.size() || !error_.empty()) return false;
    const std::string& arg = args_[at_++];
    if (!operands_only_ && arg == "--") {
        operands_only_ = true;
        return next(argument);
    }
    // A lone "-" is an operand, as the tools of the command line take it.
    if (operands_only_ || arg.size() < 2 || arg[0] != '-') {
        argument = {"", arg};
        return true;
    }
    // Only a double-dash name is split at '=': "-q=1" is looked up whole.
    const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, equals);
    for (const OptionName& o : options_) {
        if (name != o.name && !(o.alias && name == o.alias)) continue;
        argument.option = o.name;
        if (!o.takes_value) {
            if (equals != std::string::npos) {
                error_ = name + " takes no value";
                return false;
            }
            argument.value.clear();
        } else if (equals != std::string::npos) {
            argument.value = arg.substr(equals + 1);
        } else if (at_ < args_.size()) {
            // Taken whatever it looks like: "--wav --help" makes "--help" the value.
            argument.value = args_[at_++];
        } else {
            error_ = name + " needs a value";
            return false;
        }
        return true;
    }
    error_ = "unknown option '" + name + "'";
    return false;
}

int usage_error(const char* program, const std::string& error) {
    std::fprintf(stderr, "%s: %s (try --help)\n", program, error.c_str());
    return EXIT_USAGE;
}

}  // namespace hosts
