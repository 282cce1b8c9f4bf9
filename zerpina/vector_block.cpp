// Block conversion with 64-byte vector permutes, on processors that have them (AVX-512 VBMI).
#include "vector_block.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Set only for x86-64 builds with GCC or Clang. Otherwise the fallbacks at the end route
// everything through convert_block.
#define ZERPINA_VECTOR_BLOCK 1
#include <immintrin.h>
#endif

namespace zerpina {

// Each packed entry keeps its pixel bytes in the low 32 bits, read here in host byte order as
// blue, green, red. Any set bit above bit 31 marks a byte that has no palette entry, stored as
// flag 1.
VectorPlanes build_vector_planes(const PixelTable& table) {
    VectorPlanes planes;
    for (std::size_t v = 0; v < 256; ++v) {
        const auto pixel = static_cast<std::uint32_t>(table.entries[v]);
        std::array<std::uint8_t, 4> bytes{};
        std::memcpy(bytes.data(), &pixel, bytes.size());
        planes.blue[v] = bytes[0];
        planes.green[v] = bytes[1];
        planes.red[v] = bytes[2];
        planes.beyond[v] = (table.entries[v] >> 32) != 0 ? 1 : 0;
    }
    return planes;
}

#if ZERPINA_VECTOR_BLOCK

namespace {

// 64 input bytes give 192 output bytes, which is exactly three 64-byte vectors.
constexpr std::size_t group = 64;  // input bytes per vector; their pixels fill three vectors

// Where each byte of the three output vectors of a group comes from: blue and green by
// a two-source permute (green indices offset by 64), red merged in by a masked permute.
struct Interleave {
    std::array<std::array<std::uint8_t, group>, 3> blue_green{};
    std::array<std::array<std::uint8_t, group>, 3> red{};
    std::array<std::uint64_t, 3> red_mask{};
};

// Output position p of a group belongs to pixel p/3, and p%3 gives its channel. For k=1, j=5,
// p=69, so blue of pixel 23 comes from index 23. At j=6, p=70, so green comes from index 64+23=87,
// which is byte 23 of the second source. Red positions are left 0 here and are set in red_mask
// instead.
constexpr Interleave make_interleave() {
    Interleave m;
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t j = 0; j < group; ++j) {
            const std::size_t position = group * k + j;
            const auto pixel = static_cast<std::uint8_t>(position / 3);
            switch (position % 3) {
                case 0: m.blue_green[k][j] = pixel; break;
                case 1: m.blue_green[k][j] = static_cast<std::uint8_t>(group + pixel); break;
                default:
                    m.red[k][j] = pixel;
                    m.red_mask[k] |= std::uint64_t{1} << j;
                    break;
            }
        }
    }
    return m;
}

// Built at compile time, so the tables cost nothing at run time.
constexpr Interleave interleave = make_interleave();

struct Plane {
    __m512i quarter[4];
};

// Four unaligned 64-byte loads hold entries 0–63, 64–127, 128–191 and 192–255.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) Plane load_plane(const std::array<std::uint8_t, 256>& bytes) {
    Plane p;
    for (std::size_t q = 0; q < 4; ++q) p.quarter[q] = _mm512_loadu_si512(bytes.data() + group * q);
    return p;
}

// 256-entry lookup: each permute covers 128 entries by the low seven bits, the top bit picks.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i look_up(__m512i v, const Plane& p) {
    // The two-source permute uses bits 0–5 to pick a byte and bit 6 to pick the source, and it
    // ignores bit 7. The blend then chooses by bit 7. For v=200: 200&127=72, bit 6 is set, so
    // quarter 3 byte 8 is taken, which is entry 200.
    const __m512i low = _mm512_permutex2var_epi8(p.quarter[0], v, p.quarter[1]);
    const __m512i high = _mm512_permutex2var_epi8(p.quarter[2], v, p.quarter[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
}

}  // namespace

// Checks all three instruction sets at run time, since the permutes need VBMI as well as the F and
// BW sets.
bool vector_block_available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::uint64_t convert_block_vector(
    std::span<const std::uint8_t> input, std::span<std::uint8_t> output, const PixelTable& table,
    const VectorPlanes& planes) {
    // Converts only as many pixels as the output can hold at three bytes each. An input of 100
    // bytes with an output of 240 bytes converts 80.
    const std::size_t count = std::min(input.size(), output.size() / 3);
    const std::size_t groups = count / group;
    const Plane blue = load_plane(planes.blue);
    const Plane green = load_plane(planes.green);
    const Plane red = load_plane(planes.red);
    const Plane beyond = load_plane(planes.beyond);
    __m512i blue_green[3], red_index[3];
    for (std::size_t k = 0; k < 3; ++k) {
        blue_green[k] = _mm512_loadu_si512(interleave.blue_green[k].data());
        red_index[k] = _mm512_loadu_si512(interleave.red[k].data());
    }

    std::uint64_t beyond_count = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        const __m512i v = _mm512_loadu_si512(input.data() + group * g);
        const __m512i b = look_up(v, blue);
        const __m512i gr = look_up(v, green);
        const __m512i r = look_up(v, red);
        const __m512i flags = look_up(v, beyond);
        // The test mask has one bit for each nonzero flag byte, so popcount gives the number of
        // bytes in this group that have no palette entry.
        beyond_count += static_cast<std::uint64_t>(std::popcount(_mm512_test_epi8_mask(flags, flags)));
        std::uint8_t* out = output.data() + 3 * group * g;
        for (std::size_t k = 0; k < 3; ++k) {
            // The first permute places blue and green and leaves red positions filled with blue
            // byte 0. The masked permute then overwrites only those red positions.
            __m512i pixels = _mm512_permutex2var_epi8(b, blue_green[k], gr);
            pixels = _mm512_mask_permutexvar_epi8(pixels, interleave.red_mask[k], red_index[k], r);
            _mm512_storeu_si512(out + group * k, pixels);
        }
    }
    // The tail goes through convert_block. For count 1000, 15 groups cover 960 bytes, and the last
    // 40 pixels are written from output byte 2880.
    const std::size_t done = groups * group;
    return beyond_count + convert_block(input.subspan(done, count - done), output.subspan(3 * done), table);
}

#else

// Without the vector build there is never a vector path.
bool vector_block_available() { return false; }

// The planes go unused, and the whole block goes through convert_block.
std::uint64_t convert_block_vector(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                                   const PixelTable& table, const VectorPlanes&) {
    return convert_block(input, output, table);
}

#endif

}  // namespace zerpina
