// Header translation both ways, field by field, and the Z80 extended header's length word.
#include <gtest/gtest.h>

#include <cstdio>

#include "headers.h"
#include "testsupport.h"

namespace mirtola {
namespace {

using testsupport::Bytes;

// The bits of a Z80 header that the SP status word, border and R come from.
struct Z80Bits {
    std::uint8_t r, flags, iff1, iff2, im;
};
struct SpBits {
    std::uint8_t r, border, status;
};

TEST(Headers, Z80ToSpMachineBits) {
    const std::pair<Z80Bits, SpBits> cases[] = {
        {{0x80, 0x00, 0, 0, 1}, {0x00, 0, 0x00}},  // bit 7 of byte 11 is not R's
        {{0x7F, 0x01, 0, 0, 1}, {0xFF, 0, 0x00}},  // R bit 7 from flags bit 0
        {{0x00, 0x0E, 1, 0, 2}, {0x00, 7, 0x03}},
        {{0x00, 0x0A, 0, 7, 0}, {0x00, 5, 0x04}},
        {{0x00, 0x00, 9, 1, 3}, {0x00, 0, 0x05}},  // modes 0, 1 and 3 all read as not 2
        {{0x00, 0x20, 0, 0, 0xFE}, {0x00, 0, 0x02}},
    };
    for (const auto& [z80, sp] : cases) {
        SnapshotHeaders h;
        h.z80_header[6] = 0x34;  // a version-1 PC
        h.z80_header[11] = z80.r;
        h.z80_header[12] = z80.flags;
        h.z80_header[27] = z80.iff1;
        h.z80_header[28] = z80.iff2;
        h.z80_header[29] = z80.im;
        translate_z80_to_sp(h);
        EXPECT_EQ(h.sp_header[26], sp.r) << int(z80.r) << " " << int(z80.flags);
        EXPECT_EQ(h.sp_header[34], sp.border) << int(z80.flags);
        EXPECT_EQ(h.sp_header[36], sp.status) << int(z80.iff1) << int(z80.iff2) << int(z80.im);
        EXPECT_EQ(h.sp_header[30], 0x34);
    }
}

TEST(Headers, SpToZ80MachineBits) {
    struct Case {
        SpBits sp;
        Z80Bits z80;
    } cases[] = {
        {{0x00, 0, 0x00}, {0x00, 0x00, 0, 0, 1}},
        {{0x80, 0, 0x00}, {0x80, 0x01, 0, 0, 1}},
        {{0xFF, 0x0F, 0x07}, {0xFF, 0x0F, 1, 1, 2}},  // only the border's low three bits
        {{0x12, 3, 0xF8}, {0x12, 0x06, 0, 0, 1}},     // status bits 3 to 7 ignored
    };
    for (const Case& c : cases) {
        SnapshotHeaders h;
        h.sp_header[30] = 0x01;
        h.sp_header[26] = c.sp.r;
        h.sp_header[34] = c.sp.border;
        h.sp_header[36] = c.sp.status;
        translate_sp_to_z80(h);
        EXPECT_EQ(h.z80_header[11], c.z80.r);
        EXPECT_EQ(h.z80_header[12], c.z80.flags);
        EXPECT_EQ(h.z80_header[27], c.z80.iff1);
        EXPECT_EQ(h.z80_header[28], c.z80.iff2);
        EXPECT_EQ(h.z80_header[29], c.z80.im);
    }
}

// Every register survives SP -> Z80 -> SP, PC 0 included (through the extended header).
TEST(Headers, SpSurvivesTheRoundTrip) {
    for (std::uint16_t pc : {0x1234, 0x0000}) {
        SnapshotHeaders h;
        for (std::size_t i = 6; i < 32; ++i) h.sp_header[i] = static_cast<std::uint8_t>(0x11 * i + 3);
        h.sp_header[30] = static_cast<std::uint8_t>(pc & 0xFF);
        h.sp_header[31] = static_cast<std::uint8_t>(pc >> 8);
        h.sp_header[0] = 'S';
        h.sp_header[1] = 'P';
        h.sp_header[2] = 0x00;
        h.sp_header[3] = 0xC0;
        h.sp_header[4] = 0x00;
        h.sp_header[5] = 0x40;
        h.sp_header[34] = 6;
        h.sp_header[36] = 0x07;
        const auto original = h.sp_header;
        translate_sp_to_z80(h);
        EXPECT_EQ(z80_pc(h), pc);
        EXPECT_EQ(z80_extension_length(h), pc == 0 ? 54 : 0);
        h.sp_header = {};
        translate_z80_to_sp(h);
        EXPECT_EQ(h.sp_header, original) << pc;
    }
}

TEST(Headers, ExtendedHeaderIsReadByItsLengthWord) {
    const std::pair<std::uint16_t, int> cases[] = {{23, 2}, {54, 3}, {55, 3}, {0, -1}, {1, -1},
                                                   {22, -1}, {24, -1}, {56, -1}, {1000, -1}};
    for (auto [length, version] : cases) {
        SCOPED_TRACE(length);
        Bytes file(30, 0);
        file.push_back(static_cast<std::uint8_t>(length & 0xFF));
        file.push_back(static_cast<std::uint8_t>(length >> 8));
        for (int i = 0; i < 60; ++i) file.push_back(static_cast<std::uint8_t>(0xA0 + i));
        console::FilePtr in(std::tmpfile());
        std::fwrite(file.data(), 1, file.size(), in.get());
        std::rewind(in.get());
        ChannelTable table;
        ASSERT_EQ(channel_claim(table, in.get(), 'r'), 0);
        SnapshotHeaders h;
        EXPECT_EQ(read_z80_header(table, in.get(), h), version);
        if (version < 0) continue;
        EXPECT_EQ(z80_hardware_mode(h), 0xA2);
        // The page blocks start right after the extended header.
        EXPECT_EQ(channel_get_byte(table, in.get()), 0xA0 + length);
    }
}

}  // namespace
}  // namespace mirtola
