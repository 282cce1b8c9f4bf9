// The block listing's texts, shown alike by BRIMOLT and QUENDAR, byte for byte as their dialogues give them.
#pragma once

#include <array>

namespace tape::texts {

// Type byte of a header block to its name; the last entry also titles every non-header block.
inline constexpr std::array<const char*, 5> type_names = {"Programa", "Matriz Num.", "Matriz Car.", "Bytes",
                                                          "Flag"};
// Name shown for a header whose type byte is beyond the table.
inline constexpr char unknown_type[] = "Desconocido";

// A header: its type name, then its ten name characters as they are printed one by one.
inline constexpr char header_type[] = "%s:";
inline constexpr char header_length[] = "\nLongitud:%u\n";
inline constexpr char header_start[] = "Inicio:%u\n";
inline constexpr char header_variables[] = "Variables:%u\n";
inline constexpr char header_autorun[] = "Autorun:%u\n";
inline constexpr char header_no_autorun[] = "Autorun:Ninguno\n";

// Any other block: the "Flag" title and the flag byte, then its length.
inline constexpr char block_flag[] = "%s:%u\n";
inline constexpr char block_length[] = "Longitud: %u\n";
// BRIMOLT's length of a block that has a flag and a checksum: its data bytes, then "+2".
inline constexpr char block_length_plus_2[] = "Longitud: %u+2\n";

}  // namespace tape::texts
