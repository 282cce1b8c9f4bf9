// The Spectrum palette, the index-to-pixel mapping and the lookup table built from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zerpina {

// One output pixel, in the byte order of a RAWBGR file.
struct BgrPixel {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
};

inline constexpr std::size_t palette_entries = 18;

// Entries of red, green, blue; 188 is normal brightness and 252 bright.
extern const std::array<std::array<std::uint8_t, 3>, palette_entries> palette_rgb;

// Fills bgr_pixel for one input byte. Returns 0, or -1 when the byte lies beyond
// the palette after the remapping; such a byte gives a black pixel.
int index_to_bgr(std::uint8_t v, BgrPixel& bgr_pixel);

// Every byte's pixel packed as the four bytes blue, green, red, beyond-palette flag,
// so that one 4-byte store writes a pixel and one shift counts the flag.
struct PixelTable {
    std::array<std::uint32_t, 256> packed{};
};

PixelTable build_pixel_table();

// Converts as many input bytes as their pixels fit in output (three bytes each) and
// returns how many of them lay beyond the palette.
std::uint64_t convert_block(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                            const PixelTable& table);

}  // namespace zerpina
