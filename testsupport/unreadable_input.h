// A fixture for an input that opens but cannot be read, as a file on a disk with a bad sector:
// a process's own memory file opens for reading, but its first page is never mapped, so the
// first read fails with EIO, whichever program opens it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testsupport.h"

namespace testsupport {

class UnreadableInput : public testing::Test {
protected:
    void SetUp() override { REQUIRE_OR_SKIP(first_read_fails(), path << " opens and then fails its first read"); }

    // A link to it under `name` in the scratch directory, for programs whose format goes by the
    // name's extension.
    std::filesystem::path link(const std::string& name) {
        std::filesystem::create_symlink(path, dir / name);
        return dir / name;
    }
    // Runs one of the suite's programs in the scratch directory.
    RunResult run(const std::string& program, const std::string& input, std::vector<std::string> args = {},
                  std::vector<std::pair<std::string, std::string>> env = {}) {
        RunOptions options;
        options.cwd = dir.path;
        options.input = input;
        options.args = std::move(args);
        options.env = std::move(env);
        return run_program(program_path(program), options);
    }

    static inline const std::string path = "/proc/self/mem";
    // The failed read as a program reports it on standard error.
    static inline const std::string read_error = "Error: " + std::string(std::strerror(EIO)) + "\n";
    ScratchDir dir;

private:
    static bool first_read_fails() {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) return false;
        char byte = 0;
        const bool failed = read(fd, &byte, 1) < 0 && errno == EIO;
        close(fd);
        return failed;
    }
};

}  // namespace testsupport
