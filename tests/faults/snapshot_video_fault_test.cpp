// Full disks and unreadable inputs for mirtola and zerpina: a clear message on standard error,
// status 1, no crash, and no page directory left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "small_disk.h"
#include "tape_fixtures.h"
#include "testsupport.h"
#include "unreadable_input.h"

namespace {

namespace fs = std::filesystem;
using testsupport::SmallDisk;
using testsupport::Bytes;
using testsupport::UnreadableInput;

const std::string no_space = "Error: No space left on device\n";
constexpr std::size_t image_size = 49152;

// A 48K snapshot whose bytes differ, so that nothing of it compresses: SP, and Z80 version 1
// with a plain image (PC 0x8000).
Bytes image() { return testsupport::pseudo_random(image_size, 6); }

Bytes sp_snapshot() {
    Bytes file(38, 0);
    file[0] = 'S';
    file[1] = 'P';
    file[3] = 0xC0;
    file[5] = 0x40;
    file[31] = 0x80;
    const Bytes memory = image();
    file.insert(file.end(), memory.begin(), memory.end());
    return file;
}

Bytes z80_snapshot() {
    Bytes file(30, 0);
    file[7] = 0x80;
    file[29] = 1;
    const Bytes memory = image();
    file.insert(file.end(), memory.begin(), memory.end());
    return file;
}

// The destination fills the disk part way: the failure is reported once, whichever direction.
TEST_F(SmallDisk, MirtolaReportsADestinationThatFillsTheDisk) {
    testsupport::write_file(scratch / "juego.z80", z80_snapshot());
    testsupport::write_file(scratch / "juego.sp", sp_snapshot());
    fs::create_directory(scratch / "tmp");
    fill_leaving(24 * 1024);
    for (const char* source : {"juego.z80", "juego.sp"}) {
        SCOPED_TRACE(source);
        auto result = run("mirtola", std::string(source) + "\ndisk/out\n", {}, {{"TMPDIR", (scratch / "tmp").string()}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, no_space + "Aviso: el fichero destino ha quedado incompleto\n");
        EXPECT_EQ(result.out.find("Conversion concluida"), std::string::npos);
        EXPECT_LT(fs::file_size(disk / "out"), 38 + image_size);
        EXPECT_TRUE(fs::is_empty(scratch / "tmp"));
        fs::remove(disk / "out");
    }
}

// The page files go to TMPDIR; when that disk is full the run fails there and still leaves
// no page directory behind.
TEST_F(SmallDisk, MirtolaReportsPageFilesThatFillTheDisk) {
    testsupport::write_file(scratch / "juego.z80", z80_snapshot());
    fs::create_directory(disk / "tmp");
    fill_leaving(0);
    auto result = run("mirtola", "juego.z80\nout.sp\n", {}, {{"TMPDIR", (disk / "tmp").string()}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, no_space);
    // Pages that never reached their files would join as zeros: no conversion is claimed.
    EXPECT_EQ(result.out.find("Conversion concluida"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(disk / "tmp"));
}

TEST_F(SmallDisk, ZerpinaReportsAnOutputThatFillsTheDisk) {
    testsupport::write_file(scratch / "in.vga", Bytes(200000, 7));  // 600000 bytes of pixels
    auto result = run("zerpina", "", {"in.vga", "disk/out.raw"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, no_space);
}

// The conversion stops at the failed read: no conversion is claimed, and standard error says
// that the destination is incomplete. Through a link named .z80 the unreadable file is a Z80
// source, under its own name an SP source.
TEST_F(UnreadableInput, MirtolaReportsTheReadErrorNotAShortSource) {
    fs::create_directory(dir / "tmp");
    link("mem.z80");
    for (const std::string& source : {std::string("mem.z80"), path}) {
        SCOPED_TRACE(source);
        auto result = run("mirtola", source + "\nout\n", {}, {{"TMPDIR", (dir / "tmp").string()}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, read_error + "Aviso: el fichero destino ha quedado incompleto\n");
        EXPECT_EQ(result.out.find("Convertido"), std::string::npos);
        EXPECT_EQ(result.out.find("Conversion concluida"), std::string::npos);
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    }
}

}  // namespace
