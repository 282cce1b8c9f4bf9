// quendar run end to end: dialogue, BIN contents, short and cut-off records, failures; TZX input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tape_fixtures.h"
#include "testsupport.h"
#include "tzx_file.h"

namespace {

using testsupport::Bytes;
using testsupport::RunOptions;
using testsupport::ScratchDir;

// The expected texts are spelled out here rather than taken from texts.h, so any change to the
// program's wording or spacing makes these comparisons fail.
const std::string banner =
    "\nQUENDAR V1.0\n\n"
    "Extension del programa VOSTRIK para convertir ficheros de cinta\n"
    ".TAP a ficheros binarios .BIN\n\n";
// Both file prompts followed by the blank line that separates them from the first block listing.
const std::string prompts = "\nIntroduce el nombre del fichero TAP:\nIntroduce el nombre del fichero BIN:\n";
const std::string question = "\nPulse N si no desea grabar el bloque\n\n";
const std::string open_error = "\nError al abrir fichero\a\n";

// The first form writes `length_field` as the record's length whatever the block holds, so records
// can announce more bytes than the file then has.
Bytes record(std::uint16_t length_field, const Bytes& block) { return testsupport::tap_record(block, length_field); }
Bytes record(const Bytes& block) { return testsupport::tap_record(block); }
using testsupport::concat;

// A bytes header named "code", 3000 bytes at 32768.
const Bytes header = {0, 3, 'c', 'o', 'd', 'e', ' ', ' ', ' ', ' ', ' ', ' ', 0xB8, 0x0B, 0x00, 0x80, 0, 0, 0x5C};

// The process result, plus the BIN contents read back after the run has ended.
struct QuendarOutcome {
    testsupport::RunResult result;
    Bytes bin;
};

// Runs quendar on the file `input` already in `dir`.
QuendarOutcome run_on(const ScratchDir& dir, const std::string& input, const std::string& answers) {
    RunOptions options;
    options.cwd = dir.path;
    // Standard input gives the input name, then "out.bin", then one answer line per block; with
    // cwd set to the scratch directory, both names resolve there.
    options.input = input + "\nout.bin\n" + answers;
    QuendarOutcome o{testsupport::run_program(testsupport::program_path("quendar"), options), {}};
    o.bin = testsupport::read_file(dir / "out.bin");
    return o;
}

QuendarOutcome run_quendar(const ScratchDir& dir, const Bytes& tap, const std::string& answers = "") {
    testsupport::write_file(dir / "in.tap", tap);
    return run_on(dir, "in.tap", answers);
}

TEST(QuendarRun, ExactDialogueAndDataOfAcceptedBlocks) {
    ScratchDir dir;
    const Bytes data = {255, 'a', 'b', 'c', 0x9F};
    const Bytes skipped = {255, 'x', 'y', 0};
    // The answers are "s", an empty line and "n": any answer other than N saves, and a lower-case
    // n declines too.
    QuendarOutcome o = run_quendar(dir, concat({record(header), record(data), record(skipped)}), "s\n\nn\n");
    EXPECT_EQ(o.result.status, 0);
    // The piped dialogue is as it was; the count of blocks goes to standard error (the header's
    // checksum does not match it, and the last block's XOR is not 0).
    EXPECT_EQ(o.result.err, testsupport::tape_summary(3, 2));
    // Non-header lengths are the record length minus flag and checksum: 5 - 2 = 3 and 4 - 2 = 2.
    EXPECT_EQ(o.result.out, banner + prompts + "Bytes:code      \nLongitud:3000\nInicio:32768\n" + question +
                                "Flag:255\nLongitud: 3\n" + question + "Flag:255\nLongitud: 2\n" + question);
    // The header is saved as bytes 1 to 17, without its flag and checksum, and the declined third
    // block adds nothing.
    EXPECT_EQ(o.bin, concat({Bytes(header.begin() + 1, header.end() - 1), Bytes{'a', 'b', 'c'}}));
}

TEST(QuendarRun, ExistingBinKeepsItsBytes) {
    ScratchDir dir;
    testsupport::write_file(dir / "out.bin", Bytes{1, 2, 3});
    // No answers are given, so the input ends at the question, and the block is still saved.
    QuendarOutcome o = run_quendar(dir, record({255, 9, 9, 0}));
    EXPECT_EQ(o.bin, (Bytes{1, 2, 3, 9, 9}));
    // With N the BIN keeps exactly what the first run left.
    QuendarOutcome declined = run_quendar(dir, record({255, 9, 9, 0}), "N\n");
    EXPECT_EQ(declined.bin, (Bytes{1, 2, 3, 9, 9}));
}

TEST(QuendarRun, ShortAndCutOffRecordsAppendOnlyBytesTheFileHolds) {
    struct Case {
        const char* what;
        Bytes tap;
        std::string listing;  // of the last record
        Bytes bin;
        bool cut;
    };
    const Case cases[] = {
        {"empty TAP", {}, "", {}, false},
        {"length 0", record(0, {}), "Flag:0\nLongitud: 0\n", {}, false},
        {"length 1", record({7}), "Flag:7\nLongitud: 0\n", {}, false},
        {"length 2", record({7, 7}), "Flag:7\nLongitud: 0\n", {}, false},
        {"ends inside the length field", concat({record({1, 5, 5, 1}), Bytes{0x30}}), "Flag:0\nLongitud: 46\n", {5, 5}, true},
        {"ends inside a block", concat({record({1, 5, 5, 1}), record(100, {255, 1, 2, 3})}), "Flag:255\nLongitud: 98\n",
         {5, 5, 1, 2, 3}, true},
        {"header cut short", record(19, {0, 3, 'a'}), "Bytes:a.........\nLongitud:0\nInicio:0\n", {5, 5, 3, 'a'}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        // Only this case starts with a BIN already holding 5, 5, so its expected contents also
        // show that earlier bytes are kept.
        if (std::string(c.what) == "header cut short") testsupport::write_file(dir / "out.bin", Bytes{5, 5});
        QuendarOutcome o = run_quendar(dir, c.tap);
        EXPECT_EQ(o.result.status, 0);
        // The BIN is created even when nothing is appended to it.
        EXPECT_TRUE(std::filesystem::exists(dir / "out.bin"));
        EXPECT_EQ(o.bin, c.bin);
        // No record at all means the dialogue ends right after the prompts.
        if (c.listing.empty()) {
            EXPECT_EQ(o.result.out, banner + prompts);
        } else {
            const std::string tail = c.listing + question;
            ASSERT_GE(o.result.out.size(), tail.size());
            EXPECT_EQ(o.result.out.substr(o.result.out.size() - tail.size()), tail);
        }
        EXPECT_EQ(o.result.err.find("Aviso: el bloque esta cortado") != std::string::npos, c.cut) << o.result.err;
    }
}

TEST(QuendarRun, FilesThatCannotBeOpened) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "adir");
    testsupport::write_file(dir / "in.tap", record({0, 1, 1}));
    const std::string tap_prompt = "\nIntroduce el nombre del fichero TAP:";
    // A missing file, a directory and no name at all for the TAP, then a directory and a name in a
    // missing directory for the BIN; the output stops at the failing prompt followed by the open
    // error.
    const std::pair<std::string, std::string> cases[] = {
        {"missing.tap\nout.bin\n", banner + tap_prompt + open_error},
        {"adir\nout.bin\n", banner + tap_prompt + open_error},
        {"", banner + tap_prompt + open_error},
        {"in.tap\nadir\n", banner + tap_prompt + "\nIntroduce el nombre del fichero BIN:" + open_error},
        {"in.tap\nnowhere/out.bin\n", banner + tap_prompt + "\nIntroduce el nombre del fichero BIN:" + open_error},
    };
    for (const auto& [input, out] : cases) {
        SCOPED_TRACE(input);
        RunOptions options;
        options.cwd = dir.path;
        options.input = input;
        auto result = testsupport::run_program(testsupport::program_path("quendar"), options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, out);
    }
}

TEST(QuendarRun, BinThatIsTheTapItselfIsRefused) {
    ScratchDir dir;
    const Bytes tap = concat({record(header), record({255, 1, 2, 3, 0})});
    testsupport::write_file(dir / "in.tap", tap);
    std::filesystem::create_symlink("in.tap", dir / "symlink.tap");
    std::filesystem::create_hard_link(dir / "in.tap", dir / "hardlink.tap");
    // A symlink and a hard link are refused as well, so the check compares the open file itself
    // rather than the name typed.
    for (const std::string& bin : {std::string("in.tap"), std::string("./in.tap"), (dir / "in.tap").string(),
                                   std::string("symlink.tap"), std::string("hardlink.tap")}) {
        SCOPED_TRACE(bin);
        RunOptions options;
        options.cwd = dir.path;
        options.input = "in.tap\n" + bin + "\n";
        auto result = testsupport::run_program(testsupport::program_path("quendar"), options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out,
                  banner + "\nIntroduce el nombre del fichero TAP:\nIntroduce el nombre del fichero BIN:" + open_error);
        EXPECT_EQ(result.err, "Error: el fichero BIN es el propio fichero TAP\n");
        // The TAP must be left byte for byte as it was.
        EXPECT_EQ(testsupport::read_file(dir / "in.tap"), tap);
    }
}

TEST(QuendarRun, LongNamesAndAFailedWrite) {
    ScratchDir dir;
    std::string relative;
    // Five levels of 61 characters give a relative name of 305 characters before the file name.
    while (relative.size() < 300) {
        relative += std::string(60, 'q') + "/";
        std::filesystem::create_directory(dir.path / relative);
    }
    // 0 ^ 4 ^ 2 ^ 6 = 0, so the block passes its check, which is why the summary later shows 1
    // block and 0 failed.
    testsupport::write_file(dir / (relative + "in.tap"), record({0, 4, 2, 6}));
    RunOptions options;
    options.cwd = dir.path;
    options.input = relative + "in.tap\n" + relative + "out.bin\n";
    auto result = testsupport::run_program(testsupport::program_path("quendar"), options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(testsupport::read_file(dir / (relative + "out.bin")), (Bytes{4, 2}));

    REQUIRE_OR_SKIP(std::filesystem::exists("/dev/full"), "/dev/full");
    // Every write to /dev/full fails with no space, so the run ends with status 1, and the error
    // comes before the summary.
    options.input = relative + "in.tap\n/dev/full\n";
    result = testsupport::run_program(testsupport::program_path("quendar"), options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Error: No space left on device\n" + testsupport::tape_summary(1, 0));
}

// A TZX that tapeconv made from a TAP is the same tape: the same dialogue, count and BIN.
TEST(QuendarTzx, TapeconvsTzxOfATapGivesTheTapsRun) {
    REQUIRE_TOOLS("tapeconv");
    // The last block holds 65533 data bytes, plus flag and checksum 65535, the largest length a
    // TAP record's field can hold.
    const Bytes tap = concat({record(header), record({255, 'a', 'b', 'c', 0x9F}), record({255, 'x', 'y', 0}),
                              record(testsupport::tape_block(7, testsupport::pseudo_random(65533, 5)))});
    // The first set declines only the third block; "n" declines the first block and lets the rest
    // be saved once the input has ended.
    for (const std::string answers : {"s\n\nn\ns\n", "n\n"}) {
        SCOPED_TRACE(answers);
        ScratchDir tap_dir, tzx_dir;
        const QuendarOutcome from_tap = run_quendar(tap_dir, tap, answers);
        testsupport::write_file(tzx_dir / "in.tap", tap);
        ASSERT_EQ(testsupport::shell("cd '" + tzx_dir.path.string() + "' && tapeconv in.tap in.tzx"), 0);
        const QuendarOutcome from_tzx = run_on(tzx_dir, "in.tzx", answers);
        EXPECT_EQ(from_tzx.result.status, 0);
        EXPECT_EQ(from_tzx.result.out, from_tap.result.out);
        EXPECT_EQ(from_tzx.result.err, from_tap.result.err);
        EXPECT_EQ(from_tzx.bin, from_tap.bin);
    }
}

// Turbo and pure data blocks are offered like standard ones, a turbo block longer than any TAP
// record included; a pause and a direct recording hold no block and are passed over.
TEST(QuendarTzx, EveryDataBlockKindIsOfferedAndSaved) {
    const Bytes name_header = testsupport::header_block(3, "turbo", 300, 32768);
    const Bytes turbo = testsupport::tape_block(255, testsupport::pseudo_random(300, 9));
    Bytes bad_check = testsupport::tape_block(0x42, {1, 2, 3});
    bad_check.back() ^= 1;
    // 70002 bytes with flag and checksum, beyond any 16-bit length field, and listed whole as
    // 70000.
    const Bytes long_turbo = testsupport::tape_block(255, testsupport::pseudo_random(70000, 11));
    tape::TurboTiming fast;
    fast.pilot_pulse = 1500;
    fast.bit0 = 500;
    fast.bit1 = 1000;
    const tape::TzxWriterPtr writer = tape::tzx_new();
    ASSERT_TRUE(writer);
    ASSERT_EQ(tape::tzx_add_standard(*writer, name_header, 1000), 0);
    ASSERT_EQ(tape::tzx_add_turbo(*writer, turbo, fast, 0), 0);
    // The pause and the 100-byte direct recording are neither listed nor counted: the summary
    // shows 4 blocks.
    ASSERT_EQ(tape::tzx_add_pause(*writer, 500), 0);
    ASSERT_EQ(tape::tzx_add_direct(*writer, Bytes(100, 1), 79, 0), 0);
    ASSERT_EQ(tape::tzx_add_pure_data(*writer, bad_check, fast, 0), 0);
    ASSERT_EQ(tape::tzx_add_turbo(*writer, long_turbo, fast, 0), 0);
    ScratchDir dir;
    ASSERT_EQ(tape::tzx_write(*writer, (dir / "in.tzx").string()), 0);
    // One answer for each of the four data blocks.
    const QuendarOutcome o = run_on(dir, "in.tzx", "s\ns\ns\ns\n");
    EXPECT_EQ(o.result.status, 0);
    EXPECT_EQ(o.result.out, banner + prompts + "Bytes:turbo     \nLongitud:300\nInicio:32768\n" + question +
                                "Flag:255\nLongitud: 300\n" + question + "Flag:66\nLongitud: 3\n" + question +
                                "Flag:255\nLongitud: 70000\n" + question);
    // The one failed block is the pure data block whose checksum byte was flipped.
    EXPECT_EQ(o.result.err, testsupport::tape_summary(4, 1));
    auto data = [](const Bytes& block) { return Bytes(block.begin() + 1, block.end() - 1); };
    // A block that fails its check is still saved when accepted.
    EXPECT_EQ(o.bin, concat({data(name_header), data(turbo), data(bad_check), data(long_turbo)}));
}

// A TZX cut short or damaged anywhere is refused before its first block: said on standard error,
// status 1, the BIN as it was.
TEST(QuendarTzx, CutOrDamagedTzxAppendsNothing) {
    const tape::TzxWriterPtr writer = tape::tzx_new();
    ASSERT_TRUE(writer);
    ASSERT_EQ(tape::tzx_add_standard(*writer, header, 1000), 0);
    ASSERT_EQ(tape::tzx_add_turbo(*writer, testsupport::tape_block(255, Bytes(40, 1)), tape::TurboTiming{}, 0), 0);
    ScratchDir made;
    ASSERT_EQ(tape::tzx_write(*writer, (made / "whole.tzx").string()), 0);
    const Bytes whole = testsupport::read_file(made / "whole.tzx");
    // The file's header is 10 bytes; the standard block's 5 and its 19 follow, then the turbo block.
    const std::size_t turbo_at = 10 + 5 + 19;
    Bytes unknown_id = whole;
    // The byte at turbo_at is the turbo block's ID, and 0xFF is replaced there as an ID the reader
    // does not know.
    unknown_id[turbo_at] = 0xFF;
    const struct {
        const char* what;
        Bytes tzx;
    } cases[] = {
        {"the signature alone", Bytes(whole.begin(), whole.begin() + 8)},
        {"cut inside the first block", Bytes(whole.begin(), whole.begin() + 20)},
        {"cut inside the second block's fields", Bytes(whole.begin(), whole.begin() + turbo_at + 6)},
        {"cut one byte short", Bytes(whole.begin(), whole.end() - 1)},
        {"an unknown block", unknown_id},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        testsupport::write_file(dir / "in.tzx", c.tzx);
        testsupport::write_file(dir / "out.bin", Bytes{1, 2, 3});
        const QuendarOutcome o = run_on(dir, "in.tzx", "");
        EXPECT_EQ(o.result.status, 1);
        // The refusal comes before the blank line that would start the block listings, so the last
        // character of prompts is missing.
        EXPECT_EQ(o.result.out, banner + prompts.substr(0, prompts.size() - 1));
        EXPECT_EQ(o.result.err, "Error: el fichero TZX esta cortado o danado; no se ha grabado nada\n");
        // The BIN keeps its earlier three bytes, with nothing from the TZX appended.
        EXPECT_EQ(o.bin, (Bytes{1, 2, 3}));
    }
}

}  // namespace
