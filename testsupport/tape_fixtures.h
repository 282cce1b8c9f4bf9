// Tape fixtures for tests: blocks with their checksum, TAP records, and recordings at
// 11111 samples per second built from square cycles the way a 1500-baud tape plays.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>

#include "testsupport.h"

namespace testsupport {

inline Bytes tape_block(std::uint8_t flag, const Bytes& data) {
    // Sized at once: GCC 12 takes an insert into a one-byte vector for an overflow (-Warray-bounds).
    Bytes b(data.size() + 1, flag);
    std::copy(data.begin(), data.end(), b.begin() + 1);
    std::uint8_t x = 0;
    for (auto v : b) x ^= v;
    b.push_back(x);
    return b;
}

// A header block of the given type; parameter 2 is 32768.
inline Bytes header_block(std::uint8_t type, const std::string& name, std::uint16_t length, std::uint16_t start) {
    Bytes d{type};
    for (std::size_t i = 0; i < 10; ++i) d.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ');
    for (std::uint16_t w : {length, start, static_cast<std::uint16_t>(32768)}) {
        d.push_back(static_cast<std::uint8_t>(w & 0xFF));
        d.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return tape_block(0, d);
}

// One TAP record: the 16-bit length, low byte first, then the block.
inline Bytes tap_record(const Bytes& block, std::size_t length_field) {
    Bytes r{static_cast<std::uint8_t>(length_field & 0xFF), static_cast<std::uint8_t>((length_field >> 8) & 0xFF)};
    r.insert(r.end(), block.begin(), block.end());
    return r;
}
inline Bytes tap_record(const Bytes& block) { return tap_record(block, block.size()); }

// What brimolt and quendar say on standard error at the end of a piped run: the blocks found and
// how many failed their check, or that there were none.
inline std::string tape_summary(unsigned blocks, unsigned failed) {
    if (blocks == 0) return "No se ha encontrado ningun bloque de cinta en el fichero.\n";
    return "Bloques encontrados: " + std::to_string(blocks) + ", con error de carga: " + std::to_string(failed) + "\n";
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline Bytes pseudo_random(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    for (auto& v : b) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(seed >> 24);
    }
    return b;
}

struct Recording {
    Bytes samples;
    void run(int count, int level) { samples.insert(samples.end(), static_cast<std::size_t>(count), static_cast<std::uint8_t>(level)); }
    void cycle(int high, int low) {
        run(high, 60);
        run(low, -60);
    }
    void pilot(int cycles = 300) {
        for (int i = 0; i < cycles; ++i) cycle(7, 7);
    }
    void data(const Bytes& block) {
        for (std::uint8_t byte : block)
            for (int bit = 7; bit >= 0; --bit) (byte >> bit) & 1 ? cycle(6, 6) : cycle(3, 3);
    }
    // Pilot, a short sync and the data; a long cycle after it ends the block.
    void block(const Bytes& block, bool then_gap = true) {
        pilot();
        cycle(2, 2);
        data(block);
        if (then_gap) cycle(40, 40);
    }
};

}  // namespace testsupport
