// One private scratch directory per fuzzing session, on a memory file system when there is
// one, removed when the session ends.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

inline std::string& scratch_path() {
    static std::string path;
    return path;
}

inline void remove_scratch_directory() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_path(), ignored);
}

// Made on the first call with the given name prefix; later calls return the same path.
inline const std::string& scratch_directory(const char* prefix) {
    std::string& path = scratch_path();
    if (path.empty()) {
        std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/" : "/tmp/";
        pattern += prefix;
        pattern += "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
        std::atexit(remove_scratch_directory);
    }
    return path;
}

}  // namespace fuzz
