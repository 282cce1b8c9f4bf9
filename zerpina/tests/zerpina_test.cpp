// End-to-end runs of the zerpina program on real files: conversion, usage, failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "reference_palette.h"
#include "testsupport.h"
#include "unreadable_input.h"

namespace {

using testsupport::Bytes;
using testsupport::RunOptions;
using testsupport::ScratchDir;
using testsupport::UnreadableInput;

// The usage text with the program name filled in as "zerp-test", the name the usage cases below
// start the program under.
const std::string usage_for_test_name =
    "ZERPINA : Utility to convert .VGA video files to RAWBGR 8 bit files\nSyntax: zerp-test input output\n";

// Runs the built zerpina with these arguments and feeds `input` to its standard input; the other
// RunOptions fields keep their defaults.
testsupport::RunResult zerpina(std::vector<std::string> args, std::string input = {}) {
    return testsupport::run_program(testsupport::program_path("zerpina"),
                                    RunOptions{std::move(args), std::move(input), {}, {}, {}});
}

// The bytes the program should write: three per input byte, in blue, green, red order, and zeros
// for any byte without a palette entry.
Bytes reference_output(const Bytes& input) {
    Bytes pixels;
    pixels.reserve(3 * input.size());
    for (const auto v : input) {
        const auto p = zerpina_reference::pixel_of(v);
        pixels.insert(pixels.end(), p.begin(), p.end());
    }
    return pixels;
}

// The one warning line expected on standard error when some input bytes have no palette entry.
std::string beyond_note(std::size_t count) {
    return "Warning: input bytes beyond the palette, written as black pixels: " + std::to_string(count) + "\n";
}

// Counts the bytes that have no entry in in_palette; for {1, 200, 200} this gives 2.
std::size_t count_beyond(const Bytes& input) {
    std::size_t count = 0;
    for (const auto v : input) count += zerpina_reference::reaches_palette(v) ? 0 : 1;
    return count;
}

// Every byte of this frame has a palette entry, so no warning is expected and standard error must
// stay empty.
TEST(Zerpina, ConvertsA320By200FrameOfPaletteColours) {
    ScratchDir dir;
    Bytes frame(320 * 200);
    // The band index is (x/8 + y/8) % 28, so x=17, y=9 gives 2+1=3, which is input byte 3.
    for (std::size_t y = 0; y < 200; ++y) {
        for (std::size_t x = 0; x < 320; ++x) {
            // Spectrum-like picture: bands of every index that reaches the palette.
            frame[y * 320 + x] = zerpina_reference::in_palette[(x / 8 + y / 8) % 28].input;
        }
    }
    testsupport::write_file(dir / "frame.vga", frame);
    const auto run = zerpina({(dir / "frame.vga").string(), (dir / "frame.raw").string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    const auto output = testsupport::read_file(dir / "frame.raw");
    EXPECT_EQ(output.size(), 3u * frame.size());
    EXPECT_EQ(output, reference_output(frame));
}

TEST(Zerpina, ConvertsEveryByteValueAcrossManyBlocksAndCountsTheBeyondOnesOnce) {
    // Larger than several read blocks and not a multiple of any; once from a file and
    // once through a pipe, whose reads come back short.
    Bytes input(1'000'003);
    // Mixing in i/256 makes every byte value occur; for example, i=300 gives (11100+1) mod 256 =
    // 93.
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 37 + i / 256);
    const auto expected = reference_output(input);
    // The piped run reads from /dev/stdin. The file is still written, but that run does not open
    // it.
    for (const bool piped : {false, true}) {
        ScratchDir dir;
        testsupport::write_file(dir / "in.vga", input);
        const auto run = piped ? zerpina({"/dev/stdin", (dir / "out.raw").string()},
                                         std::string(input.begin(), input.end()))
                               : zerpina({(dir / "in.vga").string(), (dir / "out.raw").string()});
        EXPECT_EQ(run.status, 0) << piped;
        EXPECT_EQ(run.out, "") << piped;
        // The warning must appear once, with the total for the whole input, however the reads
        // split it into blocks.
        EXPECT_EQ(run.err, beyond_note(count_beyond(input))) << piped;
        // On failure, EXPECT_TRUE on the comparison reports only that it failed, not a megabyte of
        // bytes.
        EXPECT_TRUE(testsupport::read_file(dir / "out.raw") == expected) << piped;
    }
}

// An existing output must be cut to zero length rather than left holding its old 5000 bytes.
TEST(Zerpina, EmptyInputGivesEmptyOutputAndEmptiesAnExistingOne) {
    ScratchDir dir;
    testsupport::write_file(dir / "empty.vga", Bytes{});
    testsupport::write_file(dir / "old.raw", std::string(5000, 'x'));
    const auto run = zerpina({(dir / "empty.vga").string(), (dir / "old.raw").string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(std::filesystem::exists(dir / "old.raw"));
    EXPECT_EQ(std::filesystem::file_size(dir / "old.raw"), 0u);
}

// 65 gives 252,0,0 and 2 gives 0,0,188. The output must be exactly these six bytes, with none of
// the 100 old bytes left after them.
TEST(Zerpina, ExistingLongerOutputIsReplacedNotOverwrittenInPlace) {
    ScratchDir dir;
    testsupport::write_file(dir / "in.vga", Bytes{65, 2});
    testsupport::write_file(dir / "out.raw", std::string(100, 'x'));
    const auto run = zerpina({(dir / "in.vga").string(), (dir / "out.raw").string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(testsupport::read_file(dir / "out.raw"), (Bytes{252, 0, 0, 0, 0, 188}));
}

// Wrong counts end with status 1, and a help flag ends with status 0. Both print the usage on
// standard output, and neither changes the input or the output file.
TEST(Zerpina, ArgumentCountsOtherThanTwoPrintTheUsageAndTouchNoFile) {
    ScratchDir dir;
    const auto in = (dir / "in.vga").string();
    const auto out = (dir / "out.raw").string();
    testsupport::write_file(in, Bytes{1, 2, 3});
    testsupport::write_file(out, std::string("keep"));
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{}, 1},
        {{in}, 1},
        {{in, out, out}, 1},
        {{in, out, "extra", "more"}, 1},
        {{"--help"}, 0},
        {{"-h", in}, 0},  // help, whatever else the line holds
    };
    for (const auto& c : cases) {
        const auto run = testsupport::run_program(testsupport::program_path("zerpina"),
                                                  RunOptions{c.args, {}, {}, {}, "zerp-test"});
        EXPECT_EQ(run.status, c.status) << c.args.size();
        EXPECT_EQ(run.out, usage_for_test_name) << c.args.size();
        EXPECT_EQ(run.err, "") << c.args.size();
        EXPECT_EQ(testsupport::read_file(in), (Bytes{1, 2, 3}));
        EXPECT_EQ(testsupport::read_file(out), (Bytes{'k', 'e', 'e', 'p'}));
    }
}

// The program runs with the empty scratch directory passed in RunOptions, and the check is that
// nothing new appears in that directory.
TEST(Zerpina, VersionAsTheOneArgumentPrintsItAndTouchesNoFile) {
    ScratchDir dir;
    const auto run =
        testsupport::run_program(testsupport::program_path("zerpina"), RunOptions{{"--version"}, {}, {}, dir.path, ""});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "zerpina 1.0.0\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

// Each failure must print its message on standard output and exit with status 1. Standard error
// must begin with "Error: " and end with the file's name and the reason. Both files must keep
// their bytes.
TEST(Zerpina, FilesThatCannotBeOpenedEndWithTheirMessageAndLeaveTheOutputAlone) {
    ScratchDir dir;
    const auto in = (dir / "in.vga").string();
    const auto out = (dir / "out.raw").string();
    testsupport::write_file(in, Bytes{1, 2, 3});
    std::filesystem::create_directory(dir / "subdir");
    // A hard link is the same file under another name, so the output-is-input check must go by the
    // file itself, not by the path.
    std::filesystem::create_hard_link(in, dir / "link.vga");
    const std::string input_error = "Error opening input file\n";
    const std::string output_error = "Error opening output file\n";
    const std::string same = "Error: the output file is the input file itself\n";
    struct Case {
        std::string input, output, message, err;
    };
    // Standard error names the file that failed and says why.
    const Case cases[] = {
        {(dir / "missing.vga").string(), out, input_error, "missing.vga: No such file or directory\n"},
        {(dir / "subdir").string(), out, input_error, "subdir: Is a directory\n"},  // opens, cannot be read
        {in, (dir / "no" / "such" / "dir.raw").string(), output_error, "dir.raw: No such file or directory\n"},
        {in, (dir / "subdir").string(), output_error, "subdir: Is a directory\n"},
        {in, in, output_error, same},                                 // emptying it would lose the input
        {in, (dir / "link.vga").string(), output_error, same},        // the same file by another name
    };
    for (const auto& c : cases) {
        // "keep" is written again before each case, so a case that damaged the output cannot hide
        // the next case's result.
        testsupport::write_file(out, std::string("keep"));
        const auto run = zerpina({c.input, c.output});
        EXPECT_EQ(run.status, 1) << c.input << " " << c.output;
        EXPECT_EQ(run.out, c.message) << c.input << " " << c.output;
        // Only the start and end of standard error are checked, so the middle, such as a full
        // path, may vary.
        EXPECT_TRUE(run.err.starts_with("Error: ") && run.err.ends_with(c.err)) << run.err;
        EXPECT_EQ(testsupport::read_file(out), (Bytes{'k', 'e', 'e', 'p'})) << c.input << " " << c.output;
        EXPECT_EQ(testsupport::read_file(in), (Bytes{1, 2, 3})) << c.input << " " << c.output;
    }
}

// Every write to /dev/full fails with "No space left on device"; the test is skipped on systems
// without it.
TEST(Zerpina, AFailedWriteIsReportedAndEndsWithStatusOne) {
    REQUIRE_OR_SKIP(std::filesystem::exists("/dev/full"), "/dev/full");
    ScratchDir dir;
    testsupport::write_file(dir / "in.vga", Bytes(1000, 7));
    const auto run = zerpina({(dir / "in.vga").string(), "/dev/full"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: No space left on device\n");
}

// The fixture provides the unreadable path, the scratch dir and the expected read_error text.
TEST_F(UnreadableInput, ZerpinaReportsAReadErrorAndEndsWithStatusOne) {
    const auto run = zerpina({path, (dir / "out.raw").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, read_error);
}

}  // namespace
