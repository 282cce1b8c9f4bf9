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

// The summary when the input ends (brimolt, quendar), at the terminal or on standard error.
inline constexpr char blocks_found[] = "Bloques encontrados: %u, con error de carga: %u\n";
inline constexpr char no_blocks[] = "No se ha encontrado ningun bloque de cinta en el fichero.\n";
// What an input of another kind looks like; %s: a name of format_names, then smp_name or tap_name.
inline constexpr char looks_like[] = "El fichero parece %s, no un fichero %s.\n";
inline constexpr std::array<const char*, 5> format_names = {"", "audio WAV", "audio FLAC", "audio Ogg",
                                                            "una cinta TZX"};
inline constexpr char smp_name[] = "SMP";
inline constexpr char tap_name[] = "TAP";
inline constexpr char read_audio[] =
    "Una grabacion de audio se lee con tramula, que la convierte en SMP:\n"
    "  BLASTER=\"A220 I5 D1\" TRAMULA_INPUT=fichero.wav tramula\n"
    "y el SMP con brimolt, que escribe el TAP.\n";
// brimolt's only: quendar reads a TZX itself.
inline constexpr char read_tzx[] =
    "Un TZX ya es una cinta: quendar lo lee y guarda los datos de sus bloques en un BIN.\n"
    "Para un TAP, conviertalo (por ejemplo con tapeconv fichero.tzx fichero.tap).\n";

}  // namespace tape::texts
