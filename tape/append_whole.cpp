// Appending a record to a TAP or BIN file whole or not at all.
#include "append_whole.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tape {

int append_whole(std::FILE* file, std::initializer_list<std::span<const std::uint8_t>> pieces) {
    struct stat before{};
    const bool size_known = fstat(fileno(file), &before) == 0 && S_ISREG(before.st_mode);
    errno = 0;
    for (const auto& piece : pieces) std::fwrite(piece.data(), 1, piece.size(), file);
    if (!std::ferror(file)) return 0;
    const int error = errno;
    if (size_known) static_cast<void>(ftruncate(fileno(file), before.st_size));
    std::clearerr(file);
    return error;
}

}  // namespace tape
