// The suite's one owner of an open file, and the opening of a file named in the dialogue.
#include "files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace console {

int close_file(FilePtr& file) {
    if (!file) return 0;
    errno = 0;
    if (std::fclose(file.release()) == 0) return 0;
    return errno != 0 ? errno : EIO;
}

FilePtr open_file(const std::string& name, const char* mode) {
    if (name.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    // The system would open the name only up to its NUL, which is not the name that was given.
    if (name.find('\0') != std::string::npos) {
        errno = EINVAL;
        return nullptr;
    }
    FilePtr file(std::fopen(name.c_str(), mode));
    struct stat info{};
    if (file && fstat(fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) {
        file.reset();
        errno = EISDIR;
    }
    return file;
}

int create_temporary(int dir_fd, const std::string& dir, const char* prefix, std::string& name) {
    for (int tries = 0; tries < 100; ++tries) {
        std::uint64_t value = 0;
        if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value))
            value = (static_cast<std::uint64_t>(getpid()) << 32) ^ static_cast<std::uint64_t>(tries) ^
                    static_cast<std::uint64_t>(clock());
        char digits[24];
        std::snprintf(digits, sizeof digits, "%016llx.tmp", static_cast<unsigned long long>(value));
        name = dir + prefix + digits;
        const int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

FilePtr ask_file(Console& con, const char* prompt, const char* mode, std::string& name) {
    std::printf("%s", prompt);
    name = read_word(con);
    return open_file(name, mode);
}

}  // namespace console
