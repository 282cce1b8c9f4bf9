// Test helpers: run a program with piped input, read and write whole files, scratch directories.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

struct RunResult {
    int status = -1;       // exit status, or 128 + signal number
    std::string out;       // standard output
    std::string err;       // standard error
};

struct RunOptions {
    std::vector<std::string> args;                              // after argv[0]
    std::string input;                                          // piped to standard input
    std::vector<std::pair<std::string, std::string>> env;       // added to the environment
    std::filesystem::path cwd;                                  // empty: inherit
    std::string argv0;                                          // empty: the program path
};

// Runs an executable and waits for it; standard input is a pipe holding options.input.
RunResult run_program(const std::filesystem::path& program, const RunOptions& options = {});

// Path of one of the suite's programs in the build's bin directory.
std::filesystem::path program_path(const std::string& name);

// Runs a shell command line; returns its exit status.
int shell(const std::string& command);

// True when a command is on PATH.
bool have_tool(const std::string& name);

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);
void write_file(const std::filesystem::path& path, const std::string& text);

// A fresh directory under the system's temporary directory, removed with its contents.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
    std::filesystem::path path;
};

}  // namespace testsupport
