// Capture flow pieces: BLASTER, the rate arithmetic, the sample conversion, the buffer from DOS.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>

#include "fixture.h"
#include "testsupport.h"

namespace tramula {
namespace {

TEST(Blaster, ReadsPositionsTwoSixAndNine) {
    struct Case {
        const char* value;
        std::uint16_t base;
        int irq, dma;
    } cases[] = {{"A220 I5 D1 T3", 0x220, 5, 1}, {"A240 I7 D3", 0x240, 7, 3}, {"A330 I2 D0", 0x230, 2, 0}, {"xx9xxx0xx2", 0x290, 0, 2}};
    for (const Case& c : cases) {
        Tramula t;
        ASSERT_EQ(parse_blaster(c.value, t), 0) << c.value;
        EXPECT_EQ(t.card_base, c.base) << c.value;
        EXPECT_EQ(t.card_irq, c.irq) << c.value;
        EXPECT_EQ(t.card_dma, c.dma) << c.value;
    }
}

TEST(Blaster, RejectsWhatCannotNameAServableCard) {
    for (const char* value : {"", "A220 I5 D", "A2x0 I5 D1", "A220 Ix D1", "A220 I5 Dx", "A220 I8 D1", "A220 I9 D1",
                              "A220 I5 D4", "A220 I5 D7", "A220 I10 D1"}) {
        Tramula t;
        EXPECT_EQ(parse_blaster(value, t), -1) << '"' << value << '"';
    }
}

TEST(Rate, TimeConstantsAndRealSpeeds) {
    struct Case {
        std::uint16_t speed;
        std::uint8_t time_constant;
        std::uint16_t real;
    } cases[] = {{550, 11, 551}, {1000, 121, 1000}, {1500, 166, 1500}, {2000, 189, 2014}, {4000, 223, 4090}, {8000, 240, 8437}};
    for (const Case& c : cases) {
        Tramula t;
        t.read_speed = c.speed;
        compute_sample_rate(t);
        EXPECT_EQ(t.time_constant, c.time_constant) << c.speed;
        EXPECT_EQ(real_speed(t.time_constant), c.real) << c.speed;
    }
    Tramula t;
    t.read_speed = 1500;
    compute_sample_rate(t);
    EXPECT_EQ(t.sample_rate, 11111);
}

TEST(Conversion, UnsignedCardSamplesBecomeSigned) {
    std::array<std::uint8_t, 4> block{0x80, 0x00, 0x7F, 0xFF};
    convert_block(block);
    EXPECT_EQ(block, (std::array<std::uint8_t, 4>{0x00, 0x80, 0xFF, 0x7F}));
}

TEST(Buffer, NoMemoryMessageWhenDosRefuses) {
    testing::VirtualPc pc;
    pc.machine.dos.arena_end = static_cast<std::uint16_t>(pc.machine.dos.arena_start + 4095);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(allocate_buffer(pc.t));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "No hay memoria!\a\n");
}

// The tape went on for over two blocks while the loop was elsewhere: the card fills no half the
// loop has not taken, so the first block is written whole and nothing is said to be lost.
TEST(BlockLoop, ABacklogIsTakenABlockAtATime) {
    testing::VirtualPc pc;
    pc.start();
    testsupport::ScratchDir dir;
    pc.t.output.reset(std::fopen((dir / "out.smp").c_str(), "wb"));
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    ASSERT_EQ(write(keys[1], "\n", 1), 1);  // a key already waiting: one block, then the end
    console::open_console(pc.t.con, keys[0]);
    pc.play(2 * capture_block_length + 10, 0.5f);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run_block_loop(pc.t), LoopEnd::key);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Leidos 32000 bytes \r");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    pc.t.output.reset();
    EXPECT_EQ(std::filesystem::file_size(dir / "out.smp"), capture_block_length);
    close(keys[0]);
    close(keys[1]);
}

}  // namespace
}  // namespace tramula
