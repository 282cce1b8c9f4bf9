// A dialogue that standard output cannot take, and a port log that cannot be written: the run
// says so on standard error and ends with status 1, its files written all the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tape_fixtures.h"
#include "testsupport.h"

namespace {

using testsupport::Bytes;
using testsupport::ScratchDir;

const std::string no_space = "Error: No space left on device\n";

struct Outcome {
    int status;
    std::string err;
};

// Runs a program in `dir` with `answers` piped in, standard output sent to `out`.
Outcome run_into(const ScratchDir& dir, const std::string& program, const std::string& answers,
                 const std::string& out, const std::string& env = "", const std::string& args = "") {
    testsupport::write_file(dir / "answers", answers);
    const int status = testsupport::shell("cd '" + dir.path.string() + "' && " + env + " '" +
                                          testsupport::program_path(program).string() + "' " + args +
                                          " < answers > " + out + " 2> err");
    const Bytes err = testsupport::read_file(dir / "err");
    return {status, std::string(err.begin(), err.end())};
}

TEST(DialogueFaults, StandardOutputOnAFullDevice) {
    REQUIRE_OR_SKIP(std::filesystem::exists("/dev/full"), "/dev/full");
    REQUIRE_TOOLS("sox");
    ScratchDir dir;
    const Bytes block = testsupport::tape_block(255, {1, 2, 3});
    testsupport::Recording rec;
    rec.block(block);
    testsupport::write_file(dir / "in.smp", rec.samples);
    testsupport::write_file(dir / "in.tap", testsupport::tap_record(block));
    ASSERT_EQ(testsupport::shell("sox -n -r 44100 -c 1 -b 16 '" + (dir / "tone.wav").string() +
                                 "' synth 1 sine 800 2>/dev/null"),
              0);
    const std::string tramula_env = "BLASTER='A220 I5 D1' TRAMULA_INPUT=tone.wav";
    struct Case {
        const char* program;
        std::string answers;
        std::string env;
        std::filesystem::path output;  // the run's own file, written all the same
        Bytes expected;
    };
    const Case cases[] = {
        {"brimolt", "in.smp\nout.tap\n", "", dir / "out.tap", testsupport::tap_record(block)},
        {"quendar", "in.tap\nout.bin\n", "", dir / "out.bin", {1, 2, 3}},
        {"tramula", "n\nout.smp\n\n", tramula_env, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        Outcome o = run_into(dir, c.program, c.answers, "/dev/full", c.env);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, no_space);
        if (!c.output.empty()) {
            EXPECT_EQ(testsupport::read_file(c.output), c.expected);
        }
        o = run_into(dir, c.program, "", "/dev/full", "", "--help");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, no_space);
        // The same runs with a working standard output succeed.
        o = run_into(dir, c.program, "", "/dev/null", "", "--help");
        EXPECT_EQ(o.status, 0);
    }
    EXPECT_EQ(std::filesystem::file_size(dir / "out.smp"), 32000u);
}

TEST(DialogueFaults, PortLogThatCannotBeWritten) {
    REQUIRE_TOOLS("sox");
    ScratchDir dir;
    ASSERT_EQ(testsupport::shell("sox -n -r 44100 -c 1 -b 16 '" + (dir / "tone.wav").string() +
                                 "' synth 1 sine 800 2>/dev/null"),
              0);
    const std::pair<std::string, std::string> cases[] = {
        {"no/such/dir/ports.log", "Error: No such file or directory\n"},
        {"/dev/full", no_space},
    };
    for (const auto& [log, error] : cases) {
        SCOPED_TRACE(log);
        std::filesystem::remove(dir / "out.smp");
        const Outcome o = run_into(dir, "tramula", "n\nout.smp\n\n", "/dev/null",
                                   "BLASTER='A220 I5 D1' TRAMULA_INPUT=tone.wav TRAMULA_PORT_LOG=" + log);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, error);
        EXPECT_EQ(std::filesystem::file_size(dir / "out.smp"), 32000u);
    }
}

}  // namespace
