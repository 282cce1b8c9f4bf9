// Helpers for the capture chain's tests: rendered tapes, tramula and brimolt runs, a child with a live stdin.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testsupport.h"

namespace capture {

using Env = std::vector<std::pair<std::string, std::string>>;

// A BASIC program of two blocks and a second one after it: four blocks in all, as a TAP (zmakebas).
// Returns false when the oracle tools are missing.
bool make_tap(const std::filesystem::path& dir, const std::filesystem::path& tap);
// Renders a TAP as audio with tape2wav, then passes it through sox with the effect given (may be empty).
bool render(const std::filesystem::path& tap, const std::filesystem::path& wav, const std::string& sox_effect);

// Captures a file source into an SMP with tramula; speed_reply "" keeps 1500 baud.
testsupport::RunResult capture_file(const std::filesystem::path& wav, const std::filesystem::path& smp,
                                    const std::string& speed_reply, const Env& extra_env = {});
// Decodes an SMP into a fresh TAP with brimolt, accepting every block.
testsupport::RunResult decode(const std::filesystem::path& smp, const std::filesystem::path& tap);
// Number of blocks that brimolt listed, and of those that failed their check.
int blocks_listed(const std::string& brimolt_out);
int load_errors(const std::string& brimolt_out);

// A program running with its standard input kept open, for tests that act while it runs.
struct Child {
    pid_t pid = -1;
    int in_fd = -1, out_fd = -1, err_fd = -1;
    std::string out, err;
};
Child spawn(const std::filesystem::path& program, const Env& env, const std::filesystem::path& cwd,
            const std::vector<std::string>& args = {});
void send(Child& c, const std::string& text);
void close_input(Child& c);
// Reads standard output until it holds the text; false on time-out or exit.
bool wait_for_output(Child& c, const std::string& text, std::chrono::seconds timeout);
// Waits for the end (killing the child after the time-out); the raw wait status.
int wait_exit(Child& c, std::chrono::seconds timeout);

}  // namespace capture
