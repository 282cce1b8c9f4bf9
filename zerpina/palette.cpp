// The Spectrum palette, the index-to-pixel mapping and the lookup table built from it.
#include "palette.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zerpina {

const std::array<std::array<std::uint8_t, 3>, palette_entries> palette_rgb = {{
    {0, 0, 0},        // black
    {0, 0, 188},      // blue
    {188, 0, 0},      // red
    {188, 0, 188},    // magenta
    {0, 188, 0},      // green
    {0, 188, 188},    // cyan
    {188, 188, 0},    // yellow
    {188, 188, 188},  // white
    {0, 0, 0},        // bright black
    {0, 0, 252},      // bright blue
    {252, 0, 0},      // bright red
    {252, 0, 252},    // bright magenta
    {0, 252, 0},      // bright green
    {0, 252, 252},    // bright cyan
    {252, 252, 0},    // bright yellow
    {252, 252, 252},  // bright white
    {252, 252, 0},    // bright yellow, reached from 9
    {0, 0, 188},      // blue, reached from 10
}};

int index_to_bgr(std::uint8_t v, BgrPixel& bgr_pixel) {
    unsigned entry = v;
    if (entry == 9 || entry == 10) {
        entry += 7;
    } else if (entry >= 64) {
        entry -= 56;
    }
    if (entry >= palette_entries) {
        bgr_pixel = BgrPixel{};
        return -1;
    }
    const auto& rgb = palette_rgb[entry];
    bgr_pixel = BgrPixel{rgb[2], rgb[1], rgb[0]};
    return 0;
}

namespace {
// Where the flag byte lands inside a packed entry read as one integer.
constexpr unsigned flag_shift = std::endian::native == std::endian::little ? 24 : 0;
}  // namespace

PixelTable build_pixel_table() {
    PixelTable table;
    for (unsigned v = 0; v < 256; ++v) {
        BgrPixel bgr_pixel;
        const bool beyond = index_to_bgr(static_cast<std::uint8_t>(v), bgr_pixel) != 0;
        const std::array<std::uint8_t, 4> bytes = {bgr_pixel.blue, bgr_pixel.green, bgr_pixel.red,
                                                   static_cast<std::uint8_t>(beyond ? 1 : 0)};
        std::memcpy(&table.packed[v], bytes.data(), bytes.size());
    }
    return table;
}

std::uint64_t convert_block(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                            const PixelTable& table) {
    const std::size_t count = std::min(input.size(), output.size() / 3);
    if (count == 0) return 0;
    std::uint64_t beyond = 0;
    std::uint8_t* out = output.data();
    // Every pixel but the last is stored as four bytes; the fourth is overwritten by the
    // next pixel, so the block stays within its 3 x count bytes.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::uint32_t packed = table.packed[input[i]];
        std::memcpy(out + 3 * i, &packed, 4);
        beyond += (packed >> flag_shift) & 0xFF;
    }
    const std::uint32_t last = table.packed[input[count - 1]];
    std::memcpy(out + 3 * (count - 1), &last, 3);
    beyond += (last >> flag_shift) & 0xFF;
    return beyond;
}

}  // namespace zerpina
