// The programs' command lines.
#include "options.h"

#include <cstdio>
#include <cstring>

#include "errors.h"

namespace console {
namespace {

// Flushes standard output first so that the dialogue so far comes before the refusal. Only the
// first line of usage_line (or of usage) is printed: for "Usage: x FILE\nMore" that is "Usage: x
// FILE". Returns usage_status so that callers can return it at once.
int refuse(const CommandLine& line, const char* what, const char* argument) {
    std::fflush(stdout);
    const std::string usage = line.usage_line != nullptr ? line.usage_line : line.usage;
    std::fprintf(stderr, "%s: %s '%s'\n%s\n", line.program, what, argument, usage.substr(0, usage.find_first_of('\n')).c_str());
    return usage_status;
}

// Finds an exact match on the name without dashes, the first spec that has it; null when none
// does.
const OptionSpec* find_option(const CommandLine& line, const std::string& name) {
    for (const OptionSpec& spec : line.options) {
        if (name == spec.name) return &spec;
    }
    return nullptr;
}

// Gives 0 when check_output finds all the text went out, else 1, check_output having already
// reported why.
int show(const char* text) {
    std::fputs(text, stdout);
    return check_output() ? 0 : 1;
}

}  // namespace

// Scans every pair and keeps the last match, so "--out a --out b" gives "b".
const std::string* Arguments::value(const char* name) const {
    const std::string* found = nullptr;
    for (const auto& [option, given] : options) {
        if (option == name) found = &given;
    }
    return found;
}

int parse_command_line(int argc, const char* const* argv, const CommandLine& line, Arguments& args) {
    bool options_ended = false;
    bool help = false, version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // After "--", and for "-" alone, an empty word or any word not starting with '-', the word
        // is an operand.
        if (options_ended || word == "-" || word.empty() || word[0] != '-') {
            if (!line.takes_operands) return refuse(line, "takes no arguments, given", argv[i]);
            args.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            options_ended = true;
        } else if (word == "-h" || word == "--help") {
            help = true;
        } else if (word == "--version") {
            version = true;
        } else if (word.starts_with("--")) {
            const std::size_t equals = word.find('=');
            // For "--out=x.bin", equals is 5 and the name is substr(2, 3), "out"; without '=' the
            // name is the rest of the word.
            const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionSpec* spec = find_option(line, name);
            if (spec == nullptr) return refuse(line, "unknown option", argv[i]);
            std::string value;
            if (!spec->takes_value) {
                if (equals != std::string::npos) return refuse(line, "this option takes no value:", argv[i]);
            } else if (equals != std::string::npos) {
                value = word.substr(equals + 1);
            } else if (i + 1 < argc) {
                // The next word is the value even if it starts with '-'; advancing i keeps it from
                // being read again as an operand.
                value = argv[++i];
            }
            // Covers "--out=", an empty next word, or no next word at all; argv[i] is then the
            // empty word taken, or the option itself.
            if (spec->takes_value && value.empty()) return refuse(line, "a value is missing after", argv[i]);
            args.options.emplace_back(name, value);
        } else {
            // The only single-dash options are "-h" and "-" itself.
            return refuse(line, "unknown option", argv[i]);
        }
    }
    // Help first, as the user asked for it whatever else the line holds.
    if (help) return show(line.usage);
    // Version is shown only when help was not asked for; the line ends through show so that the
    // output check covers all of it.
    if (version) {
        std::printf("%s %s", line.program, CINTA_VERSION);
        if (line.version_note != nullptr) std::printf(" %s", line.version_note);
        return show("\n");
    }
    return -1;
}

}  // namespace console
