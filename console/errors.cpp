// The suite's one form for a failure on standard error, and the check that two names are one file.
#include "errors.h"

#include <sys/stat.h>

#include <cstring>

namespace console {

void report_error(int errnum) { report_error(std::strerror(errnum)); }

void report_error(const char* reason) {
    std::fflush(stdout);  // the dialogue so far comes first when both streams go to one place
    std::fprintf(stderr, "Error: %s\n", reason);
}

bool names_open_file(const char* name, int fd) {
    struct stat named{};
    struct stat open{};
    return stat(name, &named) == 0 && fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

}  // namespace console
