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
    FilePtr file(name.empty() ? nullptr : std::fopen(name.c_str(), mode));
    struct stat info{};
    if (file && fstat(fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) file.reset();
    return file;
}

FilePtr ask_file(Console& con, const char* prompt, const char* mode) {
    std::printf("%s", prompt);
    return open_file(read_word(con), mode);
}

}  // namespace console
