// DOS's side of the PC: the 1 MB address space, the memory arena and its blocks, the interrupt vector table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tramula {

// A real-mode far pointer as the vector table holds it.
struct FarPointer {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
    bool operator==(const FarPointer&) const = default;
};

// Where the BIOS's default interrupt routine lives; it only acknowledges the controller.
inline constexpr FarPointer bios_default_routine{0xF000, 0xFF53};

struct MemoryBlock {
    std::uint16_t segment;
    std::uint16_t paragraphs;
};

struct DosMemory {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(1 << 20);
    std::uint16_t arena_start = 0x1C00;  // first paragraph above DOS and the program
    std::uint16_t arena_end = 0xA000;    // the 640 KB line
    std::vector<MemoryBlock> blocks;
    std::array<FarPointer, 256> vectors{};
};

// DOS error codes of the memory functions.
inline constexpr int dos_not_enough_memory = 8, dos_bad_block = 9;

// Memory cleared, no block handed out, every vector on the BIOS's default routine; the arena stays.
void dos_reset(DosMemory& dos);

// Allocate Memory (function 0x48) and Free Memory (0x49). Result 0, or the DOS error code.
int dos_allocate(DosMemory& dos, std::uint16_t paragraphs, std::uint16_t& segment);
int dos_free(DosMemory& dos, std::uint16_t segment);
// Placement rule: both 32000-byte blocks of a 4096-paragraph buffer at this paragraph stay in their 64 KB pages.
bool placement_ok(std::uint16_t paragraph);
// The bytes from a paragraph on, cut at the end of the address space.
std::span<std::uint8_t> dos_memory(DosMemory& dos, std::uint16_t paragraph, std::size_t bytes);

// Get Interrupt Vector (function 0x35) and Set Interrupt Vector (0x25).
FarPointer dos_get_vector(const DosMemory& dos, std::uint8_t vector);
void dos_set_vector(DosMemory& dos, std::uint8_t vector, FarPointer target);

}  // namespace tramula
