// The virtual PC itself: DOS memory and its placement rule, the card's jumper settings.
#include <gtest/gtest.h>

#include "machine.h"

namespace tramula {
namespace {

// Each half of the 64 KB buffer, at offsets 0 and 32768 from paragraph*16, must keep its 32000
// bytes in one 64 KB page; 0x1030 passes, but 0x1031's second half runs from 0x18310 to 0x2000F,
// crossing a page.
bool halves_inside_their_pages(std::uint16_t paragraph) {
    for (std::uint32_t half : {paragraph * 16u, paragraph * 16u + 32768u})
        if (half >> 16 != (half + 31999) >> 16) return false;
    return true;
}

TEST(DosMemory, PlacementRuleMatchesThePagesAndLeaves98PositionsPerPage) {
    int qualifying = 0;
    // Paragraphs 0x1000 to 0x1FFF span exactly one page; 49 offsets near its start and 49 near its
    // middle give 98.
    for (std::uint32_t p = 0x1000; p < 0x2000; ++p) {
        EXPECT_EQ(placement_ok(static_cast<std::uint16_t>(p)), halves_inside_their_pages(static_cast<std::uint16_t>(p))) << std::hex << p;
        qualifying += placement_ok(static_cast<std::uint16_t>(p));
    }
    EXPECT_EQ(qualifying, 98);
}

TEST(DosMemory, BufferIsPlacedByTheRule) {
    struct Case {
        std::uint16_t arena_start, expected;
    } cases[] = {{0x1C00, 0x2000}, {0x2000, 0x2000}, {0x2031, 0x2800}, {0x2123, 0x2800}, {0x2831, 0x3000}};
    for (const Case& c : cases) {
        Machine m;
        m.arena_start = c.arena_start;
        std::uint16_t segment = 0;
        ASSERT_EQ(dos_allocate(m, 4096, segment), 0);
        EXPECT_EQ(segment, c.expected) << std::hex << c.arena_start;
        EXPECT_TRUE(halves_inside_their_pages(segment));
    }
}

TEST(DosMemory, RunsOutAndFrees) {
    Machine m;
    std::uint16_t segment = 0, first = 0;
    ASSERT_EQ(dos_allocate(m, 4096, first), 0);
    int blocks = 1;
    while (dos_allocate(m, 4096, segment) == 0) ++blocks;
    EXPECT_EQ(blocks, 8);  // 0x2000 up to the 640 KB line, one 64 KB page each
    EXPECT_EQ(dos_allocate(m, 4096, segment), 8);
    EXPECT_EQ(dos_free(m, first), 0);
    // A second free of the same block fails with 9; afterwards the freed block is handed out
    // again.
    EXPECT_EQ(dos_free(m, first), 9);
    EXPECT_EQ(dos_allocate(m, 4096, segment), 0);
    EXPECT_EQ(segment, first);
}

TEST(CardJumperSettings, ParsesTheCardsSettings) {
    struct Case {
        const char* text;
        bool ok;
        std::uint16_t base = 0;
        int irq = 0, dma = 0;
    } cases[] = {
        {"A220 I5 D1", true, 0x220, 5, 1}, {"D3 I7 A240", true, 0x240, 7, 3}, {"A2a0 I2 D0", true, 0x2A0, 2, 0},
        {"A220 I5", false}, {"A220 I8 D1", false}, {"A220 I5 D4", false}, {"A330 I5 D1", false},
        {"A221 I5 D1", false}, {"A220 I5 D1 T3", false}, {"", false},
    };
    for (const Case& c : cases) {
        CardJumpers j;
        EXPECT_EQ(parse_card_jumpers(c.text, j), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(j.base, c.base) << c.text;
            EXPECT_EQ(j.irq, c.irq) << c.text;
            EXPECT_EQ(j.dma, c.dma) << c.text;
        }
    }
}

}  // namespace
}  // namespace tramula
