// Byte channels over real temporary files: block-sized transfers, short sources, write failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "channels.h"
#include "testsupport.h"

namespace mirtola {
namespace {

using testsupport::Bytes;

TEST(Channels, ReadPastTheEndGivesZerosNotStaleBytes) {
    testsupport::ScratchDir dir;
    Bytes data(15000);
    // Each value is i % 251 + 1, so it runs 1 to 251 and is never zero; any zero read back must
    // come from past the end of the file.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 251 + 1);
    testsupport::write_file(dir / "in", data);
    ChannelTable table;
    console::FilePtr in = open_or_fail((dir / "in").string(), "rb");
    ASSERT_TRUE(in);
    ASSERT_EQ(channel_claim(table, in.get(), 'r'), 0);
    Bytes got(15000);
    // The 15000 bytes take two buffer loads: 10000 bytes, then the 5000 that remain.
    channel_read_block(table, got, in.get());
    EXPECT_EQ(got, data);
    EXPECT_FALSE(channel_ran_short(table, in.get()));
    // The second buffer load held only 5000 bytes; the rest of it must not leak from the first.
    Bytes beyond(12000, 0xAA);
    // The file has nothing left, so all 12000 bytes must come back as zeros; the 0xAA fill shows
    // that every byte was overwritten.
    channel_read_block(table, beyond, in.get());
    EXPECT_EQ(beyond, Bytes(12000, 0));
    EXPECT_TRUE(channel_ran_short(table, in.get()));
    channel_release(table, in.get());
    EXPECT_EQ(channel_find(table, in.get()), nullptr);
}

// A full buffer goes out when the next byte comes or at flush: one request per 10000 bytes.
TEST(Channels, WritesWholeBlocks) {
    testsupport::ScratchDir dir;
    struct Case {
        std::size_t count;
        std::uintmax_t before_flush;  // file size before the flush
    } cases[] = {{0, 0}, {1, 0}, {10000, 0}, {10001, 10000}, {25000, 20000}};
    // For 25000 bytes, two full blocks (20000) go out and 5000 stay buffered; exactly 10000 stays
    // buffered too, because a full buffer goes out only when byte 10001 arrives.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const auto path = dir / "out";
        ChannelTable table;
        console::FilePtr out = open_or_fail(path.string(), "wb");
        ASSERT_EQ(channel_claim(table, out.get(), 'w'), 0);
        Bytes data(c.count);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
        channel_write_block(table, data, out.get());
        // Flushing stdio's own buffer makes the file size show only what the channel has handed
        // over.
        std::fflush(out.get());
        EXPECT_EQ(std::filesystem::file_size(path), c.before_flush);
        EXPECT_EQ(channel_flush_release(table, out.get()), 0);
        EXPECT_EQ(console::close_file(out), 0);
        EXPECT_EQ(testsupport::read_file(path), data);
        EXPECT_EQ(channel_find(table, out.get()), nullptr);
    }
}

TEST(Channels, FailedWriteIsKeptUntilTheFlush) {
    REQUIRE_OR_SKIP(std::filesystem::exists("/dev/full"), "/dev/full");
    ChannelTable table;
    console::FilePtr out = open_or_fail("/dev/full", "wb");
    ASSERT_TRUE(out);
    ASSERT_EQ(channel_claim(table, out.get(), 'w'), 0);
    // The 10001st byte sends the first full block to /dev/full, where the write fails with ENOSPC.
    channel_write_block(table, Bytes(10001, 1), out.get());  // the first block fails here
    // errno is cleared so that the check below sees only what channel_flush_release leaves there.
    errno = 0;
    EXPECT_EQ(channel_flush_release(table, out.get()), -1);
    EXPECT_EQ(errno, ENOSPC);
}

TEST(Channels, SlotsAreReusedLowestFirst) {
    ChannelTable table;
    std::array<console::FilePtr, channel_count> files;
    for (auto& file : files) {
        file = console::FilePtr(std::tmpfile());
        ASSERT_EQ(channel_claim(table, file.get(), 'w'), 0);
    }
    console::FilePtr extra(std::tmpfile());
    EXPECT_EQ(channel_claim(table, extra.get(), 'w'), -1);
    // Releasing slot 1 frees it, and the next claim takes it even in a different mode.
    channel_release(table, files[1].get());
    ASSERT_EQ(channel_claim(table, extra.get(), 'r'), 0);
    EXPECT_EQ(channel_find(table, extra.get()), &table.slots[1]);
}

}  // namespace
}  // namespace mirtola
