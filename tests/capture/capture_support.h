// Helpers for the capture chain's tests: rendered tapes, tramula and brimolt runs.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "child.h"
#include "testsupport.h"

namespace capture {

using Env = std::vector<std::pair<std::string, std::string>>;

// The oracle tools that make and render the tapes.
#define REQUIRE_TAPE_TOOLS() REQUIRE_TOOLS("zmakebas", "tape2wav", "sox")

// A BASIC program of two blocks and a second one after it: four blocks in all, as a TAP (zmakebas).
bool make_tap(const std::filesystem::path& dir, const std::filesystem::path& tap);
// Renders a TAP as audio with tape2wav, then passes it through sox with the effect given (may be empty).
bool render(const std::filesystem::path& tap, const std::filesystem::path& wav, const std::string& sox_effect);

// Captures a file source into an SMP with tramula; speed_reply "" keeps 1500 baud.
testsupport::RunResult capture_file(const std::filesystem::path& wav, const std::filesystem::path& smp,
                                    const std::string& speed_reply, const Env& extra_env = {});
// tramula started in `dir` with the card at A220 I5 D1, reading `input` (an audio file; "" for the
// audio server's default input), on pipes or at a terminal of its own.
testsupport::Child start_tramula(const std::filesystem::path& dir, const std::string& input, bool terminal);
// At the terminal: keeps the reading speed, names the SMP, and waits for the start key's question.
bool answer_up_to_start(testsupport::Child& c, const std::string& smp);

// Decodes an SMP into a fresh TAP with brimolt, accepting every block.
testsupport::RunResult decode(const std::filesystem::path& smp, const std::filesystem::path& tap);
// Number of blocks that brimolt listed, and of those that failed their check.
int blocks_listed(const std::string& brimolt_out);
int load_errors(const std::string& brimolt_out);

}  // namespace capture
