// Block conversion with 64-byte vector permutes, on processors that have them (AVX-512 VBMI).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "palette.h"

namespace zerpina {

// The pixel table split into one 256-byte plane per output byte, plus the beyond-palette
// flags, so that a vector permute looks up 64 input bytes in one plane at once.
struct VectorPlanes {
    alignas(64) std::array<std::uint8_t, 256> blue{};
    alignas(64) std::array<std::uint8_t, 256> green{};
    alignas(64) std::array<std::uint8_t, 256> red{};
    alignas(64) std::array<std::uint8_t, 256> beyond{};
};

VectorPlanes build_vector_planes(const PixelTable& table);

// True when this processor runs convert_block_vector.
bool vector_block_available();

// Same result as convert_block; whole groups of 64 input bytes go through the vector
// permutes and the rest through convert_block. Call only when vector_block_available().
std::uint64_t convert_block_vector(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                                   const PixelTable& table, const VectorPlanes& planes);

}  // namespace zerpina
