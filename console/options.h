// The programs' command lines, read the way Linux users expect: --help and -h, --version, their
// own long options as `--name VALUE` or `--name=VALUE`, `--` ending the options; anything else
// refused with a one-line usage.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace console {

// A long option of a program's own, named without its dashes.
struct OptionSpec {
    const char* name;
    bool takes_value;
};

struct CommandLine {
    const char* program;              // the name the messages give
    const char* usage;                // --help's text, on standard output
    const char* usage_line;           // the one line shown on standard error with a refusal; null: usage's first

    const char* version_note;         // after "<program> <version>", or null
    std::span<const OptionSpec> options;
    bool takes_operands;              // false: any operand is refused
};

// What the command line asked for, in the order given: each option with its value ("" for one
// that takes none), and the operands.
struct Arguments {
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> operands;
    // The value of the last `name` given, or null.
    const std::string* value(const char* name) const;
};

// The status a command line that is not to be run ends with: usage refused (2).
inline constexpr int usage_status = 2;

// Reads the command line into `args`. Returns -1 when the program is to run; otherwise the exit
// status it ends with at once: --help or --version shown (0, or 1 when standard output failed),
// or a refusal (usage_status) after "<program>: <what is wrong>" and the usage line on standard error.
int parse_command_line(int argc, const char* const* argv, const CommandLine& line, Arguments& args);

}  // namespace console
