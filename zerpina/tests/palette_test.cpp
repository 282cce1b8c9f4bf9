// Tests of the index-to-pixel mapping and of the lookup table and block conversion built on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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

TEST(ConvertBlock, GivesEveryBytesPixelAndCountsTheBeyondOnesAtEveryLength) {
    const auto table = zerpina::build_pixel_table();
    std::mt19937 random(5);
    // Lengths around the 256-pixel groups over which the flags are summed, a whole 128 KiB
    // block, and room for fewer pixels than the input has. The first group holds every byte
    // value, the second the brightest pixel only (the largest sum of pixels a group can
    // have), the rest random bytes.
    struct Case {
        std::size_t input, output;
    };
    for (const Case c : {Case{1, 3}, Case{2, 6}, Case{256, 768}, Case{257, 771}, Case{258, 774}, Case{513, 1539},
                         Case{131072, 393216}, Case{600, 3 * 300 + 2}}) {
        std::vector<std::uint8_t> input(c.input);
        for (std::size_t i = 0; i < input.size(); ++i) {
            input[i] = static_cast<std::uint8_t>(i < 256 ? 255 - i : i < 512 ? 15 : random());
        }
        const std::size_t count = std::min(c.input, c.output / 3);
        const std::vector<std::uint8_t> converted(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(count));
        std::vector<std::uint8_t> expected = reference_pixels(converted);
        expected.resize(c.output + 8, 0xAA);
        std::vector<std::uint8_t> output(c.output + 8, 0xAA);
        const auto beyond = zerpina::convert_block(input, std::span(output).first(c.output), table);
        EXPECT_EQ(output, expected) << c.input;
        std::uint64_t expected_beyond = 0;
        for (const auto v : converted) expected_beyond += zerpina_reference::reaches_palette(v) ? 0 : 1;
        EXPECT_EQ(beyond, expected_beyond) << c.input;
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
