// The TZX writer, read back by independent tools: tzxlist's listing of every block kind, tapeconv's
// TAP of the data blocks, tape2wav's rendering of a direct recording; the file put in place whole.
#include "tzx_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tape_fixtures.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::ScratchDir;

std::string read_text(const fs::path& path) {
    const Bytes bytes = testsupport::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// tzxlist's listing cut into its blocks, each from its "--= Block #" line.
std::vector<std::string> listed_blocks(const std::string& listing) {
    std::vector<std::string> blocks;
    for (std::size_t at = listing.find("--= Block #"); at != std::string::npos;) {
        const std::size_t next = listing.find("--= Block #", at + 1);
        blocks.push_back(listing.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return blocks;
}

TEST(TzxWriter, EveryBlockKindAsTzxlistAndTapeconvReadIt) {
    REQUIRE_TOOLS("tzxlist", "tapeconv", "tape2wav");
    const Bytes header = testsupport::header_block(3, "turbo", 300, 32768);
    const Bytes data = testsupport::tape_block(255, testsupport::pseudo_random(300, 7));
    const Bytes tail = testsupport::tape_block(0x42, {1, 2, 3});
    tape::TurboTiming fast;
    fast.pilot_pulse = 1800;
    fast.pilot_pulses = 3000;
    fast.sync1 = 500;
    fast.sync2 = 600;
    fast.bit0 = 600;
    fast.bit1 = 1200;
    fast.bits_in_last_byte = 6;
    const tape::TurboTiming rom;
    struct Case {
        std::function<int(tape::TzxWriter&)> add;
        std::vector<std::string> lines;  // that tzxlist shows for the block
    };
    const Case cases[] = {
        {[&](tape::TzxWriter& w) { return tape::tzx_add_standard(w, header, 1000); },
         {"Block type 0x10 (Standard Speed Data)", "Block length: 19 bytes", "Bytes: \"turbo     \" CODE  32768, 300",
          "Checksum: ", "(PASS)", "Pause length: 1000 ms"}},
        {[&](tape::TzxWriter& w) { return tape::tzx_add_turbo(w, data, rom, 0); },
         {"Block type 0x11 (Turbo Speed Data)", "8063 pilot pulses of 2168 tstates", "Sync pulses of 667 and 735 tstates",
          "Data bits are 855 (reset) and 1710 (set) tstates", "Data length: 302 bytes (8 bits in last byte used)",
          "Pause length: 0 ms"}},
        {[&](tape::TzxWriter& w) { return tape::tzx_add_turbo(w, data, fast, 500); },
         {"Block type 0x11 (Turbo Speed Data)", "3000 pilot pulses of 1800 tstates", "Sync pulses of 500 and 600 tstates",
          "Data bits are 600 (reset) and 1200 (set) tstates", "Data length: 302 bytes (6 bits in last byte used)",
          "Pause length: 500 ms"}},
        {[&](tape::TzxWriter& w) { return tape::tzx_add_pure_data(w, tail, fast, 2000); },
         {"Block type 0x14 (Pure Data)", "Data bits are 600 (reset) and 1200 (set) tstates",
          "Data length: 5 bytes (6 bits in last byte used)", "Pause length: 2000 ms"}},
        {[&](tape::TzxWriter& w) { return tape::tzx_add_direct(w, Bytes(21, 1), 79, 200); },
         {"Block type 0x15 (Raw Data)", "Length: 3 bytes", "Bits in last byte: 5", "Each bit is 79 tstates",
          "Pause length: 200 ms"}},
        {[&](tape::TzxWriter& w) { return tape::tzx_add_pause(w, 300); }, {"Block type 0x20 (Pause)", "Length: 300 ms"}},
    };
    const tape::TzxWriterPtr writer = tape::tzx_new();
    ASSERT_TRUE(writer);
    for (const Case& c : cases) ASSERT_EQ(c.add(*writer), 0);
    ScratchDir dir;
    ASSERT_EQ(tape::tzx_write(*writer, (dir / "t.tzx").string()), 0);

    ASSERT_EQ(testsupport::shell("cd '" + dir.path.string() + "' && tzxlist t.tzx > list.txt"), 0);
    const std::vector<std::string> blocks = listed_blocks(read_text(dir / "list.txt"));
    ASSERT_EQ(blocks.size(), std::size(cases));
    for (std::size_t i = 0; i < blocks.size(); ++i)
        for (const std::string& line : cases[i].lines) EXPECT_NE(blocks[i].find(line), std::string::npos) << line << "\n" << blocks[i];

    // The data blocks' bytes as another reader takes them, in tape order.
    ASSERT_EQ(testsupport::shell("cd '" + dir.path.string() + "' && tapeconv t.tzx t.tap 2>/dev/null"), 0);
    EXPECT_EQ(testsupport::read_file(dir / "t.tap"),
              testsupport::concat({testsupport::tap_record(header), testsupport::tap_record(data),
                                   testsupport::tap_record(data), testsupport::tap_record(tail)}));
    EXPECT_EQ(testsupport::shell("cd '" + dir.path.string() + "' && tape2wav t.tzx t.wav"), 0);
}

// At 35000 samples a second a sample lasts 100 T-states, so tape2wav plays a direct recording of
// 100 T-states a sample back sample for sample: the levels come out in order, the first one first.
TEST(TzxWriter, DirectRecordingPlaysBackItsLevels) {
    REQUIRE_TOOLS("tape2wav", "sox");
    const Bytes cases[] = {
        {1},
        {0, 1, 0, 0},
        {1, 0, 1, 1, 0, 0, 0, 1},
        {1, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0},
        [] {
            Bytes levels;
            for (std::uint8_t byte : testsupport::pseudo_random(40, 3))
                for (int bit = 0; bit < 8; ++bit) levels.push_back((byte >> bit) & 1);
            levels.resize(317);
            return levels;
        }(),
    };
    for (const Bytes& levels : cases) {
        SCOPED_TRACE(levels.size());
        ScratchDir dir;
        const tape::TzxWriterPtr writer = tape::tzx_new();
        ASSERT_TRUE(writer);
        ASSERT_EQ(tape::tzx_add_direct(*writer, levels, 100, 0), 0);
        ASSERT_EQ(tape::tzx_write(*writer, (dir / "d.tzx").string()), 0);
        ASSERT_EQ(testsupport::shell("cd '" + dir.path.string() + "' && tape2wav -r 35000 d.tzx d.wav && sox d.wav -t s8 d.raw"), 0);
        Bytes played;
        for (std::uint8_t sample : testsupport::read_file(dir / "d.raw")) played.push_back(static_cast<std::int8_t>(sample) > 0);
        EXPECT_EQ(played, levels);
    }
}

// The file appears whole under its name: an earlier file is replaced, a link there is replaced
// rather than written through, nothing is left under a temporary name, and a name that cannot be
// made gives the system's reason.
TEST(TzxWriter, FileIsPutInPlaceWhole) {
    ScratchDir dir;
    const tape::TzxWriterPtr writer = tape::tzx_new();
    ASSERT_TRUE(writer);
    ASSERT_EQ(tape::tzx_add_standard(*writer, testsupport::tape_block(255, {1, 2}), 0), 0);
    testsupport::write_file(dir / "old.tzx", Bytes(5000, 0xEE));
    testsupport::write_file(dir / "target", Bytes{7});
    fs::create_symlink("target", dir / "link.tzx");
    fs::create_directory(dir / "adir");
    for (const char* name : {"new.tzx", "old.tzx", "link.tzx"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(tape::tzx_write(*writer, (dir / name).string()), 0);
        const Bytes written = testsupport::read_file(dir / name);
        EXPECT_EQ(std::string(written.begin(), written.begin() + 8), tape::tzx_signature);
        EXPECT_EQ(written.size(), 10u + 5 + 4);  // the file's header, then ID, pause, length and the block
        EXPECT_FALSE(fs::is_symlink(dir / name));
    }
    EXPECT_EQ(testsupport::read_file(dir / "target"), Bytes{7});
    EXPECT_EQ(tape::tzx_write(*writer, (dir / "missing" / "t.tzx").string()), ENOENT);
    EXPECT_EQ(tape::tzx_write(*writer, (dir / "adir").string()), EISDIR);
    EXPECT_EQ(tape::tzx_write(*writer, ""), ENOENT);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path)) ++files;
    EXPECT_EQ(files, 5u) << "new.tzx, old.tzx, link.tzx, target, adir and nothing else";
}

}  // namespace
