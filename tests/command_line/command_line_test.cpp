// Every program's command line, read the way Linux users expect: -h and --help, --version,
// `--opt VALUE` and `--opt=VALUE`, `--` ending the options; anything else refused with one usage
// line on standard error and status 2, before any dialogue or file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tape_fixtures.h"
#include "testsupport.h"

namespace {

using testsupport::ScratchDir;

// One run of a program and what it must give: the exit status (0 for help or version, 2 for a
// refused line, 1 for a run that fails later), the start of standard output, and standard error
// compared whole.
struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string out_starts;  // the start of standard output; "" for none at all
    std::string err;         // standard error whole
};

// Gives the standard error expected for a refused line: the reason after the program's name, then
// the usage. For brimolt and '-x' that is the line brimolt: unknown option '-x' followed by the
// usage line, each ending in a newline.
std::string refusal(const std::string& program, const std::string& why, const std::string& usage) {
    return program + ": " + why + "\n" + usage + "\n";
}

TEST(CommandLine, HelpVersionAndRefusals) {
    const std::string brimolt_usage = "Usage: brimolt [-h | --help | --version] [--report DIR] [--tzx FILE]";
    const std::string mirtola_usage = "Usage: mirtola [-h | --help | --version]";
    // Help is taken even after a valid option, and --version with a value counts as unknown. After
    // -- even --report is an argument, which brimolt and mirtola refuse. zerpina alone answers
    // with its own syntax line.
    const Case cases[] = {
        {"brimolt", {"-h"}, 0, brimolt_usage + "\n", ""},
        {"brimolt", {"--report=informe", "--help"}, 0, brimolt_usage + "\n", ""},
        {"brimolt", {"--reportx"}, 2, "", refusal("brimolt", "unknown option '--reportx'", brimolt_usage)},
        {"brimolt", {"--report"}, 2, "", refusal("brimolt", "a value is missing after '--report'", brimolt_usage)},
        {"brimolt", {"--report="}, 2, "", refusal("brimolt", "a value is missing after '--report='", brimolt_usage)},
        {"brimolt", {"-x"}, 2, "", refusal("brimolt", "unknown option '-x'", brimolt_usage)},
        {"brimolt", {"--version=2"}, 2, "", refusal("brimolt", "unknown option '--version=2'", brimolt_usage)},
        {"brimolt", {"--", "--report"}, 2, "", refusal("brimolt", "takes no arguments, given '--report'", brimolt_usage)},
        {"brimolt", {"cinta.smp"}, 2, "", refusal("brimolt", "takes no arguments, given 'cinta.smp'", brimolt_usage)},
        {"quendar", {"--version"}, 0, "quendar 1.0.0\n", ""},
        {"quendar", {"--report", "x"}, 2, "",
         refusal("quendar", "unknown option '--report'", "Usage: quendar [-h | --help | --version]")},
        {"tramula", {"-h"}, 0, "Usage: tramula [-h | --help | --version]\n", ""},
        {"tramula", {"-v"}, 2, "", refusal("tramula", "unknown option '-v'", "Usage: tramula [-h | --help | --version]")},
        {"mirtola", {"--version"}, 0, "mirtola 1.0.0 (MIRTOLA V1.1)\n", ""},
        {"mirtola", {"a.z80", "b.sp"}, 2, "", refusal("mirtola", "takes no arguments, given 'a.z80'", mirtola_usage)},
        {"zerpina", {"--version"}, 0, "zerpina 1.0.0\n", ""},
        {"zerpina", {"-q", "a", "b"}, 2, "", refusal("zerpina", "unknown option '-q'", "Syntax: zerpina input output")},
        // A file whose name starts with a dash comes after `--`.
        {"zerpina", {"--", "-a.vga", "b.raw"}, 1, "Error opening input file\n", "Error: -a.vga: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        std::string line = c.program;
        for (const std::string& a : c.args) line += " " + a;
        SCOPED_TRACE(line);
        // Each row gets a fresh directory, so the emptiness check sees only this run's files.
        ScratchDir dir;
        testsupport::RunOptions options;
        options.args = c.args;
        options.cwd = dir.path;
        options.argv0 = c.program;
        // Answers are fed in so that a program that went on to its dialogue would read them rather
        // than wait for input.
        options.input = "in.smp\nout\n";
        const testsupport::RunResult r = testsupport::run_program(testsupport::program_path(c.program), options);
        EXPECT_EQ(r.status, c.status);
        // An empty out_starts demands no output at all; otherwise only the start is checked, since
        // help may print more after the usage line.
        if (c.out_starts.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_TRUE(r.out.starts_with(c.out_starts)) << r.out;
        }
        EXPECT_EQ(r.err, c.err);
        // Neither a refused line nor help nor version makes a file.
        if (c.status != 1) {
            // Status 1 rows are skipped, since such a run got past the command line to its files.
            EXPECT_TRUE(std::filesystem::is_empty(dir.path));
        }
    }
}

// Both forms of an option's value are taken.
TEST(CommandLine, AnOptionsValueInEitherForm) {
    ScratchDir dir;
    testsupport::Recording rec;
    // One block in the recording gives brimolt something to decode, so each run can end with
    // status 0.
    rec.block(testsupport::tape_block(255, {1, 2, 3}));
    testsupport::write_file(dir / "in.smp", rec.samples);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--report", "uno"}, {"--report=dos"}, {"--report=tres", "--"}}) {
        testsupport::RunOptions options;
        options.args = args;
        options.cwd = dir.path;
        options.input = "in.smp\nout.tap\n";
        const testsupport::RunResult r = testsupport::run_program(testsupport::program_path("brimolt"), options);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // After every run, each named directory must hold its report.txt, which shows that the value
    // was taken in that form.
    for (const char* name : {"uno", "dos", "tres"}) EXPECT_TRUE(std::filesystem::exists(dir / name / "report.txt")) << name;
}

}  // namespace
