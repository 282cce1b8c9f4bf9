// Test snapshots made from scratch: registers, a 48K image with runs and lone 0xED bytes, and
// the SP and Z80 files that hold them, laid out here independently of the converter's code.
#pragma once

#include <array>
#include <cstdint>

#include "testsupport.h"

namespace mirtola_test {

using testsupport::Bytes;

struct Registers {
    std::uint16_t af = 0, bc = 0, de = 0, hl = 0;
    std::uint16_t af_alt = 0, bc_alt = 0, de_alt = 0, hl_alt = 0;
    std::uint16_t ix = 0, iy = 0, sp = 0, pc = 0;
    std::uint8_t i = 0, r = 0, border = 0, iff1 = 0, iff2 = 0, im = 1;
};

// Registers with every field distinct, R bit 7 set, interrupt mode 2.
Registers sample_registers();

// 49152 bytes: long runs (one across the 0x8000 page end), 0xED pairs, a lone 0xED at the last
// byte of each page (the one at 0xBFFF followed by 0x41) and pseudo-random bytes.
Bytes sample_memory();

// ED ED nn bb compression of a byte stream.
Bytes compress(const Bytes& data);

// SP file: 38-byte header and the image.
Bytes sp_file(const Registers& regs, const Bytes& memory);
// Version-1 Z80 file, plain or compressed (with its end marker).
Bytes z80_v1_file(const Registers& regs, const Bytes& memory, bool compressed);
// Version-2 Z80 file (extended header of 23 bytes) with compressed page blocks in the given order.
Bytes z80_v2_file(const Registers& regs, const Bytes& memory, const std::array<int, 3>& page_order);
// The 30-byte Z80 header, with PC as given (0 for version 2 or 3).
Bytes z80_header(const Registers& regs, std::uint16_t pc, bool compressed);
// The header of a version-2 (length 23) or version-3 (54, 55) file: the 30 bytes with PC 0, the
// length word and the extended header (PC, hardware mode 0); page blocks follow it.
Bytes z80_paged_header(const Registers& regs, std::uint16_t extension_length);
// One page block: plain (length word 0xFFFF, as snapshot tools write in version 3 and some in
// version 2 too) or compressed.
Bytes page_block(int page_number, const Bytes& data, bool plain);

// The 16K of memory that a Z80 page number stands for (8: 0x4000, 4: 0x8000, 5: 0xC000).
Bytes page_of(const Bytes& memory, int page_number);

}  // namespace mirtola_test
