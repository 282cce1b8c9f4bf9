// A recording laid out as a tape file holds it: ROM blocks, other loaders' blocks, stretches kept
// as they are and silences, in the tape's order, with lengths in T-states of the 3.5 MHz clock.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "learning_reader.h"

namespace decoder {

// The ROM's half-pulses in T-states (its SAVE routine's delays at 3.5 MHz).
inline constexpr double rom_pilot = 2168;
inline constexpr double rom_sync1 = 667;
inline constexpr double rom_sync2 = 735;
inline constexpr double rom_bit0 = 855;
inline constexpr double rom_bit1 = 1710;
// Pilot half-pulses the ROM saves before a header (flag below 128) and before any other block.
inline constexpr double rom_header_pulses = 8063;
inline constexpr double rom_data_pulses = 3223;
// A block is the ROM's when its pilot's count and its bits are within this fraction of the ROM's,
// its sync (two single half-pulses of two or three samples, so measured to within a sample) within
// twice that.
inline constexpr double rom_tolerance = 0.10;
// T-states per sample of a 1500-baud tape sampled at 11111 Hz, for a recording with no ROM block.
inline constexpr double nominal_tstates_per_sample = 3500000.0 / 11111.0;
// Samples smaller than this are silence; silence this long (ms) is a pause.
inline constexpr int silence_level = 8;
inline constexpr double shortest_pause_ms = 50;
// Signal shorter than this (samples) is an edge at a block's end or start, not a stretch to keep.
inline constexpr std::uint64_t shortest_direct = 64;

// A block that the ROM decoder read: where its data began, and its bytes.
struct RomBlockRead {
    std::uint64_t data_start = 0;
    std::vector<std::uint8_t> bytes;
};

enum class PieceKind : std::uint8_t { standard, turbo, direct, pause };

// Half-pulse lengths in T-states.
struct BlockTstates {
    std::uint32_t pilot = 0, pilot_pulses = 0, sync1 = 0, sync2 = 0, bit0 = 0, bit1 = 0;
};

struct TapePiece {
    PieceKind kind = PieceKind::direct;
    std::uint64_t start = 0;  // samples [start, end) of the recording
    std::uint64_t end = 0;
    std::size_t block = 0;           // standard: the ROM block's index; turbo: the learnt block's
    BlockTstates timing;             // turbo
    double tstates_per_sample = 0;   // the time base here
    std::uint32_t pause_ms = 0;      // the silence after it (a pause piece: its own length)
};

// Lays out the whole recording. A learnt block is the ROM's when the ROM decoder read the same
// bytes there and its timings are the ROM's; such a block calibrates the time base (its pilot is
// 2168 T-states a half-pulse); every other piece is measured against the nearest one, or the
// nominal time base when there is none.
std::vector<TapePiece> lay_out_tape(std::span<const std::int8_t> samples, std::span<const LearntBlock> learnt,
                                    std::span<const RomBlockRead> rom);

}  // namespace decoder
