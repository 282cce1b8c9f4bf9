// Test helpers: run a program with piped input, read and write whole files, scratch directories,
// and what a test needs from its machine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "child.h"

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

// Runs an executable to its end; standard input is a pipe holding options.input.
RunResult run_program(const std::filesystem::path& program, const RunOptions& options = {});

// Path of one of the suite's programs in the build's bin directory.
std::filesystem::path program_path(const std::string& name);

// Runs a shell command line; returns its exit status.
int shell(const std::string& command);

// True when a command is on PATH.
bool have_tool(const std::string& name);
// The commands of the list that are not on PATH, each followed by a space; empty when all are.
std::string missing_tools(std::initializer_list<const char*> names);

// True when the default PulseAudio server answers.
bool audio_server_up();

// True in a CI run (the environment variable CI set, and not to "false"), which installs and
// starts everything the tests use.
bool in_ci();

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

// For what the machine must provide (a tool, the audio server, the real recordings, a mount):
// without it the test is skipped on a developer's machine but fails in CI, where its absence is a
// fault of the set-up. `reason` is streamed into the message. For a test function or SetUp.
#define REQUIRE_OR_SKIP(condition, reason)                                   \
    do {                                                                     \
        if (!(condition)) {                                                  \
            if (::testsupport::in_ci()) {                                    \
                GTEST_FAIL() << "CI must provide this: " << reason;          \
            } else {                                                         \
                GTEST_SKIP() << reason;                                      \
            }                                                                \
        }                                                                    \
    } while (false)

// The audio server that the live capture records from, under REQUIRE_OR_SKIP.
#define REQUIRE_AUDIO_SERVER() \
    REQUIRE_OR_SKIP(::testsupport::audio_server_up(), "a PulseAudio server (.ci/start-audio starts one)")

// The oracle tools a test runs, under REQUIRE_OR_SKIP.
#define REQUIRE_TOOLS(...)                                                           \
    do {                                                                             \
        const std::string missing_tools_ = ::testsupport::missing_tools({__VA_ARGS__}); \
        REQUIRE_OR_SKIP(missing_tools_.empty(), "not installed: " << missing_tools_);   \
    } while (false)
