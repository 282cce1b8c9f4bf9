// ZERPINA: converts a VGA video file, one colour index per byte, into RAWBGR pixels.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "conversion.h"
#include "errors.h"
#include "texts.h"

int main(int argc, char** argv) {
    using namespace zerpina;
    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "zerpina";
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf(usage_text, program);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("zerpina %s\n", ZERPINA_VERSION);
        return 0;
    }
    if (argc != 3) {
        std::printf(usage_text, program);
        return 1;
    }

    File input = open_input(argv[1]);
    if (!input.is_open()) {
        std::fputs(input_open_error, stdout);
        return 1;
    }
    File output = open_output(argv[2], input);
    if (!output.is_open()) {
        std::fputs(output_open_error, stdout);
        return 1;
    }

    const ConversionResult result = convert_file(input, output);
    input.close_file();  // nothing of the run depends on it
    if (result.end != ConversionEnd::done) {
        console::report_error(result.error);
        output.close_file();
        return 1;
    }
    if (result.beyond_palette > 0) {
        std::fprintf(stderr, beyond_palette_note, static_cast<unsigned long long>(result.beyond_palette));
    }
    if (output.close_file() != 0) {
        console::report_error(errno);
        return 1;
    }
    return 0;
}
