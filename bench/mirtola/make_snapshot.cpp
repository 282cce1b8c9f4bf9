// Writes the benchmark's 48K snapshot as a plain version-1 Z80 file: a screen with runs,
// code-like pseudo-random bytes, zero-filled areas and scattered 0xED bytes, always the same.
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output.z80\n", argv[0]);
        return 1;
    }
    std::vector<std::uint8_t> memory(49152);
    std::uint32_t seed = 2026;
    for (std::size_t i = 0; i < memory.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::uint8_t random = static_cast<std::uint8_t>(seed >> 16);
        const std::size_t address = 0x4000 + i;
        if (address < 0x5800) memory[i] = (address & 0x300) != 0 ? 0 : random;  // bitmap, partly blank
        else if (address < 0x5B00) memory[i] = 0x38;                           // attributes
        else if (address >= 0xA000 && address < 0xC000) memory[i] = 0;         // unused RAM
        else memory[i] = random % 29 == 0 ? 0xED : random;
    }
    // 30-byte header: registers of a running program, PC 0x8000 (version 1), image uncompressed.
    std::array<std::uint8_t, 30> header = {0x44, 0x55, 0x01, 0x02, 0x03, 0x04, 0x00, 0x80, 0x00, 0xFF,
                                           0x3F, 0x12, 0x0A, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                                           0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x01, 0x01, 0x01};
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(header.data(), 1, header.size(), out) == header.size() &&
                         std::fwrite(memory.data(), 1, memory.size(), out) == memory.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
