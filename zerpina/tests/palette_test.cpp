// Tests of the index-to-pixel mapping and of the lookup table and block conversion built on it.
#include <gtest/gtest.h>

#include <vector>

#include "palette.h"
#include "reference_palette.h"

namespace {

using zerpina::BgrPixel;
using zerpina_reference::in_palette;

TEST(IndexToBgr, EveryByteThatReachesThePaletteGivesItsColourBlueFirst) {
    for (const auto& c : in_palette) {
        BgrPixel bgr_pixel{1, 2, 3};
        EXPECT_EQ(zerpina::index_to_bgr(c.input, bgr_pixel), 0) << int(c.input);
        EXPECT_EQ(bgr_pixel.blue, c.blue) << int(c.input);
        EXPECT_EQ(bgr_pixel.green, c.green) << int(c.input);
        EXPECT_EQ(bgr_pixel.red, c.red) << int(c.input);
    }
}

TEST(IndexToBgr, BytesBeyondThePaletteGiveBlackAndSayBeyond) {
    // Edges of the two gaps (18..63, 74..255) and the top byte.
    for (const int v : {18, 19, 40, 63, 74, 75, 127, 128, 200, 255}) {
        BgrPixel bgr_pixel{1, 2, 3};
        EXPECT_EQ(zerpina::index_to_bgr(static_cast<std::uint8_t>(v), bgr_pixel), -1) << v;
        EXPECT_EQ(bgr_pixel.blue, 0) << v;
        EXPECT_EQ(bgr_pixel.green, 0) << v;
        EXPECT_EQ(bgr_pixel.red, 0) << v;
    }
}

std::vector<std::uint8_t> reference_pixels(const std::vector<std::uint8_t>& input) {
    std::vector<std::uint8_t> pixels;
    for (const auto v : input) {
        const auto p = zerpina_reference::pixel_of(v);
        pixels.insert(pixels.end(), p.begin(), p.end());
    }
    return pixels;
}

TEST(ConvertBlock, AllByteValuesGiveTheirPixelsAndCountTheBeyondOnes) {
    const auto table = zerpina::build_pixel_table();
    for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{256}}) {
        std::vector<std::uint8_t> input(length);
        for (std::size_t i = 0; i < length; ++i) input[i] = static_cast<std::uint8_t>(255 - i);
        std::vector<std::uint8_t> output(3 * length);
        const auto beyond = zerpina::convert_block(input, output, table);
        EXPECT_EQ(output, reference_pixels(input)) << length;
        std::uint64_t expected_beyond = 0;
        for (const auto v : input) expected_beyond += zerpina_reference::reaches_palette(v) ? 0 : 1;
        EXPECT_EQ(beyond, expected_beyond) << length;
    }
}

TEST(ConvertBlock, NeverWritesPastTheOutputItIsGiven) {
    const auto table = zerpina::build_pixel_table();
    const std::vector<std::uint8_t> input = {15, 15, 15, 15, 15};
    std::vector<std::uint8_t> buffer(16, 0xAA);
    // Room for two pixels and one spare byte: two are converted, nothing beyond is touched.
    const auto output = std::span<std::uint8_t>(buffer).first(7);
    EXPECT_EQ(zerpina::convert_block(input, output, table), 0u);
    const std::vector<std::uint8_t> expected = {252, 252, 252, 252, 252, 252, 0xAA, 0xAA, 0xAA, 0xAA,
                                                0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(buffer, expected);
}

}  // namespace
