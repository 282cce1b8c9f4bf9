// brimolt run end to end on recordings synthesized here: dialogue, TAP records, mends.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tape_fixtures.h"
#include "testsupport.h"

namespace {

using testsupport::Bytes;
using testsupport::RunOptions;
using testsupport::ScratchDir;
using testsupport::Recording;
using testsupport::tape_block;
using testsupport::tap_record;

// The exact text printed before the first prompt. Each test compares the whole of standard output
// with these pieces joined, so any change to the program's wording has to be made here too.
const std::string banner =
    "\nBRIMOLT V1.0\n\n"
    "Extension del programa VOSTRIK para convertir ficheros de sonido .SMP\n"
    "de cinta de ZX Spectrum y convertirlos en ficheros .TAP\n\n";
// The answers come from a pipe and are not echoed, so the two prompts run straight into each other
// and into whatever follows them.
const std::string prompts = "\nIntroduce el nombre del fichero SMP:\nIntroduce el nombre del fichero TAP:";
// Printed each time a block begins, before its description.
const std::string block_start = "\n\nLeyendo tono guia...\nLeyendo datos...\n\n";
// Printed after each block's description. Counting how often it appears tells how many blocks were
// offered for saving.
const std::string question = "\nPulse N si no desea grabar el bloque";
// Printed when either file cannot be opened; the bell character is part of the expected text.
const std::string open_error = "\nError al abrir fichero\a\n";

// What a run left behind: its status and output streams, and the TAP's contents read after it
// exited.
struct BrimoltOutcome {
    testsupport::RunResult result;
    Bytes tap;
};

// Writes the samples to in.smp in the scratch directory and runs the program there. The first two
// input lines name the SMP and the TAP; `answers` follows as the replies to each block's question.
// With no answers left, the input simply ends.
BrimoltOutcome run_brimolt(const ScratchDir& dir, const Bytes& smp, const std::string& answers = "") {
    testsupport::write_file(dir / "in.smp", smp);
    RunOptions options;
    options.cwd = dir.path;
    options.input = "in.smp\nout.tap\n" + answers;
    // The TAP is left empty here and read only after the program has exited, so it holds
    // everything the run wrote.
    BrimoltOutcome run{testsupport::run_program(testsupport::program_path("brimolt"), options), {}};
    run.tap = testsupport::read_file(dir / "out.tap");
    return run;
}

// Builds the program's listing of a block. Bytes from 32 to 126 appear as themselves and every
// other byte as '.', with at most 1520 bytes, framed by newlines. For example, the flag 255 and
// the final 0 of "Hola" both show as '.'.
std::string dump(const Bytes& block) {
    std::string s = "\n";
    for (std::size_t i = 0; i < block.size() && i < 1520; ++i)
        s.push_back(block[i] >= 32 && block[i] <= 126 ? static_cast<char>(block[i]) : '.');
    return s + "\n";
}

TEST(BrimoltRun, HeaderAndDataExactDialogueAndRecords) {
    ScratchDir dir;
    const Bytes header = testsupport::header_block(3, "SCREEN", 5, 16384);
    const Bytes data = tape_block(255, {'H', 'o', 'l', 'a', 0});
    Recording rec;
    rec.block(header);
    rec.block(data);
    // Five hundred samples at level 0 end the recording after the data block.
    rec.run(500, 0);
    BrimoltOutcome run = run_brimolt(dir, rec.samples);
    EXPECT_EQ(run.result.status, 0);
    // The piped dialogue is as it was; the count of blocks goes to standard error.
    EXPECT_EQ(run.result.err, testsupport::tape_summary(2, 0));
    // A header is described by its name padded to ten characters, its length and its start. A data
    // block is described by its payload length plus 2 (flag and check byte), followed by a dump of
    // the whole block.
    EXPECT_EQ(run.result.out, banner + prompts + block_start + "Bytes:SCREEN    \nLongitud:5\nInicio:16384\n" + question +
                                  block_start + "Flag:255\nLongitud: 5+2\n" + dump(data) + question);
    // With the input used up after the file names, every block is still saved, one TAP record
    // each, in tape order.
    EXPECT_EQ(run.tap, testsupport::concat({tap_record(header), tap_record(data)}));
}

// Five blocks flagged 0 to 4. Only blocks 2 to 4 reach the TAP, so 'n' and 'N' refuse a block,
// while ESC, an empty line and 'S' all save it.
TEST(BrimoltRun, KeysNAndNSkipEveryOtherKeySaves) {
    ScratchDir dir;
    std::vector<Bytes> blocks;
    Recording rec;
    for (std::uint8_t i = 0; i < 5; ++i) {
        blocks.push_back(tape_block(i, {i, i}));
        rec.block(blocks.back());
    }
    BrimoltOutcome run = run_brimolt(dir, rec.samples, "n\nN\n\x1b\n\nS\n");
    EXPECT_EQ(run.tap, testsupport::concat({tap_record(blocks[2]), tap_record(blocks[3]), tap_record(blocks[4])}));
}

TEST(BrimoltRun, BadChecksumIsReportedThenListedAndOffered) {
    ScratchDir dir;
    Bytes bad = tape_block(255, {1, 2, 3});
    // Flipping bit 6 of the last byte, the check byte, makes the block's XOR fail.
    bad.back() ^= 0x40;
    Recording rec;
    rec.block(bad);
    // The 'x' line is taken by the load error before the listing, and the 's' line answers the
    // save question.
    BrimoltOutcome run = run_brimolt(dir, rec.samples, "x\ns\n");
    EXPECT_EQ(run.result.out, banner + prompts + block_start + "Error de carga!\a\n" + "Flag:255\nLongitud: 3+2\n" +
                                  dump(bad) + question);
    EXPECT_EQ(run.tap, tap_record(bad));
}

TEST(BrimoltRun, BlockCutOffByTheEndOfTheRecordingIsStillOffered) {
    // Runs once with the recording ending in silence and once ending right after the last data
    // sample.
    for (bool trailing_silence : {true, false}) {
        SCOPED_TRACE(trailing_silence ? "ends in silence" : "ends right after the data");
        ScratchDir dir;
        const Bytes header = testsupport::header_block(3, "last", 3, 0);
        const Bytes data = tape_block(255, {7, 8, 9});
        Recording rec;
        rec.block(header);
        rec.block(data, false);
        if (trailing_silence) rec.run(3000, 0);
        BrimoltOutcome run = run_brimolt(dir, rec.samples);
        EXPECT_EQ(run.result.status, 0);
        if (trailing_silence) {
            EXPECT_EQ(run.tap, testsupport::concat({tap_record(header), tap_record(data)}));
        } else {
            // The last cycle never closes, so the last byte cannot be read; the rest is offered.
            EXPECT_EQ(run.tap, testsupport::concat({tap_record(header), tap_record(Bytes(data.begin(), data.end() - 1))}));
            EXPECT_NE(run.result.out.find("Error de carga!\a\n"), std::string::npos);
        }
    }
}

// A 2000-byte block: the listing stops at 1520 bytes, but the saved record holds all of them.
TEST(BrimoltRun, LongBlockDumpsOnly1520BytesAndSavesThemAll) {
    ScratchDir dir;
    Bytes data(1998);
    // i * 7 is cut to 8 bits, so the data mixes printable and unprintable bytes that cycle through
    // all 256 values.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    const Bytes block = tape_block(255, data);
    Recording rec;
    rec.block(block);
    BrimoltOutcome run = run_brimolt(dir, rec.samples);
    EXPECT_EQ(run.result.out, banner + prompts + block_start + "Flag:255\nLongitud: 1998+2\n" + dump(block) + question);
    EXPECT_EQ(run.tap, tap_record(block));
}

// The record's length field has 16 bits, so a block of 70000 bytes stops at 65535. Stored low byte
// first, that length is 0xFF 0xFF. The listing gives 65533+2 and flag 0, because the block's first
// byte is 0.
TEST(BrimoltRun, BlockLongerThanATapRecordEndsAtTheLimit) {
    ScratchDir dir;
    Recording rec;
    rec.block(Bytes(70000, 0));
    BrimoltOutcome run = run_brimolt(dir, rec.samples);
    EXPECT_EQ(run.result.status, 0);
    ASSERT_EQ(run.tap.size(), 2u + 65535u);
    EXPECT_EQ(run.tap[0], 0xFF);
    EXPECT_EQ(run.tap[1], 0xFF);
    EXPECT_NE(run.result.out.find("Flag:0\nLongitud: 65533+2\n"), std::string::npos);
}

TEST(BrimoltRun, SyncAlignmentAfterALongClosingCycle) {
    const Bytes block = tape_block(0, {0x81, 0x7E});
    // high and low give the samples of the cycle that closes the pilot. skipped_high and
    // skipped_low give the samples laid after it that the decoder has to pass over before the
    // data.
    struct Case {
        const char* what;
        int high, low;
        int skipped_high, skipped_low;
    };
    // A closing cycle of 6 or less begins the data at once; a longer one is followed by a skip of
    // the rest of its last half-wave and the first sample of the next.
    const Case cases[] = {{"closing 6", 3, 3, 0, 0}, {"closing 7", 4, 3, 3, 1}, {"closing 14 weak", 0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        Recording rec;
        rec.pilot();
        // A high of 0 selects the weak case: a cycle of 14 samples at amplitude 1 that is no pilot
        // cycle, followed by 3 high samples and 1 low one to skip.
        if (c.high == 0) {
            rec.run(7, 1);  // amplitude 1, length 14: no pilot cycle, longer than 6
            rec.run(7, -1);
            rec.run(3, 60);
            rec.run(1, -60);
        } else {
            // In the "closing 6" case the skipped counts are 0, so nothing lies between this cycle
            // and the data.
            rec.cycle(c.high, c.low);
            rec.run(c.skipped_high, 60);
            rec.run(c.skipped_low, -60);
        }
        rec.data(block);
        // An 80-sample cycle is no bit, so the block ends after the data's last cycle.
        rec.cycle(40, 40);
        BrimoltOutcome run = run_brimolt(dir, rec.samples);
        EXPECT_EQ(run.tap, tap_record(block));
    }
}

TEST(BrimoltRun, ExistingTapKeepsItsRecords) {
    ScratchDir dir;
    // The second old record is a block holding only its flag and check byte. Both old records must
    // come through untouched, with the new record appended after them.
    const Bytes old = testsupport::concat({tap_record(tape_block(0, {1})), tap_record(tape_block(9, {}))});
    testsupport::write_file(dir / "out.tap", old);
    const Bytes block = tape_block(255, {42});
    Recording rec;
    rec.block(block);
    BrimoltOutcome run = run_brimolt(dir, rec.samples);
    EXPECT_EQ(run.tap, testsupport::concat({old, tap_record(block)}));
}

TEST(BrimoltRun, RecordingsWithNoBlockLeaveTheTapAsItWas) {
    Bytes random(200000);
    std::uint32_t seed = 12345;
    // A linear congruential generator keeps the noise the same on every run. Each byte is bits 16
    // to 23 of the seed.
    for (auto& v : random) {
        seed = seed * 1103515245 + 12345;
        v = static_cast<std::uint8_t>(seed >> 16);
    }
    Recording nine_pilots;
    for (int i = 0; i < 5; ++i) {
        // Nine pilot cycles of 14 samples, broken each time by a cycle of 11. Nine in a row are
        // too few for the decoder to begin a block.
        for (int j = 0; j < 9; ++j) nine_pilots.cycle(7, 7);
        nine_pilots.cycle(6, 5);
    }
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"one sample", {5}},
        {"one polarity", Bytes(300000, 0x40)},
        {"random bytes", random},
        {"nine pilot cycles at a time", nine_pilots.samples},
    };
    for (const auto& [what, smp] : cases) {
        SCOPED_TRACE(what);
        ScratchDir dir;
        BrimoltOutcome run = run_brimolt(dir, smp);
        EXPECT_EQ(run.result.status, 0);
        // Random noise may happen to decode as something, so for it only the exit status is
        // checked.
        if (std::string(what) != "random bytes") {
            EXPECT_EQ(run.result.out, banner + prompts);
            EXPECT_EQ(run.result.err, testsupport::tape_summary(0, 0));
            // Even with no block found, the TAP is created and left empty.
            EXPECT_TRUE(std::filesystem::exists(dir / "out.tap"));
            EXPECT_EQ(run.tap.size(), 0u);
        }
    }
}

TEST(BrimoltRun, RunsAppendingToOneTapAtOnceLeaveWholeRecords) {
    // Several runs save into one TAP at the same time; each record must land whole, so that the
    // TAP reads back as exactly the blocks of every run, each run's in its own order.
    constexpr int runs = 8;
    // Eight background runs of 1500 blocks each, all appending to the same out.tap.
    constexpr int blocks_per_run = 1500;
    ScratchDir dir;
    // Maps each block to the run and position it came from. It only works because every block is
    // unique, which the run and index bytes at its start guarantee.
    std::map<Bytes, std::pair<int, int>> origin;  // block -> (run, index in its recording)
    std::string script = "cd '" + dir.path.string() + "' || exit 1; ";
    for (int r = 0; r < runs; ++r) {
        Recording rec;
        for (int i = 0; i < blocks_per_run; ++i) {
            const auto tag = [](int v) { return static_cast<std::uint8_t>(v); };
            // The low and high bytes of i, which reaches 1499, identify a block within its run
            // together with r.
            Bytes data{tag(r), tag(i), tag(i >> 8)};
            // The noise length varies from 0 to 49, so records differ in size. For example, i = 3
            // gives 111 % 50 = 11 bytes of noise.
            const auto noise_length = static_cast<std::size_t>(i * 37 % 50);
            const Bytes noise = testsupport::pseudo_random(noise_length, static_cast<std::uint32_t>(r * 1000 + i));
            data.insert(data.end(), noise.begin(), noise.end());
            const Bytes block = tape_block(255, data);
            origin[block] = {r, i};
            // Short pilots and blocks: many saves close together, where records would meet.
            rec.pilot(12);
            rec.cycle(2, 2);
            rec.data(block);
            rec.cycle(40, 40);
        }
        const std::string n = std::to_string(r);
        testsupport::write_file(dir / ("in" + n + ".smp"), rec.samples);
        testsupport::write_file(dir / ("answers" + n), "in" + n + ".smp\nout.tap\n");
        // Each run goes in a background group with stdout discarded and its stderr and exit status
        // kept in per-run files. The "wait" appended below lets the shell return only once all
        // runs have finished.
        script += "{ '" + testsupport::program_path("brimolt").string() + "' < answers" + n +
                  " > /dev/null 2> err" + n + "; echo $? > status" + n + "; } & ";
    }
    ASSERT_EQ(testsupport::shell(script + "wait"), 0);
    for (int r = 0; r < runs; ++r) {
        const std::string n = std::to_string(r);
        // echo $? writes the run's status followed by a newline.
        EXPECT_EQ(testsupport::read_file(dir / ("status" + n)), Bytes({'0', '\n'})) << "run " << r;
        const Bytes err = testsupport::read_file(dir / ("err" + n));
        EXPECT_EQ(std::string(err.begin(), err.end()), testsupport::tape_summary(blocks_per_run, 0)) << "run " << r;
    }
    const Bytes tap = testsupport::read_file(dir / "out.tap");
    std::vector<int> next(runs, 0);
    std::size_t at = 0;
    // Walks the TAP record by record. Each record is a 16-bit little-endian length followed by
    // that many bytes; for example, 0x05 0x00 introduces 5 bytes.
    while (at + 2 <= tap.size()) {
        const std::size_t length = tap[at] | (tap[at + 1] << 8);
        ASSERT_LE(at + 2 + length, tap.size()) << "record at " << at << " runs past the end";
        // A torn or interleaved record would match no block in the map.
        const auto found = origin.find(Bytes(tap.begin() + at + 2, tap.begin() + at + 2 + length));
        ASSERT_NE(found, origin.end()) << "record at " << at << " is no block of any run";
        const auto [run, index] = found->second;
        // Each run's blocks must appear at index 0, 1, 2 and so on, which also rules out
        // duplicates.
        ASSERT_EQ(index, next[run]) << "run " << run << " out of order at " << at;
        ++next[run];
        at += 2 + length;
    }
    // No partial record is left at the end, and every block of every run was found.
    EXPECT_EQ(at, tap.size());
    EXPECT_EQ(next, std::vector<int>(runs, blocks_per_run));
}

// Each failure ends with status 1, and the output stops at the prompt for whichever file failed.
TEST(BrimoltRun, FilesThatCannotBeOpened) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "adir");
    testsupport::write_file(dir / "in.smp", Bytes{1, 2, 3});
    struct Case {
        const char* what;
        std::string input;
        std::string out;
    };
    const Case cases[] = {
        {"missing SMP", "missing.smp\nout.tap\n", banner + "\nIntroduce el nombre del fichero SMP:" + open_error},
        {"SMP is a directory", "adir\nout.tap\n", banner + "\nIntroduce el nombre del fichero SMP:" + open_error},
        {"no SMP name at all", "", banner + "\nIntroduce el nombre del fichero SMP:" + open_error},
        {"TAP is a directory", "in.smp\nadir\n", banner + prompts + open_error},
        {"TAP in a missing folder", "in.smp\nnowhere/out.tap\n", banner + prompts + open_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.cwd = dir.path;
        options.input = c.input;
        auto result = testsupport::run_program(testsupport::program_path("brimolt"), options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.out);
    }
}

// The TAP is named as the SMP itself through relative, absolute, symlinked and hard-linked paths.
// The hard link shares no name with in.smp. Every variant is refused with status 1, and the
// recording is left byte for byte as it was.
TEST(BrimoltRun, TapThatIsTheRecordingItselfIsRefused) {
    ScratchDir dir;
    Recording rec;
    rec.block(tape_block(255, {1, 2, 3}));
    testsupport::write_file(dir / "in.smp", rec.samples);
    std::filesystem::create_symlink("in.smp", dir / "symlink.smp");
    std::filesystem::create_hard_link(dir / "in.smp", dir / "hardlink.smp");
    for (const std::string& tap : {std::string("in.smp"), std::string("./in.smp"), (dir / "in.smp").string(),
                                   std::string("symlink.smp"), std::string("hardlink.smp")}) {
        SCOPED_TRACE(tap);
        RunOptions options;
        options.cwd = dir.path;
        options.input = "in.smp\n" + tap + "\n";
        auto result = testsupport::run_program(testsupport::program_path("brimolt"), options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, banner + prompts + open_error);
        EXPECT_EQ(result.err, "Error: el fichero TAP es el propio fichero SMP\n");
        EXPECT_EQ(testsupport::read_file(dir / "in.smp"), rec.samples);
    }
}

TEST(BrimoltRun, LongFileNames) {
    ScratchDir dir;
    std::filesystem::path deep = dir.path;
    std::string relative;
    // Directories of 60 'd' characters are nested until the relative path reaches 300 characters.
    // Each level adds 61, so the loop stops at 305 after five levels.
    while (relative.size() < 300) {
        relative += std::string(60, 'd') + "/";
        std::filesystem::create_directory(dir.path / relative);
    }
    const std::string smp = relative + std::string(100, 's') + ".smp";
    const std::string tap = relative + std::string(100, 't') + ".tap";
    const Bytes block = tape_block(255, {1, 2, 3});
    Recording rec;
    rec.block(block);
    testsupport::write_file(dir / smp, rec.samples);
    RunOptions options;
    options.cwd = dir.path;
    options.input = smp + "\n" + tap + "\n";
    auto result = testsupport::run_program(testsupport::program_path("brimolt"), options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(testsupport::read_file(dir / tap), tap_record(block));
}

TEST(BrimoltRun, FailedTapWriteIsReportedAndDecodingGoesOn) {
    // Every write to /dev/full fails with no space left on the device.
    REQUIRE_OR_SKIP(std::filesystem::exists("/dev/full"), "/dev/full");
    ScratchDir dir;
    Recording rec;
    rec.block(tape_block(0, {1}));
    rec.block(tape_block(0, {2}));
    testsupport::write_file(dir / "in.smp", rec.samples);
    RunOptions options;
    options.cwd = dir.path;
    options.input = "in.smp\n/dev/full\n";
    auto result = testsupport::run_program(testsupport::program_path("brimolt"), options);
    EXPECT_EQ(result.status, 1);
    // One error line for each block's failed save, then the summary. The exit status is 1, yet
    // decoding goes on after the first failure.
    EXPECT_EQ(result.err, "Error: No space left on device\nError: No space left on device\n" +
                              testsupport::tape_summary(2, 0));
    // Both blocks were still offered.
    EXPECT_NE(result.out.find(question), result.out.rfind(question));
}

}  // namespace

namespace {

}  // namespace
