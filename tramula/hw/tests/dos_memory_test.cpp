// DOS memory: the placement rule, blocks handed out and freed, the vector table.
#include <gtest/gtest.h>

#include "hw/dos_memory.h"

namespace tramula {
namespace {

// A paragraph qualifies when both 32000-byte halves of a 64 KB buffer, at paragraph*16 and 32768
// bytes later, keep their first and last byte in one 64 KB page. For 0x2000 the halves end at
// 0x27CFF and 0x2FCFF, so it qualifies.
bool halves_inside_their_pages(std::uint16_t paragraph) {
    for (std::uint32_t half : {paragraph * 16u, paragraph * 16u + 32768u})
        if (half >> 16 != (half + 31999) >> 16) return false;
    return true;
}

// Within paragraphs 0x1000 to 0x1FFF the rule holds for 0x1000 to 0x1030 and 0x1800 to 0x1830, 49
// each, giving 98.
TEST(DosMemory, PlacementRuleMatchesThePagesAndLeaves98PositionsPerPage) {
    int qualifying = 0;
    for (std::uint32_t p = 0x1000; p < 0x2000; ++p) {
        EXPECT_EQ(placement_ok(static_cast<std::uint16_t>(p)), halves_inside_their_pages(static_cast<std::uint16_t>(p))) << std::hex << p;
        qualifying += placement_ok(static_cast<std::uint16_t>(p));
    }
    EXPECT_EQ(qualifying, 98);
}

// The block starts at the first qualifying paragraph at or above arena_start: 0x2031 is one past
// the 0x2000 to 0x2030 band, so it moves to 0x2800.
TEST(DosMemory, BufferIsPlacedByTheRule) {
    struct Case {
        std::uint16_t arena_start, expected;
    } cases[] = {{0x1C00, 0x2000}, {0x2000, 0x2000}, {0x2031, 0x2800}, {0x2123, 0x2800}, {0x2831, 0x3000}};
    for (const Case& c : cases) {
        DosMemory dos;
        dos.arena_start = c.arena_start;
        std::uint16_t segment = 0;
        ASSERT_EQ(dos_allocate(dos, 4096, segment), 0);
        EXPECT_EQ(segment, c.expected) << std::hex << c.arena_start;
        EXPECT_TRUE(halves_inside_their_pages(segment));
    }
}

// Error 8 is no room and 9 a segment that is no allocated block, as in DOS; freeing the first
// block lets the next request take that same segment.
TEST(DosMemory, RunsOutAndFrees) {
    DosMemory dos;
    std::uint16_t segment = 0, first = 0;
    ASSERT_EQ(dos_allocate(dos, 4096, first), 0);
    int blocks = 1;
    while (dos_allocate(dos, 4096, segment) == 0) ++blocks;
    EXPECT_EQ(blocks, 8);  // 0x2000 up to the 640 KB line, one 64 KB page each
    EXPECT_EQ(dos_allocate(dos, 4096, segment), 8);
    EXPECT_EQ(dos_free(dos, first), 0);
    EXPECT_EQ(dos_free(dos, first), 9);
    EXPECT_EQ(dos_allocate(dos, 4096, segment), 0);
    EXPECT_EQ(segment, first);
}

TEST(DosMemory, VectorsAreSetOneByOneAndResetPointsEveryOneAtTheBios) {
    DosMemory dos;
    dos_reset(dos);
    std::uint16_t segment = 0;
    ASSERT_EQ(dos_allocate(dos, 4096, segment), 0);
    dos_memory(dos, segment, 1)[0] = 0x5A;
    const FarPointer handler{0xC800, 3};
    dos_set_vector(dos, 0x0D, handler);
    EXPECT_EQ(dos_get_vector(dos, 0x0D), handler);
    EXPECT_EQ(dos_get_vector(dos, 0x0C), bios_default_routine);
    EXPECT_EQ(dos_get_vector(dos, 0x0E), bios_default_routine);
    dos_reset(dos);
    EXPECT_EQ(dos_memory(dos, segment, 1)[0], 0);
    EXPECT_EQ(dos_free(dos, segment), 9);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(dos_get_vector(dos, static_cast<std::uint8_t>(v)), bios_default_routine) << v;
}

// The span stops at the 1 MB end: paragraph 0xFFFF starts at 0xFFFF0, 16 bytes short of 0x100000.
TEST(DosMemory, MemoryIsCutAtTheEndOfTheAddressSpace) {
    DosMemory dos;
    EXPECT_EQ(dos_memory(dos, 0x2000, 32000).size(), 32000u);
    EXPECT_EQ(dos_memory(dos, 0xFFFF, 32000).size(), 16u);
}

}  // namespace
}  // namespace tramula
