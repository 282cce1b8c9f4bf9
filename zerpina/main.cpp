// ZERPINA: converts a VGA video file, one colour index per byte, into RAWBGR pixels.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "conversion.h"
#include "errors.h"
#include "files.h"
#include "texts.h"

int main(int argc, char** argv) {
    using namespace zerpina;
    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "zerpina";
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf(texts::usage, program);
        return console::check_output() ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf(texts::version, ZERPINA_VERSION);
        return console::check_output() ? 0 : 1;
    }
    if (argc != 3) {
        std::printf(texts::usage, program);
        return 1;
    }

    console::ignore_file_size_signal();
    console::FilePtr input = open_input(argv[1]);
    if (!input) {
        const int error = errno;
        std::fputs(texts::input_open_error, stdout);
        console::report_file_error(argv[1], error);
        return 1;
    }
    console::FilePtr output = open_output(argv[2], input);
    if (!output) {
        const int error = errno;
        std::fputs(texts::output_open_error, stdout);
        if (error == 0) {
            console::report_error(texts::output_is_input);
        } else {
            console::report_file_error(argv[2], error);
        }
        return 1;
    }

    const ConversionResult result = convert_file(input.get(), output.get());
    input.reset();  // nothing of the run depends on it
    if (result.end != ConversionEnd::done) {
        console::report_error(result.error);
        return 1;
    }
    if (result.beyond_palette > 0) {
        std::fprintf(stderr, texts::beyond_palette, static_cast<unsigned long long>(result.beyond_palette));
    }
    if (const int error = console::close_file(output); error != 0) {
        console::report_error(error);
        return 1;
    }
    return 0;
}
