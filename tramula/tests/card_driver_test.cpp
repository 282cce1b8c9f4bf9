// The card driver against the virtual PC: wire values read back from the port log, the handler's alternation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fixture.h"

namespace tramula {
namespace {

using testing::VirtualPc;
using Log = std::vector<PortWrite>;

// With the fixture's card at base 0x220, each port is the base plus a fixed offset: 4 and 5 for
// the mixer's address and data, 6 for reset, 0xA for reading data, 0xC for writing and 0xE for
// status.
TEST(CardDriver, DerivesPortsFromTheBase) {
    VirtualPc pc;
    const Tramula& t = pc.t;
    EXPECT_EQ(t.mixer_address_port, 0x224);
    EXPECT_EQ(t.mixer_data_port, 0x225);
    EXPECT_EQ(t.reset_port, 0x226);
    EXPECT_EQ(t.read_data_port, 0x22A);
    EXPECT_EQ(t.write_port, 0x22C);
    EXPECT_EQ(t.read_status_port, 0x22E);
}

// The log holds only port writes, so the status polling and the answer read leave no trace. After
// the reset pulse of 1 then 0 come three mixer pairs, each register number sent to 0x224 before
// its value goes to 0x225.
TEST(CardDriver, DetectionResetsTheDspThenSetsTheMixerUp) {
    VirtualPc pc;
    ASSERT_EQ(detect_card(pc.t), 0);
    EXPECT_EQ(pc.machine.port_log,
              (Log{{0x226, 1}, {0x226, 0}, {0x224, 0x00}, {0x225, 0x00}, {0x224, 0x0C}, {0x225, 0x0E}, {0x224, 0x2E}, {0x225, 0xFF}}));
}

TEST(CardDriver, DetectionFailsWithoutTouchingTheMixer) {
    struct Case {
        const char* what;
        CardFault fault;
        std::uint16_t card_at;
    } cases[] = {
        {"status bit clear", CardFault::never_ready, 0x220},
        {"answer not 0xAA", CardFault::wrong_answer, 0x220},
        {"no card at the port", CardFault::none, 0x240},
    };
    // In every failing case the log stops after the reset pulse, so a card that never answers,
    // answers wrongly or sits at another base gets no mixer writes.
    for (const Case& c : cases) {
        VirtualPc pc(CardJumpers{c.card_at, 5, 1});
        pc.machine.card.fault = c.fault;
        EXPECT_EQ(detect_card(pc.t), -1) << c.what;
        EXPECT_EQ(pc.machine.port_log, (Log{{0x226, 1}, {0x226, 0}})) << c.what;
    }
}

// The paragraph becomes a 20-bit address split into page and offset. For example, 0x1234 gives
// 0x12340, so the page is 0x01, the low byte 0x40 and the high byte 0x23. The count is 32000 less
// one (0x7CFF), sent low byte first, between masking and unmasking channel 1.
TEST(CardDriver, DmaSetUpForBothHalvesAndAnOddParagraph) {
    struct Case {
        std::uint16_t paragraph;
        std::uint8_t low, high, page;
    } cases[] = {{0x2000, 0x00, 0x00, 0x02}, {0x2800, 0x00, 0x80, 0x02}, {0x1234, 0x40, 0x23, 0x01}};
    for (const Case& c : cases) {
        VirtualPc pc;
        program_dma(pc.t, c.paragraph);
        EXPECT_EQ(pc.machine.port_log, (Log{{0x0A, 0x05}, {0x0C, 0x00}, {0x0B, 0x45}, {0x02, c.low}, {0x02, c.high},
                                            {0x83, c.page}, {0x03, 0xFF}, {0x03, 0x7C}, {0x0A, 0x01}}))
            << std::hex << c.paragraph;
    }
}

// Every command goes to the write port. 0x40 is followed by the time constant 166 (0xA6), 0x24 by
// the block length less one with the low byte first, and 0xD0 halts.
TEST(CardDriver, TimeConstantAndBlockStartCommands) {
    VirtualPc pc;
    set_time_constant(pc.t);
    start_block(pc.t);
    halt_dma(pc.t);
    EXPECT_EQ(pc.machine.port_log, (Log{{0x22C, 0x40}, {0x22C, 0xA6}, {0x22C, 0x24}, {0x22C, 0xFF}, {0x22C, 0x7C}, {0x22C, 0xD0}}));
}

// The vector is 8 plus the IRQ: 0x0D for IRQ 5 and 0x0F for IRQ 7. Unmasking clears only that
// IRQ's bit in the PIC mask and keeps the other bits as set here. Removing the handler puts the
// earlier vector back.
TEST(CardDriver, HandlerOnTheCardsVectorAndMaskBit) {
    struct Case {
        std::uint8_t irq, vector, bit;
    } cases[] = {{5, 0x0D, 0x20}, {7, 0x0F, 0x80}};
    for (const Case& c : cases) {
        VirtualPc pc(CardJumpers{0x220, c.irq, 1}, c.irq == 5 ? "A220 I5 D1" : "A220 I7 D1");
        const FarPointer before = dos_get_vector(pc.machine.dos, c.vector);
        const std::uint8_t mask = pc.machine.pic.mask = static_cast<std::uint8_t>(0x5A | c.bit);
        install_handler(pc.t);
        EXPECT_NE(dos_get_vector(pc.machine.dos, c.vector), before);
        unmask_irq(pc.t);
        EXPECT_EQ(pc.machine.port_log, (Log{{0x21, static_cast<std::uint8_t>(mask & ~c.bit)}}));
        remove_handler(pc.t);
        EXPECT_EQ(dos_get_vector(pc.machine.dos, c.vector), before);
    }
}

// The end of capture halts the DSP, masks DMA channel 1, writes the PIC mask and sends
// end-of-interrupt. It then puts the vector back, enables interrupts and leaves the card's
// converter stopped.
TEST(CardDriver, EndOfCaptureSequence) {
    VirtualPc pc;
    pc.start();
    const FarPointer ours = dos_get_vector(pc.machine.dos, 0x0D);
    end_capture(pc.t);
    EXPECT_EQ(pc.machine.port_log, (Log{{0x22C, 0xD0}, {0x0A, 0x05}, {0x21, 0xB8}, {0x20, 0x20}}));
    EXPECT_NE(dos_get_vector(pc.machine.dos, 0x0D), ours);
    EXPECT_TRUE(pc.machine.interrupts_enabled);
    EXPECT_FALSE(pc.machine.card.adc_running);
}

// A half is 2048 paragraphs (32768 bytes), so a 32000-byte block leaves 768 bytes at zero after
// it. A level of 0.5 is stored as 128 + lround(63.5) = 192.
TEST(CardDriver, HandlerAlternatesTheHalvesAndFillsEach) {
    VirtualPc pc;
    pc.start();
    const std::uint16_t first = pc.t.current_half;
    ASSERT_EQ(first, 0x2000);
    const float levels[] = {0.5f, -0.5f, 0.25f, -0.25f};
    for (int block = 0; block < 4; ++block) {
        pc.play(capture_block_length - 1, levels[block]);
        machine_idle(pc.machine, 0);
        EXPECT_EQ(pc.t.block_ready, 0) << "one sample short of the block";
        pc.play(1, levels[block]);
        EXPECT_TRUE(machine_idle(pc.machine, 0));
        ASSERT_EQ(pc.t.block_ready, 1);
        pc.t.block_ready = 0;
        const bool odd = block % 2 == 0;
        EXPECT_EQ(pc.t.current_half, odd ? first + half_distance : first);
        EXPECT_EQ(pc.t.half_toggle, odd ? 1 : 0);
        // The block just completed lies in the half the card left, all of it, and not beyond.
        auto half = dos_memory(pc.machine.dos, odd ? first : first + half_distance, 32768);
        const auto level = static_cast<std::uint8_t>(128 + std::lround(levels[block] * 127));
        EXPECT_EQ(std::count(half.begin(), half.begin() + capture_block_length, level), capture_block_length);
        EXPECT_EQ(std::count(half.begin() + capture_block_length, half.end(), 0), 768);
    }
    EXPECT_EQ(pc.t.blocks_lost, 0);
    // Each interrupt acknowledges the card, re-arms the DMA for the other half, restarts the DSP, ends the interrupt.
    const Log& log = pc.machine.port_log;
    // Each interrupt adds 13 writes to the log, and the last four of them restart the DSP and
    // acknowledge the PIC.
    ASSERT_EQ(log.size() % 13, 0u);
    EXPECT_EQ(Log(log.end() - 4, log.end()), (Log{{0x22C, 0x24}, {0x22C, 0xFF}, {0x22C, 0x7C}, {0x20, 0x20}}));
}

// With interrupts off, the completed block stays pending as request bit 0x20 (IRQ 5). Enabling
// interrupts runs the handler at once, which moves capture to the second half, 0x2000 + 0x800.
TEST(CardDriver, DisabledInterruptsHoldTheBlockBack) {
    VirtualPc pc;
    pc.start();
    disable_interrupts(pc.machine);
    pc.play(capture_block_length, 0.5f);
    EXPECT_FALSE(machine_idle(pc.machine, 0));
    EXPECT_EQ(pc.t.block_ready, 0);
    EXPECT_EQ(pc.machine.pic.request, 0x20);
    enable_interrupts(pc.machine);
    EXPECT_EQ(pc.t.block_ready, 1);
    EXPECT_EQ(pc.t.current_half, 0x2800);
}

// Only one block's samples are drawn from the line until the loop clears block_ready. The second
// wait then takes the next block and returns to the first half.
TEST(CardDriver, TwoBlocksWaitingAreTakenOneWaitAtATime) {
    VirtualPc pc;
    pc.start();
    // The loop was busy for over two blocks' time: each wait ends with one block, the rest of the
    // line waiting, so the card never refills the half whose block the loop has not taken.
    pc.play(2 * capture_block_length + 100, 0.5f);
    const std::uint16_t first_half = pc.t.current_half;
    EXPECT_TRUE(machine_idle(pc.machine, 0));
    EXPECT_EQ(pc.t.current_half, first_half + half_distance);
    EXPECT_EQ(pc.machine.line.produced, capture_block_length) << "no sample past the block was taken";
    pc.t.block_ready = 0;  // the loop takes the block
    EXPECT_TRUE(machine_idle(pc.machine, 0));
    EXPECT_EQ(pc.t.blocks_lost, 0);
    EXPECT_EQ(pc.t.current_half, first_half);
}

// The handler sits on IRQ 5's vector while the card raises IRQ 7, so no block is ever reported.
TEST(CardDriver, CardOnAnotherLineNeverReachesTheHandler) {
    VirtualPc pc(CardJumpers{0x220, 7, 1});  // BLASTER says I5
    pc.start();
    pc.play(3 * capture_block_length, 0.5f);
    EXPECT_FALSE(machine_idle(pc.machine, 0));
    EXPECT_EQ(pc.t.block_ready, 0);
}

}  // namespace
}  // namespace tramula
