// The ED ED nn bb decoder on small compressed streams, and the page slot of each page number.
#include <gtest/gtest.h>

#include <cstdio>

#include "page_decoder.h"
#include "testsupport.h"

namespace mirtola {
namespace {

using testsupport::Bytes;

struct Decoded {
    Bytes bytes;
    int steps = 0;
    std::uint8_t next = 0;  // the first source byte the decoder left unread
};

// Writes the source to a temporary file, claims it as a read channel and clears the decoder for
// owed bytes. It then calls decode_byte once per owed byte and reads one more byte through the
// same table; each case sets that byte to 0x99, so any over-read shows.
Decoded decode(const Bytes& source, std::uint32_t owed) {
    console::FilePtr file(std::tmpfile());
    std::fwrite(source.data(), 1, source.size(), file.get());
    // fwrite leaves the position at the end, so without the rewind the decoder would find nothing
    // to read.
    std::rewind(file.get());
    ChannelTable table;
    EXPECT_EQ(channel_claim(table, file.get(), 'r'), 0);
    PageDecoder decoder;
    clear_decoder(decoder, owed);
    Decoded result;
    for (std::uint32_t n = 0; n < owed; ++n) {
        std::uint8_t byte = 0;
        result.steps += decode_byte(decoder, table, file.get(), byte);
        result.bytes.push_back(byte);
    }
    result.next = channel_get_byte(table, file.get());
    return result;
}

// In "run longer than owed", ED ED FF 07 promises 255 bytes but only 3 are asked for. The next
// byte must still be 0x99, so the run's four bytes were read and nothing past them.
TEST(PageDecoder, DecodesRunsAndLoneMarkers) {
    struct Case {
        const char* what;
        Bytes source;
        std::uint32_t owed;
        Bytes expected;
        int steps;
    } cases[] = {
        {"run then literal", {0xED, 0xED, 0x05, 0xED, 0x41, 0x99}, 6, {0xED, 0xED, 0xED, 0xED, 0xED, 0x41}, 8},
        {"lone marker", {0xED, 0x41, 0x99}, 2, {0xED, 0x41}, 2},
        {"empty run", {0xED, 0xED, 0x00, 0x12, 0x33, 0x44, 0x99}, 2, {0x33, 0x44}, 4},
        {"marker last owed", {0x01, 0xED, 0x99}, 2, {0x01, 0xED}, 2},
        {"marker then marker run", {0xED, 0x41, 0xED, 0xED, 0x02, 0x07, 0x99}, 4, {0xED, 0x41, 0x07, 0x07}, 6},
        {"run longer than owed", {0xED, 0xED, 0xFF, 0x07, 0x99}, 3, {0x07, 0x07, 0x07}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(c.source, c.owed);
        EXPECT_EQ(d.bytes, c.expected);
        EXPECT_EQ(d.steps, c.steps);
        EXPECT_EQ(d.next, 0x99) << "the decoder read past its data";
    }
}

// Only pages 8, 4 and 5 have slots, 0, 1 and 2 in that order; every other number listed here gives
// -1.
TEST(PageDecoder, PageSlots) {
    const std::pair<int, int> cases[] = {{8, 0}, {4, 1}, {5, 2}, {0, -1}, {3, -1}, {9, -1}, {255, -1}};
    for (auto [page, slot] : cases) EXPECT_EQ(page_slot(page), slot) << page;
}

}  // namespace
}  // namespace mirtola
