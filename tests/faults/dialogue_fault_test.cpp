// A dialogue that standard output cannot take, a port log that cannot be written, files that cannot
// be opened, an output at the file size limit: the run says so on standard error and ends with
// status 1, its files written all the same.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tape_fixtures.h"
#include "testsupport.h"

namespace {

using testsupport::Bytes;
using testsupport::ScratchDir;

const std::string no_space = "Error: No space left on device\n";
const std::string bad_descriptor = "Error: Bad file descriptor\n";

struct Outcome {
    int status;
    std::string err;
};

// Runs a program in `dir` with `answers` piped in, standard output sent to `out` ("&-" closes it).
Outcome run_into(const ScratchDir& dir, const std::string& program, const std::string& answers,
                 const std::string& out, const std::string& env = "", const std::string& args = "") {
    testsupport::write_file(dir / "answers", answers);
    const int status = testsupport::shell("cd '" + dir.path.string() + "' && " + env + " '" +
                                          testsupport::program_path(program).string() + "' " + args +
                                          " < answers >" + out + " 2> err");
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
    // A 48K SP snapshot: its header's length and start, then the memory image.
    Bytes sp(38, 0);
    sp[0] = 'S';
    sp[1] = 'P';
    sp[3] = 0xC0;
    sp[5] = 0x40;
    sp.resize(38 + 49152, 0x5A);
    testsupport::write_file(dir / "juego.sp", sp);
    struct Case {
        const char* program;
        std::string answers;
        std::string env;
        std::filesystem::path output;  // the run's own file, written all the same
        Bytes expected;
        std::string summary;  // the tape programs' count of blocks, before the failure is told
    };
    const std::string one_block = testsupport::tape_summary(1, 0);
    const Case cases[] = {
        {"brimolt", "in.smp\nout.tap\n", "", dir / "out.tap", testsupport::tap_record(block), one_block},
        {"quendar", "in.tap\nout.bin\n", "", dir / "out.bin", {1, 2, 3}, one_block},
        {"tramula", "n\nout.smp\n\n", tramula_env, {}, {}, ""},
        {"mirtola", "juego.sp\nout.z80\n", "", {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        Outcome o = run_into(dir, c.program, c.answers, "/dev/full", c.env);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, c.summary + no_space);
        if (!c.output.empty()) {
            EXPECT_EQ(testsupport::read_file(c.output), c.expected);
        }
        // A closed standard output fails the same way.
        o = run_into(dir, c.program, c.answers, "&-", c.env);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err.substr(o.err.size() - bad_descriptor.size()), bad_descriptor) << o.err;
    }
    EXPECT_EQ(std::filesystem::file_size(dir / "out.smp"), 32000u);
    EXPECT_GT(std::filesystem::file_size(dir / "out.z80"), 30u);
}

TEST(DialogueFaults, HelpAndVersionThatCannotBeShown) {
    REQUIRE_OR_SKIP(std::filesystem::exists("/dev/full"), "/dev/full");
    ScratchDir dir;
    for (const char* program : {"tramula", "brimolt", "quendar", "mirtola", "zerpina"}) {
        for (const char* option : {"--help", "--version"}) {
            SCOPED_TRACE(std::string(program) + " " + option);
            Outcome o = run_into(dir, program, "", "/dev/full", "", option);
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, no_space);
            o = run_into(dir, program, "", "&-", "", option);
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, bad_descriptor);
            // The same runs with a working standard output succeed.
            o = run_into(dir, program, "", "/dev/null", "", option);
            EXPECT_EQ(o.status, 0);
        }
    }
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

// A file that cannot be had is named on standard error with the system's reason, after the
// dialogue's own line, which stays as it was.
TEST(DialogueFaults, FilesThatCannotBeOpenedAreNamedWithTheReason) {
    ScratchDir dir;
    testsupport::write_file(dir / "in.smp", Bytes(100, 0));
    testsupport::write_file(dir / "in.tap", testsupport::tap_record(testsupport::tape_block(255, {1})));
    std::filesystem::create_directory(dir / "carpeta");
    const std::string open_error = "\nError al abrir fichero\a\n";
    struct Case {
        const char* program;
        std::string answers;
        std::string err;
    };
    const Case cases[] = {
        {"brimolt", "nada.smp\nout.tap\n", "Error: nada.smp: No such file or directory\n"},
        {"brimolt", "carpeta\nout.tap\n", "Error: carpeta: Is a directory\n"},
        {"brimolt", "in.smp\nno/hay/out.tap\n", "Error: no/hay/out.tap: No such file or directory\n"},
        {"brimolt", "in.smp\ncarpeta\n", "Error: carpeta: Is a directory\n"},
        {"brimolt", "in.smp\n", "Error: no se ha dado nombre de fichero\n"},
        {"quendar", "nada.tap\nout.bin\n", "Error: nada.tap: No such file or directory\n"},
        {"quendar", "in.tap\ncarpeta\n", "Error: carpeta: Is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        testsupport::RunOptions options;
        options.input = c.answers;
        options.cwd = dir.path;
        const testsupport::RunResult r = testsupport::run_program(testsupport::program_path(c.program), options);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.ends_with(open_error)) << r.out;
        EXPECT_EQ(r.err, c.err);
    }
}

// An input inside a directory that the user may not search is "permission denied", not missing.
TEST(DialogueFaults, AnInputBehindADirectoryThatCannotBeSearched) {
    REQUIRE_OR_SKIP(::geteuid() == 0, "root, to run as another user");
    REQUIRE_TOOLS("setpriv");
    ScratchDir dir;
    std::filesystem::permissions(dir.path, std::filesystem::perms::all);
    std::filesystem::create_directory(dir / "cerrado");
    testsupport::write_file(dir / "cerrado" / "in.smp", Bytes(100, 0));
    std::filesystem::permissions(dir / "cerrado", std::filesystem::perms::owner_all);
    const Outcome o = run_into(dir, "brimolt", "cerrado/in.smp\nout.tap\n", "/dev/null",
                               "setpriv --reuid=nobody --regid=nogroup --clear-groups");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Error: cerrado/in.smp: Permission denied\n");
}

// An output that reaches the file size limit (`ulimit -f`): the write fails like one on a full
// disk, said on standard error, instead of SIGXFSZ ending the run without a word; a tape program
// leaves no part of the record behind. Already at the limit the write takes nothing; short of it,
// the system takes the bytes up to the limit and the record comes back off.
TEST(DialogueFaults, AnOutputAtTheFileSizeLimit) {
    ScratchDir dir;
    const Bytes block = testsupport::tape_block(255, Bytes(100, 0x5A));
    testsupport::Recording rec;
    rec.block(block);
    testsupport::write_file(dir / "in.smp", rec.samples);
    testsupport::write_file(dir / "in.tap", testsupport::tap_record(block));
    testsupport::write_file(dir / "in.vga", Bytes(1000, 3));
    const Bytes old(300, 0x11);
    const std::string too_large = "Error: File too large\n";
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string answers;
        const char* output;
        rlim_t limit;
    };
    const Case cases[] = {
        {"brimolt", {}, "in.smp\nout.tap\n", "out.tap", 300},
        {"brimolt", {}, "in.smp\nout.tap\n", "out.tap", 350},
        {"quendar", {}, "in.tap\nout.bin\n", "out.bin", 350},
        {"zerpina", {"in.vga", "out.raw"}, "", "out.raw", 350},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " at " + std::to_string(c.limit));
        testsupport::write_file(dir / c.output, old);
        testsupport::SpawnOptions options;
        options.cwd = dir.path;
        options.args = c.args;
        options.in_child = [limit = c.limit] {
            const rlimit fsize{limit, limit};
            setrlimit(RLIMIT_FSIZE, &fsize);
        };
        testsupport::Child child(testsupport::program_path(c.program), options);
        ASSERT_TRUE(child.send(c.answers));
        child.close_input();
        const int status = child.wait();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        if (std::string(c.program) == "zerpina") {
            EXPECT_TRUE(child.err.starts_with(too_large)) << child.err;
        } else {
            EXPECT_EQ(child.err, too_large + testsupport::tape_summary(1, 0));
            EXPECT_EQ(testsupport::read_file(dir / c.output), old);
        }
    }
}

}  // namespace
