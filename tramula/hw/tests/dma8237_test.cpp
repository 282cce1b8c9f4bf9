// The 8237 on its own: the byte-pointer flip-flop, address, count and page bytes, mask and mode, transfers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "hw/dma8237.h"

namespace tramula {
namespace {

struct Write {
    std::uint16_t port;
    std::uint8_t value;
};

// Gives a freshly reset controller after the writes in order, so each case's flip-flop and mask
// state come only from its own list.
DmaController after(const std::vector<Write>& writes) {
    DmaController dma;
    dma8237::reset(dma);
    for (const Write& w : writes) dma8237::write(dma, w.port, w.value);
    return dma;
}

// Channel n's address sits at port 2n and its count at 2n + 1, all sharing one byte flip-flop;
// 0x0C clears it and 0x0D is the master clear. Three bytes 0x11, 0x40, 0x23 to port 2 give 0x0011,
// 0x4011, then 0x4023, leaving the flip-flop at the high byte.
TEST(Dma8237, FlipFlopOrdersTheAddressAndCountBytes) {
    struct Case {
        const char* what;
        std::vector<Write> writes;
        int channel;
        std::uint16_t address, count;
        bool flip_flop;
    } cases[] = {
        {"address, low byte then high", {{0x0C, 0}, {0x02, 0x40}, {0x02, 0x23}}, 1, 0x2340, 0, false},
        {"count, low byte then high", {{0x0C, 0}, {0x07, 0xFF}, {0x07, 0x7C}}, 3, 0, 0x7CFF, false},
        {"one byte leaves the high byte next", {{0x00, 0x12}}, 0, 0x0012, 0, true},
        {"a third byte is a low byte again", {{0x02, 0x11}, {0x02, 0x40}, {0x02, 0x23}}, 1, 0x4023, 0, true},
        {"one flip-flop for every register", {{0x00, 0x11}, {0x03, 0x7C}}, 1, 0, 0x7C00, false},
        {"clearing it starts at the low byte", {{0x02, 0x11}, {0x0C, 0}, {0x02, 0x40}, {0x02, 0x23}}, 1, 0x2340, 0, false},
        {"so does the master clear", {{0x02, 0x11}, {0x0D, 0}, {0x02, 0x40}, {0x02, 0x23}}, 1, 0x2340, 0, false},
        {"ports 8 and 9 are no channel's", {{0x08, 0x12}, {0x09, 0x34}}, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DmaController dma = after(c.writes);
        const DmaChannel& ch = dma.channels[static_cast<std::size_t>(c.channel)];
        EXPECT_EQ(ch.base_address, c.address);
        EXPECT_EQ(ch.current_address, c.address);
        EXPECT_EQ(ch.base_count, c.count);
        EXPECT_EQ(ch.current_count, c.count);
        EXPECT_EQ(dma.flip_flop, c.flip_flop);
    }
}

// Page port to channel: 0x87, 0x83, 0x81 and 0x82 for channels 0 to 3. Writing 0x12 keeps only
// 0x02, the other pages stay 0, and a page write leaves the flip-flop alone.
TEST(Dma8237, PageRegistersHoldFourBitsEach) {
    struct Case {
        std::uint16_t port;
        int channel;
    } cases[] = {{0x87, 0}, {0x83, 1}, {0x81, 2}, {0x82, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        DmaController dma = after({{c.port, 0x12}});
        for (int other = 0; other < 4; ++other)
            EXPECT_EQ(dma.channels[static_cast<std::size_t>(other)].page, other == c.channel ? 0x02 : 0x00) << other;
        EXPECT_EQ(dma8237::read(dma, c.port), 0x02);
        EXPECT_FALSE(dma.flip_flop);
    }
}

// Port 0x0A picks a channel with bits 0 and 1 and masks it when bit 2 is set, so 0x01 unmasks
// channel 1 and 0x05 masks it. Port 0x0B stores the whole mode byte in the channel its low two
// bits name, so 0x45 goes to channel 1.
TEST(Dma8237, MaskAndModeRegistersSelectTheirChannel) {
    struct Case {
        const char* what;
        std::vector<Write> writes;
        std::array<bool, 4> masked;
        std::array<std::uint8_t, 4> modes;
    } cases[] = {
        {"every channel masked at reset", {}, {true, true, true, true}, {}},
        {"unmask channel 1", {{0x0A, 0x01}}, {true, false, true, true}, {}},
        {"mask it again", {{0x0A, 0x01}, {0x0A, 0x05}}, {true, true, true, true}, {}},
        {"unmask channel 3", {{0x0A, 0x03}}, {true, true, true, false}, {}},
        {"mode of channel 1", {{0x0B, 0x45}}, {true, true, true, true}, {0, 0x45, 0, 0}},
        {"master clear masks them all", {{0x0A, 0x00}, {0x0A, 0x02}, {0x0D, 0}}, {true, true, true, true}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DmaController dma = after(c.writes);
        for (std::size_t ch = 0; ch < 4; ++ch) {
            EXPECT_EQ(dma.channels[ch].masked, c.masked[ch]) << ch;
            EXPECT_EQ(dma.channels[ch].mode, c.modes[ch]) << ch;
        }
    }
}

// Reads toggle the same flip-flop as writes: port 2 gives 0x40 then 0x23, port 3 gives 0xFF then
// 0x7C, then port 3 is at its low byte again and port 2 at its high one. Unwritten page 0x83 reads
// 0; 0x08 and 0x80 read 0xFF.
TEST(Dma8237, ReadsGiveTheCurrentRegistersThroughTheFlipFlop) {
    DmaController dma = after({{0x0C, 0}, {0x02, 0x40}, {0x02, 0x23}, {0x03, 0xFF}, {0x03, 0x7C}});
    struct Case {
        std::uint16_t port;
        std::uint8_t value;
    } reads[] = {{0x02, 0x40}, {0x02, 0x23}, {0x03, 0xFF}, {0x03, 0x7C}, {0x03, 0xFF}, {0x02, 0x23},
                 {0x08, 0xFF}, {0x80, 0xFF}, {0x83, 0x00}};
    for (const Case& r : reads) EXPECT_EQ(dma8237::read(dma, r.port), r.value) << std::hex << r.port;
}

// Of ports 0x00 to 0xFF, only the sixteen controller ports and the four page ports are claimed.
TEST(Dma8237, DecodesItsPortsAndItsPageRegisters) {
    for (std::uint16_t port = 0; port < 0x100; ++port) {
        const bool page = port == 0x81 || port == 0x82 || port == 0x83 || port == 0x87;
        EXPECT_EQ(dma8237::decodes(port), port < 0x10 || page) << std::hex << port;
    }
}

// Mode bytes here: 0x45 writes memory, 0x49 reads it and 0x41 verifies; 0x10 adds auto-initialise
// and 0x20 counts down. Count 2 means three bytes, and the address wraps from 0xFFFF to 0x0000
// inside page 2, giving 0x20000 and not 0x30000.
TEST(Dma8237, TransfersStayInTheirPageAndStopAtTerminalCount) {
    struct Case {
        const char* what;
        std::uint8_t mode;
        std::vector<std::uint32_t> addresses;  // where each byte lands; a byte past the list is refused
    } cases[] = {
        {"single cycle, increment: wraps inside the page, then masks itself", 0x45, {0x2FFFE, 0x2FFFF, 0x20000}},
        {"decrement", 0x65, {0x2FFFE, 0x2FFFD, 0x2FFFC}},
        {"auto-initialise starts the block again", 0x55, {0x2FFFE, 0x2FFFF, 0x20000, 0x2FFFE, 0x2FFFF}},
        {"a read transfer does not take the card's bytes", 0x49, {}},
        {"nor does a verify", 0x41, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Channel 1 at page 2, address 0xFFFE, count 2: three bytes.
        DmaController dma = after({{0x0C, 0}, {0x0B, c.mode}, {0x02, 0xFE}, {0x02, 0xFF}, {0x83, 0x02}, {0x03, 0x02}, {0x03, 0x00}, {0x0A, 0x01}});
        std::vector<std::uint8_t> memory(1 << 20);
        // Bytes start at 1, so each byte that lands differs from the zeroed memory.
        std::uint8_t byte = 1;
        for (std::uint32_t address : c.addresses) {
            ASSERT_TRUE(dma8237::transfer(dma, 1, memory, byte));
            EXPECT_EQ(memory[address], byte) << std::hex << address;
            ++byte;
        }
        // A final 0xEE probes terminal count: only auto-initialise has reloaded the channel to
        // take it, landing it once at 0x20000; in every other mode it is refused and appears
        // nowhere in memory.
        const bool auto_init = c.mode & 0x10;
        EXPECT_EQ(dma8237::transfer(dma, 1, memory, 0xEE), auto_init);
        EXPECT_EQ(std::count(memory.begin(), memory.end(), 0xEE), auto_init ? 1 : 0);
    }
}

}  // namespace
}  // namespace tramula
