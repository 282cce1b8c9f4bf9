// The Spectrum palette, the index-to-pixel mapping and the lookup table built from it.
#include "palette.h"

#include <algorithm>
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

// A pixel's four bytes read as an integer stay below 2^32, so the 256 pixels of a group
// sum below 2^40 and never carry into the flags summed from here up.
constexpr unsigned flag_shift = 40;
constexpr std::size_t group_pixels = 256;

void store_pixel(std::uint8_t* out, std::uint64_t entry) {
    const auto pixel = static_cast<std::uint32_t>(entry);
    std::memcpy(out, &pixel, 4);
}

}  // namespace

PixelTable build_pixel_table() {
    PixelTable table;
    for (unsigned v = 0; v < 256; ++v) {
        BgrPixel bgr_pixel;
        const bool beyond = index_to_bgr(static_cast<std::uint8_t>(v), bgr_pixel) != 0;
        const std::array<std::uint8_t, 4> bytes = {bgr_pixel.blue, bgr_pixel.green, bgr_pixel.red, 0};
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, bytes.data(), bytes.size());
        table.entries[v] = pixel | std::uint64_t{beyond ? 1u : 0u} << flag_shift;
    }
    return table;
}

std::uint64_t convert_block(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                            const PixelTable& table) {
    const std::size_t count = std::min(input.size(), output.size() / 3);
    if (count == 0) return 0;
    const std::uint8_t* in = input.data();
    std::uint8_t* out = output.data();
    std::uint64_t beyond = 0;
    std::size_t i = 0;
    // Every pixel but the last is stored as four bytes; the fourth is overwritten by the
    // next pixel, so the block stays within its 3 x count bytes. In whole groups (with a
    // pixel after them) a pixel costs one table load, one store and one add, and the flags
    // come out of the sum once per group.
    for (; count - i > group_pixels; i += group_pixels) {
        const std::uint8_t* group_in = in + i;
        std::uint8_t* group_out = out + 3 * i;
        std::uint64_t sum = 0;
        // Eight to a step, so that the loop's own counter and branch cost little.
#pragma GCC unroll 8
        for (std::size_t k = 0; k < group_pixels; ++k) {
            const std::uint64_t entry = table.entries[group_in[k]];
            store_pixel(group_out + 3 * k, entry);
            sum += entry;
        }
        beyond += sum >> flag_shift;
    }
    for (; i + 1 < count; ++i) {
        const std::uint64_t entry = table.entries[in[i]];
        store_pixel(out + 3 * i, entry);
        beyond += entry >> flag_shift;
    }
    const std::uint64_t last = table.entries[in[count - 1]];
    const auto last_pixel = static_cast<std::uint32_t>(last);
    std::memcpy(out + 3 * (count - 1), &last_pixel, 3);
    return beyond + (last >> flag_shift);
}

}  // namespace zerpina
