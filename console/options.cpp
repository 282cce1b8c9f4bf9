// --help and --version for the interactive programs.
#include "options.h"

#include <cstdio>
#include <cstring>

namespace console {

bool handle_standard_options(int argc, const char* const* argv, const char* name, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("%s", usage);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", name, CINTA_VERSION);
            return true;
        }
    }
    return false;
}

}  // namespace console
