// ZERPINA: converts a VGA video file, one colour index per byte, into RAWBGR pixels.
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
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf(texts::version, ZERPINA_VERSION);
        return 0;
    }
    if (argc != 3) {
        std::printf(texts::usage, program);
        return 1;
    }

    console::FilePtr input = open_input(argv[1]);
    if (!input) {
        std::fputs(texts::input_open_error, stdout);
        return 1;
    }
    console::FilePtr output = open_output(argv[2], input);
    if (!output) {
        std::fputs(texts::output_open_error, stdout);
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
