// Z80 memory pages: page numbers and slots, and the decoder of the ED ED nn bb compression.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "channels.h"

namespace mirtola {

inline constexpr std::uint32_t page_size = 16384;
inline constexpr std::uint32_t image_size = 3 * page_size;  // 0x4000 to the top of memory
inline constexpr int page_count = 3;
// Z80 page numbers of a 48K Spectrum by page slot, in address order: 0x4000, 0x8000, 0xC000.
inline constexpr std::array<std::uint8_t, page_count> page_numbers = {8, 4, 5};
// Length word of a version-3 page block stored as 16384 plain bytes.
inline constexpr std::uint16_t uncompressed_page_length = 0xFFFF;

// Slot of a Z80 page number, or -1 for a page that a 48K image has no place for.
int page_slot(int page_number);

struct PageDecoder {
    std::uint8_t run_count = 0;     // bytes still to be produced from the current run
    std::uint8_t run_value = 0;
    bool has_held_byte = false;     // a literal read after a lone 0xED, produced next
    std::uint8_t held_byte = 0;
    std::uint32_t owed = 0;         // bytes still to be produced from this compressed stream
};

// No run, no held byte, and owed bytes to produce (16384 for a page block, 49152 for a
// version-1 image, whose state carries over page ends).
void clear_decoder(PageDecoder& decoder, std::uint32_t owed);

// Produces the next byte of the compressed stream. Returns the progress steps it took:
// one per source byte read outside a run's nn and bb, one per byte produced from a run.
int decode_byte(PageDecoder& decoder, ChannelTable& table, std::FILE* source, std::uint8_t& byte);

}  // namespace mirtola
