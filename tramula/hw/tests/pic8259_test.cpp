// The 8259 on its own: the mask register, priority among requests, the non-specific end of interrupt.
#include <gtest/gtest.h>

#include <vector>

#include "hw/pic8259.h"

namespace tramula {
namespace {

TEST(Pic8259, MaskRegisterAtPort21) {
    InterruptController pic;
    pic8259::reset(pic);
    EXPECT_EQ(pic8259::read(pic, 1), 0xB8);
    EXPECT_TRUE(pic8259::write(pic, 1, 0x5A));
    EXPECT_EQ(pic8259::read(pic, 1), 0x5A);
    EXPECT_EQ(pic.mask, 0x5A);
    EXPECT_FALSE(pic8259::write(pic, 0, 0x20));
    EXPECT_EQ(pic.mask, 0x5A);
    EXPECT_EQ(pic8259::read(pic, 0), 0xFF);  // OCW3's registers are not modelled
}

TEST(Pic8259, HandsOverTheOpenRequestOfHighestPriority) {
    struct Case {
        const char* what;
        std::uint8_t mask, request, in_service;
        int line;  // what the CPU is handed, or -1
    } cases[] = {
        {"nothing requested", 0x00, 0x00, 0x00, -1},
        {"the card's line 5, open", 0xB8 & ~0x20, 0x20, 0x00, 5},
        {"line 5 masked", 0xB8, 0x20, 0x00, -1},
        {"line 0 before line 5", 0x00, 0x21, 0x00, 0},
        {"a masked line 2 does not hold back line 5", 0x04, 0x24, 0x00, 5},
        {"line 5 in service holds back line 5", 0x00, 0x20, 0x20, -1},
        {"line 3 in service holds back line 5", 0x00, 0x20, 0x08, -1},
        {"line 7 in service does not hold back line 5", 0x00, 0x20, 0x80, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InterruptController pic{c.mask, c.request, c.in_service};
        const int line = pic8259::pending(pic);
        ASSERT_EQ(line, c.line);
        if (line < 0) continue;
        EXPECT_EQ(pic8259::acknowledge(pic, line), 8 + line);
        EXPECT_EQ(pic.request, c.request & ~(1 << line));
        EXPECT_EQ(pic.in_service, c.in_service | (1 << line));
    }
}

TEST(Pic8259, EndOfInterruptReleasesTheLineOfHighestPriority) {
    struct Case {
        const char* what;
        std::uint16_t offset;
        std::uint8_t value, in_service, after;
    } cases[] = {
        {"the only line", 0, 0x20, 0x20, 0x00},
        {"the highest of two", 0, 0x20, 0x28, 0x20},
        {"none in service", 0, 0x20, 0x00, 0x00},
        {"another command is no end of interrupt", 0, 0x65, 0x20, 0x20},
        {"0x20 at the mask port is a mask", 1, 0x20, 0x20, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InterruptController pic{0x00, 0x00, c.in_service};
        pic8259::write(pic, c.offset, c.value);
        EXPECT_EQ(pic.in_service, c.after);
    }
}

TEST(Pic8259, RaisedLineWaitsUntilTakenAndThenUntilItsEnd) {
    InterruptController pic;
    pic8259::reset(pic);
    pic8259::raise(pic, 5);
    EXPECT_EQ(pic8259::pending(pic), -1);  // masked at rest
    pic8259::write(pic, 1, 0xB8 & ~0x20);
    ASSERT_EQ(pic8259::pending(pic), 5);
    EXPECT_EQ(pic8259::acknowledge(pic, 5), 0x0D);
    pic8259::raise(pic, 5);  // the next block ends while the first is still being served
    EXPECT_EQ(pic8259::pending(pic), -1);
    pic8259::write(pic, 0, 0x20);
    EXPECT_EQ(pic8259::pending(pic), 5);
}

}  // namespace
}  // namespace tramula
