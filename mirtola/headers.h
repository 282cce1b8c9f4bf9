// SP and Z80 snapshot headers: byte-exact images, reading, writing and translation both ways.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "channels.h"

namespace mirtola {

inline constexpr std::size_t sp_header_size = 38;
inline constexpr std::size_t z80_header_size = 30;
// The extended header is the length word at file offset 30 and the bytes it counts: 23 for a
// version-2 file, 54 or 55 for version 3.
inline constexpr std::size_t z80_extension_offset = 30;
inline constexpr std::uint16_t z80_extension_v2_length = 23;
inline constexpr std::uint16_t z80_extension_v3_length = 54;
inline constexpr std::uint16_t z80_extension_v3_long_length = 55;
inline constexpr std::size_t z80_extension_capacity = 2 + z80_extension_v3_long_length;

struct SnapshotHeaders {
    std::array<std::uint8_t, sp_header_size> sp_header{};
    std::array<std::uint8_t, z80_header_size> z80_header{};
    std::array<std::uint8_t, z80_extension_capacity> z80_extension{};  // file offsets 30 onwards
};

// Reads the 30-byte Z80 header and, when its PC is 0, the extended header by its length word.
// Returns the version (1, 2 or 3), or -1 when the length word is none of 23, 54, 55.
int read_z80_header(ChannelTable& table, std::FILE* stream, SnapshotHeaders& headers);
void read_sp_header(ChannelTable& table, std::FILE* stream, SnapshotHeaders& headers);

void translate_z80_to_sp(SnapshotHeaders& headers);
// An SP PC of 0 cannot stand in a version-1 header (0 there announces an extended header),
// so it makes a version-3 header with the PC in its extended part.
void translate_sp_to_z80(SnapshotHeaders& headers);

void write_sp_header(ChannelTable& table, std::FILE* stream, const SnapshotHeaders& headers);
// Writes the 30-byte header, and the extended header too when PC is 0 (version 3).
void write_z80_header(ChannelTable& table, std::FILE* stream, const SnapshotHeaders& headers);

// Facts of a Z80 header read or made above.
std::uint16_t z80_pc(const SnapshotHeaders& headers);          // offset 6: 0 means an extended header
std::uint16_t z80_extension_length(const SnapshotHeaders& headers);
std::uint8_t z80_hardware_mode(const SnapshotHeaders& headers);
bool z80_image_compressed(const SnapshotHeaders& headers);     // version 1 only
std::uint16_t sp_pc(const SnapshotHeaders& headers);

}  // namespace mirtola
