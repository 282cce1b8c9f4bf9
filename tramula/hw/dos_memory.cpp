// DOS memory: blocks placed by the capture buffer's placement rule, the bytes of a paragraph, the vector table.
#include "dos_memory.h"

#include <algorithm>

namespace tramula {

void dos_reset(DosMemory& dos) {
    std::fill(dos.memory.begin(), dos.memory.end(), 0);
    dos.blocks.clear();
    dos.vectors.fill(bios_default_routine);
}

bool placement_ok(std::uint16_t paragraph) {
    const std::uint32_t offset = (static_cast<std::uint32_t>(paragraph) * 16) & 0xFFFF;
    return offset <= 768 || (offset >= 32768 && offset <= 33536);
}

int dos_allocate(DosMemory& dos, std::uint16_t paragraphs, std::uint16_t& segment) {
    // Our DOS places every block where a capture buffer of two 32000-byte DMA blocks would fit
    // inside its 64 KB pages; tramula's buffer is the only block that it is ever asked for.
    for (std::uint32_t p = dos.arena_start; p + paragraphs <= dos.arena_end; ++p) {
        if (!placement_ok(static_cast<std::uint16_t>(p))) continue;
        bool free = std::none_of(dos.blocks.begin(), dos.blocks.end(), [&](const MemoryBlock& b) {
            return p < static_cast<std::uint32_t>(b.segment) + b.paragraphs && b.segment < p + paragraphs;
        });
        if (free) {
            segment = static_cast<std::uint16_t>(p);
            dos.blocks.push_back({segment, paragraphs});
            return 0;
        }
    }
    return dos_not_enough_memory;
}

int dos_free(DosMemory& dos, std::uint16_t segment) {
    auto it = std::find_if(dos.blocks.begin(), dos.blocks.end(), [&](const MemoryBlock& b) { return b.segment == segment; });
    if (it == dos.blocks.end()) return dos_bad_block;
    dos.blocks.erase(it);
    return 0;
}

std::span<std::uint8_t> dos_memory(DosMemory& dos, std::uint16_t paragraph, std::size_t bytes) {
    const std::size_t start = static_cast<std::size_t>(paragraph) * 16;
    return std::span<std::uint8_t>(dos.memory).subspan(start, std::min(bytes, dos.memory.size() - start));
}

FarPointer dos_get_vector(const DosMemory& dos, std::uint8_t vector) { return dos.vectors[vector]; }

void dos_set_vector(DosMemory& dos, std::uint8_t vector, FarPointer target) { dos.vectors[vector] = target; }

}  // namespace tramula
