// Test snapshots made from scratch, byte by byte, after the published SP and Z80 layouts.
#include "snapshot_builder.h"

namespace mirtola_test {
namespace {

// Low byte first: 0xC000 is stored as 00 C0.
void put_word(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace

Registers sample_registers() {
    Registers regs;
    regs.af = 0xA1F1;
    regs.bc = 0xB2C2;
    regs.de = 0xD3E3;
    regs.hl = 0x4454;
    regs.af_alt = 0xA5F5;
    regs.bc_alt = 0xB6C6;
    regs.de_alt = 0xD7E7;
    regs.hl_alt = 0x4858;
    regs.ix = 0x1929;
    regs.iy = 0x3A4A;
    regs.sp = 0xFF40;
    regs.pc = 0x8123;
    regs.i = 0x3F;
    regs.r = 0xC5;
    regs.border = 5;
    regs.iff1 = 1;
    regs.iff2 = 1;
    regs.im = 2;
    return regs;
}

// The fixed seed makes the linear congruential sequence, and so the image, the same on every call;
// each byte is bits 16 to 23 of the state. The runs below then overwrite parts of it.
Bytes sample_memory() {
    Bytes memory(49152);
    std::uint32_t seed = 12345;
    for (auto& byte : memory) {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(seed >> 16);
    }
    // The index is the address minus 0x4000, so 0x4000..0xFFFF maps to 0..49151.
    auto at = [&](std::uint32_t address) -> std::uint8_t& { return memory[address - 0x4000]; };
    // These 2048 zeros exceed the 255 cap of compress, so they become eight runs of 255 and one of
    // 8.
    for (std::uint32_t a = 0x5000; a < 0x5800; ++a) at(a) = 0x00;   // long run
    for (std::uint32_t a = 0x5800; a < 0x5B00; ++a) at(a) = 0x38;   // attributes
    at(0x6000) = 0xED;                                              // a pair of 0xED: a run of 2
    at(0x6001) = 0xED;
    at(0x6002) = 0x00;
    // compress takes the first following zero as this lone 0xED's literal, leaving 14 zeros that
    // become ED ED 0E 00.
    at(0x6010) = 0xED;                                              // lone 0xED before a run
    for (std::uint32_t a = 0x6011; a < 0x6020; ++a) at(a) = 0x00;
    // These 768 bytes of 0xED compress to three runs of 255 and one of 3.
    for (std::uint32_t a = 0x6100; a < 0x6400; ++a) at(a) = 0xED;   // long run of 0xED
    // page_of puts 256 of these zeros at the end of page 8 and 256 at the start of page 4.
    for (std::uint32_t a = 0x7F00; a < 0x8100; ++a) at(a) = 0x00;   // run across a page end
    // In a whole-image stream this 0xED takes 0x41 as its literal; compressed per page, it is the
    // last byte of page 4 and is written alone.
    at(0xBFFF) = 0xED;                                              // lone 0xED at a page end
    at(0xC000) = 0x41;
    at(0xFFFF) = 0xED;                                              // last byte of the image
    return memory;
}

// Runs of 5 or more of any byte, or 2 or more of 0xED, become ED ED count byte, with the count at
// most 255; shorter runs are copied. A lone 0xED is never followed by another 0xED here, so it and
// its literal never form a marker.
Bytes compress(const Bytes& data) {
    Bytes out;
    std::size_t i = 0;
    while (i < data.size()) {
        const std::uint8_t b = data[i];
        std::size_t run = 1;
        while (i + run < data.size() && data[i + run] == b && run < 255) ++run;
        if (run >= 5 || (b == 0xED && run >= 2)) {
            out.insert(out.end(), {0xED, 0xED, static_cast<std::uint8_t>(run), b});
            i += run;
        } else if (b == 0xED) {
            // The byte after a lone 0xED is stored as it is, never as the start of a run.
            out.push_back(b);
            // At the end of the data a lone 0xED is written without a following byte.
            if (i + 1 < data.size()) out.push_back(data[i + 1]);
            i += 2;
        } else {
            out.push_back(b);
            ++i;
        }
    }
    return out;
}

Bytes sp_file(const Registers& regs, const Bytes& memory) {
    Bytes file = {'S', 'P'};
    put_word(file, 0xC000);
    put_word(file, 0x4000);
    for (std::uint16_t word : {regs.bc, regs.de, regs.hl, regs.af, regs.ix, regs.iy, regs.bc_alt, regs.de_alt,
                               regs.hl_alt, regs.af_alt}) {
        put_word(file, word);
    }
    file.push_back(regs.r);
    file.push_back(regs.i);
    put_word(file, regs.sp);
    put_word(file, regs.pc);
    put_word(file, 0);
    file.push_back(regs.border);
    file.push_back(0);
    // Bit 0 holds IFF1, bit 1 is set for mode 2 and bit 2 holds IFF2, so the sample registers give
    // 7. The header is 38 bytes before the image.
    file.push_back(static_cast<std::uint8_t>((regs.iff1 ? 1 : 0) | (regs.im == 2 ? 2 : 0) | (regs.iff2 ? 4 : 0)));
    file.push_back(0);
    file.insert(file.end(), memory.begin(), memory.end());
    return file;
}

// A and F go high byte first, unlike the put_word fields. Byte 12 packs R bit 7 into bit 0, the
// border into bits 1 to 3 and 0x20 for compressed; the sample registers give 0x2B. The header
// totals 30 bytes.
Bytes z80_header(const Registers& regs, std::uint16_t pc, bool compressed) {
    Bytes h;
    h.push_back(static_cast<std::uint8_t>(regs.af >> 8));
    h.push_back(static_cast<std::uint8_t>(regs.af & 0xFF));
    put_word(h, regs.bc);
    put_word(h, regs.hl);
    put_word(h, pc);
    put_word(h, regs.sp);
    h.push_back(regs.i);
    h.push_back(regs.r & 0x7F);
    h.push_back(static_cast<std::uint8_t>((regs.r >> 7) | (regs.border << 1) | (compressed ? 0x20 : 0)));
    put_word(h, regs.de);
    put_word(h, regs.bc_alt);
    put_word(h, regs.de_alt);
    put_word(h, regs.hl_alt);
    h.push_back(static_cast<std::uint8_t>(regs.af_alt >> 8));
    h.push_back(static_cast<std::uint8_t>(regs.af_alt & 0xFF));
    put_word(h, regs.iy);
    put_word(h, regs.ix);
    h.push_back(regs.iff1);
    h.push_back(regs.iff2);
    h.push_back(regs.im);
    return h;
}

Bytes z80_v1_file(const Registers& regs, const Bytes& memory, bool compressed) {
    Bytes file = z80_header(regs, regs.pc, compressed);
    if (!compressed) {
        file.insert(file.end(), memory.begin(), memory.end());
        return file;
    }
    const Bytes data = compress(memory);
    file.insert(file.end(), data.begin(), data.end());
    // This end marker follows the compressed data.
    file.insert(file.end(), {0x00, 0xED, 0xED, 0x00});
    return file;
}

Bytes page_of(const Bytes& memory, int page_number) {
    // Offsets in the image: page 8 at 0, page 4 at 0x4000, any other number at 0x8000.
    const std::size_t start = page_number == 8 ? 0 : page_number == 4 ? 0x4000 : 0x8000;
    return Bytes(memory.begin() + static_cast<std::ptrdiff_t>(start),
                 memory.begin() + static_cast<std::ptrdiff_t>(start + 0x4000));
}

// The extension is zero-filled, so only its length byte and PC are set and the hardware mode stays
// 0. With length 54 the header is 30 + 2 + 54 = 86 bytes.
Bytes z80_paged_header(const Registers& regs, std::uint16_t extension_length) {
    Bytes file = z80_header(regs, 0, false);
    Bytes extension(2 + extension_length, 0);
    extension[0] = static_cast<std::uint8_t>(extension_length);
    extension[2] = static_cast<std::uint8_t>(regs.pc & 0xFF);
    extension[3] = static_cast<std::uint8_t>(regs.pc >> 8);
    file.insert(file.end(), extension.begin(), extension.end());
    return file;
}

// The block is a length word, the page number, then the data. A plain block's length word is
// 0xFFFF and it holds the 16384 bytes as they are.
Bytes page_block(int page_number, const Bytes& data, bool plain) {
    const Bytes stored = plain ? data : compress(data);
    Bytes block;
    put_word(block, plain ? 0xFFFF : static_cast<std::uint16_t>(stored.size()));
    block.push_back(static_cast<std::uint8_t>(page_number));
    block.insert(block.end(), stored.begin(), stored.end());
    return block;
}

// Blocks follow in page_order, so tests can vary the order in which pages appear.
Bytes z80_v2_file(const Registers& regs, const Bytes& memory, const std::array<int, 3>& page_order) {
    Bytes file = z80_paged_header(regs, 23);
    for (int page : page_order) {
        const Bytes block = page_block(page, page_of(memory, page), false);
        file.insert(file.end(), block.begin(), block.end());
    }
    return file;
}

}  // namespace mirtola_test
