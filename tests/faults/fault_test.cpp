// Full disks and unreadable inputs: a clear message, status 1, no crash, and nothing that an
// append-mode output already held is lost or damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "small_disk.h"
#include "tape_fixtures.h"
#include "testsupport.h"
#include "unreadable_input.h"

namespace {

using testsupport::SmallDisk;
using testsupport::Bytes;
using testsupport::UnreadableInput;

// The TAP already holds two records and the disk is filled to the last byte, so neither new block
// can be appended. The file must come out byte for byte as before.
TEST_F(SmallDisk, BrimoltKeepsTheRecordsTheTapAlreadyHeld) {
    const Bytes old = testsupport::concat({testsupport::tap_record(testsupport::tape_block(0, {1, 2})),
                                           testsupport::tap_record(testsupport::tape_block(255, Bytes(500, 3)))});
    testsupport::write_file(disk / "out.tap", old);
    fill_leaving(0);
    testsupport::Recording rec;
    rec.block(testsupport::tape_block(255, testsupport::pseudo_random(6000, 1)));
    rec.block(testsupport::tape_block(255, testsupport::pseudo_random(7000, 2)));
    testsupport::write_file(scratch / "in.smp", rec.samples);
    auto result = run("brimolt", "in.smp\ndisk/out.tap\n");
    EXPECT_EQ(result.status, 1);
    // Standard error is compared whole: one failure line per block, in order, and only then the
    // tape summary for two blocks.
    EXPECT_EQ(result.err, "Error: No space left on device\nError: No space left on device\n" + testsupport::tape_summary(2, 0));
    EXPECT_EQ(testsupport::read_file(disk / "out.tap"), old);
}

// The same holds for quendar: an existing BIN of 1000 bytes of 0x77 and a full disk, so both
// 9000-byte blocks fail and the BIN is unchanged.
TEST_F(SmallDisk, QuendarKeepsWhatTheBinAlreadyHeld) {
    const Bytes old(1000, 0x77);
    testsupport::write_file(disk / "out.bin", old);
    fill_leaving(0);
    testsupport::write_file(scratch / "in.tap",
                            testsupport::concat({testsupport::tap_record(testsupport::tape_block(255, Bytes(9000, 1))),
                                                 testsupport::tap_record(testsupport::tape_block(255, Bytes(9000, 2)))}));
    auto result = run("quendar", "in.tap\ndisk/out.bin\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Error: No space left on device\nError: No space left on device\n" + testsupport::tape_summary(2, 0));
    EXPECT_EQ(testsupport::read_file(disk / "out.bin"), old);
}

TEST_F(SmallDisk, ARecordCutShortComesOffAgainAndTheNextOneFits) {
    // The disk takes part of the big block; that part is cut back off, and the small block after
    // it then has room. The file holds whole records and blocks only.
    using testsupport::tap_record;
    using testsupport::tape_block;
    const Bytes old_tap = tap_record(tape_block(0, {1, 2}));
    const Bytes old_bin(100, 0x77);
    testsupport::write_file(disk / "out.tap", old_tap);
    testsupport::write_file(disk / "out.bin", old_bin);
    // With 8192 bytes free, the 20000-byte block cannot fit and only part of it lands. The
    // 100-byte block fits once that part is cut off again.
    fill_leaving(8192);
    const Bytes big = tape_block(255, testsupport::pseudo_random(20000, 3));
    const Bytes small = tape_block(255, testsupport::pseudo_random(100, 4));
    testsupport::Recording rec;
    rec.block(big);
    rec.block(small);
    testsupport::write_file(scratch / "in.smp", rec.samples);
    // The same two blocks are written as a TAP for quendar, so both programs meet the big block
    // first and the small one after.
    testsupport::write_file(scratch / "in.tap", testsupport::concat({tap_record(big), tap_record(small)}));

    auto result = run("brimolt", "in.smp\ndisk/out.tap\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Error: No space left on device\n" + testsupport::tape_summary(2, 0));
    // Only the old record and the small block's record remain; nothing of the big block is left.
    EXPECT_EQ(testsupport::read_file(disk / "out.tap"), testsupport::concat({old_tap, tap_record(small)}));

    // quendar runs on the same disk, with whatever space is left after brimolt's run.
    result = run("quendar", "in.tap\ndisk/out.bin\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Error: No space left on device\n" + testsupport::tape_summary(2, 0));
    // The BIN takes the small block without its first byte, the 255 flag given to tape_block, and
    // without its last byte.
    EXPECT_EQ(testsupport::read_file(disk / "out.bin"),
              testsupport::concat({old_bin, Bytes(small.begin() + 1, small.end() - 1)}));
}

// The report directory sits on the full disk while the TAP goes to scratch, so only the report
// fails.
TEST_F(SmallDisk, BrimoltReportOnAFullDiskIsToldAndTheTapStillWritten) {
    // The report cannot be written: said once, nothing left half written, and the TAP elsewhere is whole.
    std::filesystem::create_directory(disk / "informe");
    fill_leaving(0);
    Bytes bad = testsupport::tape_block(255, testsupport::pseudo_random(3000, 5));
    // Flipping the low bit of the last byte makes the block differ from what was saved. The
    // summary then counts it in its second figure, tape_summary(1, 1).
    bad.back() ^= 1;
    testsupport::Recording rec;
    rec.block(bad);
    testsupport::write_file(scratch / "in.smp", rec.samples);
    auto result = run("brimolt", "in.smp\nout.tap\n", {"--report", "disk/informe"});
    EXPECT_EQ(result.status, 1);
    const std::string full = ": No space left on device\n";
    EXPECT_EQ(result.err, "Error: no se puede escribir el informe en disk/informe/report.txt" + full +
                              testsupport::tape_summary(1, 1));
    // No half-written report.txt stays behind.
    EXPECT_TRUE(std::filesystem::is_empty(disk / "informe"));
    EXPECT_EQ(testsupport::read_file(scratch / "out.tap"), testsupport::tap_record(bad));
}

// Each program's output is filled beforehand; an input that cannot be read must leave that output
// as it was.
TEST_F(UnreadableInput, TapeProgramsReportTheReadErrorAndKeepTheirOutput) {
    const Bytes old_tap = testsupport::tap_record(testsupport::tape_block(0, {4}));
    testsupport::write_file(dir / "out.tap", old_tap);
    testsupport::write_file(dir / "out.bin", Bytes{9, 9});
    struct Case {
        const char* program;
        std::string input;
        std::filesystem::path output;
        Bytes kept;
    };
    const Case cases[] = {
        {"brimolt", path + "\nout.tap\n", dir / "out.tap", old_tap},
        {"quendar", path + "\nout.bin\n", dir / "out.bin", Bytes{9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        auto result = run(c.program, c.input);
        EXPECT_EQ(result.status, 1);
        // The fixture's read_error comes first, then the summary for no blocks at all.
        EXPECT_EQ(result.err, read_error + testsupport::tape_summary(0, 0));
        EXPECT_EQ(testsupport::read_file(c.output), c.kept);
    }
}

}  // namespace
