// ZERPINA: converts a VGA video file, one colour index per byte, into RAWBGR pixels.
#include <cerrno>
#include <cstdio>
#include <string>

#include "conversion.h"
#include "errors.h"
#include "files.h"
#include "options.h"
#include "texts.h"

int main(int argc, char** argv) {
    using namespace zerpina;
    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "zerpina";
    // The first snprintf only measures the text; the string is sized without the terminator, and
    // the second call gets size + 1 so the terminating zero lands just past the end.
    std::string usage(static_cast<std::size_t>(std::snprintf(nullptr, 0, texts::usage, program)), '\0');
    std::snprintf(usage.data(), usage.size() + 1, texts::usage, program);
    // A refusal's one line is the syntax line, the usage's second.
    const std::string syntax = usage.substr(usage.find('\n') + 1);
    const console::CommandLine command_line = {"zerpina", usage.c_str(), syntax.c_str(), nullptr, {}, true};
    console::Arguments args;
    // A status of 0 or more means parsing already settled the run (help, version or a refusal) and
    // is its exit code; only a negative one goes on.
    if (const int status = console::parse_command_line(argc, argv, command_line, args); status >= 0) return status;
    if (args.operands.size() != 2) {
        std::fputs(usage.c_str(), stdout);
        return 1;
    }
    const char* input_name = args.operands[0].c_str();
    const char* output_name = args.operands[1].c_str();

    console::ignore_file_size_signal();
    console::FilePtr input = open_input(input_name);
    if (!input) {
        // Saved before fputs, which could change errno.
        const int error = errno;
        std::fputs(texts::input_open_error, stdout);
        console::report_file_error(input_name, error);
        return 1;
    }
    console::FilePtr output = open_output(output_name, input);
    if (!output) {
        const int error = errno;
        std::fputs(texts::output_open_error, stdout);
        // open_output leaves errno at 0 only when the output names the input itself.
        if (error == 0) {
            console::report_error(texts::output_is_input);
        } else {
            console::report_file_error(output_name, error);
        }
        return 1;
    }

    const ConversionResult result = convert_file(input.get(), output.get());
    input.reset();  // nothing of the run depends on it
    if (result.end != ConversionEnd::done) {
        console::report_error(result.error);
        return 1;
    }
    // Bytes beyond the palette only draw a warning; the run still ends with 0.
    if (result.beyond_palette > 0) {
        std::fprintf(stderr, texts::beyond_palette, static_cast<unsigned long long>(result.beyond_palette));
    }
    // A failed close fails the run even after the whole conversion succeeded.
    if (const int error = console::close_file(output); error != 0) {
        console::report_error(error);
        return 1;
    }
    return 0;
}
