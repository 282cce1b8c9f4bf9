// The suite's one form for a failure on standard error, and the check that two names are one file.
#include "errors.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace console {

void report_error(int errnum) { report_error(std::strerror(errnum)); }

void report_error(const char* reason) {
    std::fflush(stdout);  // the dialogue so far comes first when both streams go to one place
    std::fprintf(stderr, "Error: %s\n", reason);
}

void report_file_error(const std::string& name, int errnum) {
    if (name.empty()) {
        report_error("no se ha dado nombre de fichero");
        return;
    }
    if (name.find('\0') != std::string::npos) {
        report_error("el nombre de fichero contiene un byte nulo");
        return;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "Error: %s: %s\n", name.c_str(), std::strerror(errnum));
}

bool check_output(int known_error) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int flush_error = errno;
    if (flushed && !std::ferror(stdout)) return true;
    // A failure inside a printing call leaves nothing but the stream's error flag behind.
    report_error(known_error != 0 ? known_error : flush_error != 0 ? flush_error : EIO);
    return false;
}

bool names_open_file(const char* name, int fd) {
    struct stat named{};
    struct stat open{};
    return stat(name, &named) == 0 && fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

}  // namespace console
