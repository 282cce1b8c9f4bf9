// The tape programs' output file: an output that is the input refused under any name, earlier
// records kept, records of writers at once never mixed, and a record that a full disk cut short
// taken back off.
#include "tap_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "small_disk.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::read_file;
using testsupport::ScratchDir;
using testsupport::write_file;

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A TAP record: the length field, then `length` copies of `fill`.
Bytes record(std::uint16_t length, std::uint8_t fill) {
    Bytes bytes{static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)};
    bytes.resize(2 + length, fill);
    return bytes;
}

int append(const console::FilePtr& output, const Bytes& bytes) { return tape::append_whole(fileno(output.get()), bytes); }

TEST(OpenOutput, TheInputUnderAnyNameIsRefusedAndLeftAsItWas) {
    ScratchDir dir;
    const Bytes input_bytes = record(3, 0x11);
    write_file(dir.path / "in.tap", input_bytes);
    fs::create_symlink("in.tap", dir.path / "symlink.tap");
    fs::create_hard_link(dir.path / "in.tap", dir.path / "hardlink.tap");
    fs::create_directory(dir.path / "adir");
    const Bytes old = record(2, 0x22);
    write_file(dir.path / "old.bin", old);
    const console::FilePtr input = console::open_file((dir.path / "in.tap").string(), "rb");
    ASSERT_TRUE(input);

    const struct {
        std::string name;
        tape::OutputOpen expected;
    } cases[] = {
        {(dir.path / "in.tap").string(), tape::OutputOpen::is_input},
        {(dir.path / "adir" / ".." / "in.tap").string(), tape::OutputOpen::is_input},
        {(dir.path / "symlink.tap").string(), tape::OutputOpen::is_input},
        {(dir.path / "hardlink.tap").string(), tape::OutputOpen::is_input},
        {(dir.path / "adir").string(), tape::OutputOpen::failed},
        {(dir.path / "nowhere" / "out.tap").string(), tape::OutputOpen::failed},
        {"", tape::OutputOpen::failed},
        {(dir.path / "new.tap").string(), tape::OutputOpen::opened},
        {(dir.path / "old.bin").string(), tape::OutputOpen::opened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console::FilePtr output(std::tmpfile());  // a previous output must not survive a refusal
        EXPECT_EQ(tape::open_output(c.name, fileno(input.get()), output), c.expected);
        EXPECT_EQ(output != nullptr, c.expected == tape::OutputOpen::opened);
        if (output) {
            EXPECT_EQ(append(output, record(1, 0x33)), 0);
        }
    }
    EXPECT_EQ(read_file(dir.path / "in.tap"), input_bytes);
    EXPECT_EQ(read_file(dir.path / "new.tap"), record(1, 0x33));
    EXPECT_EQ(read_file(dir.path / "old.bin"), concat(old, record(1, 0x33)));
}

// Each writer has a file of its own open on one path, as two runs of a program would, and they
// start together. Records split over two writes mix here more often than not; whole ones never.
TEST(AppendWhole, RecordsOfWritersAtOnceNeverMix) {
    ScratchDir dir;
    const fs::path path = dir.path / "shared.tap";
    constexpr int writers = 2;
    constexpr int records_each = 5000;
    std::vector<std::thread> threads;
    std::vector<int> errors(writers, -1);
    std::latch start(writers);
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            const console::FilePtr output = console::open_file(path.string(), "a+b");
            start.arrive_and_wait();
            if (!output) return;
            int error = 0;
            for (int n = 0; n < records_each && error == 0; ++n)
                error = append(output, record(static_cast<std::uint16_t>(10 + 37 * n % 500), static_cast<std::uint8_t>(w + 1)));
            errors[static_cast<std::size_t>(w)] = error;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(errors, std::vector<int>(writers, 0));

    const Bytes file = read_file(path);
    std::vector<int> counts(writers + 1, 0);
    std::size_t at = 0;
    while (at + 2 <= file.size()) {
        const std::size_t length = file[at] | file[at + 1] << 8;
        ASSERT_LE(at + 2 + length, file.size()) << "record at " << at;
        const std::uint8_t fill = file[at + 2];
        ASSERT_TRUE(fill >= 1 && fill <= writers) << "record at " << at;
        for (std::size_t i = 0; i < length; ++i) ASSERT_EQ(file[at + 2 + i], fill) << "record at " << at;
        ++counts[fill];
        at += 2 + length;
    }
    EXPECT_EQ(at, file.size());
    for (int w = 1; w <= writers; ++w) EXPECT_EQ(counts[static_cast<std::size_t>(w)], records_each);
}

TEST(AppendWhole, AWriteThatTakesNothingGivesItsError) {
    REQUIRE_OR_SKIP(fs::exists("/dev/full"), "/dev/full");
    const console::FilePtr output = console::open_file("/dev/full", "a+b");
    ASSERT_TRUE(output);
    EXPECT_EQ(append(output, record(10, 1)), ENOSPC);
    EXPECT_EQ(append(output, {}), 0);  // nothing to write is no failure
}

// A tiny tmpfs of its own, so that a disk really fills up part way through a record.
using FullDisk = testsupport::SmallDisk;

TEST_F(FullDisk, ARecordCutShortComesBackOffAndTheNextOneFits) {
    const Bytes old = record(2, 0x77);
    write_file(disk / "out.tap", old);
    fill_leaving(8192);
    const console::FilePtr output = console::open_file((disk / "out.tap").string(), "a+b");
    ASSERT_TRUE(output);

    EXPECT_EQ(append(output, record(20000, 0x55)), ENOSPC);
    EXPECT_EQ(read_file(disk / "out.tap"), old);
    const Bytes small = record(100, 0x66);
    EXPECT_EQ(append(output, small), 0);
    EXPECT_EQ(read_file(disk / "out.tap"), concat(old, small));
}

}  // namespace
