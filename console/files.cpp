// The suite's one owner of an open file, and the opening of a file named in the dialogue.
#include "files.h"

#include <sys/stat.h>

#include <cerrno>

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

FilePtr ask_file(Console& con, const char* prompt, const char* mode, std::string& name) {
    std::printf("%s", prompt);
    name = read_word(con);
    return open_file(name, mode);
}

}  // namespace console
