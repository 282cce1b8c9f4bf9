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

// Every byte's pixel as one 64-bit entry: its low 32 bits, stored as they are, are the bytes
// blue, green, red and a spare zero, so that one 4-byte store writes a pixel; the
// beyond-palette flag sits well above them, so that a sum of entries counts the flags.
struct PixelTable {
    std::array<std::uint64_t, 256> entries{};
};

PixelTable build_pixel_table();

// Converts as many input bytes as their pixels fit in output (three bytes each) and
// returns how many of them lay beyond the palette.
std::uint64_t convert_block(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                            const PixelTable& table);

}  // namespace zerpina
