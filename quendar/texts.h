// QUENDAR's console texts, in the order the dialogue can show them.
#pragma once

namespace quendar::texts {

inline constexpr char usage[] =
    "Usage: quendar [-h | --help | --version]\n"
    "Lists the blocks of a ZX Spectrum TAP file, or the data blocks of a TZX file, and appends the\n"
    "data of the blocks you accept\n"
    "(without their flag and checksum bytes) to a BIN file.\n"
    "It asks for the TAP and BIN file names, then for each block whether to save it\n"
    "(N declines, any other key saves). The BIN file's earlier contents are kept.\n";
inline constexpr char banner[] =
    "\nQUENDAR V1.0\n\n"
    "Extension del programa VOSTRIK para convertir ficheros de cinta\n"
    ".TAP a ficheros binarios .BIN\n\n";
inline constexpr char tap_prompt[] = "\nIntroduce el nombre del fichero TAP:";
inline constexpr char bin_prompt[] = "\nIntroduce el nombre del fichero BIN:";
inline constexpr char open_error[] = "\nError al abrir fichero\a\n";
// Standard error, after open_error: why a BIN named like the TAP being read is refused.
inline constexpr char bin_is_tap[] = "el fichero BIN es el propio fichero TAP";
inline constexpr char no_memory[] = "No hay memoria\a\n";
// The blank line between the file questions and the first block.
inline constexpr char blocks_start[] = "\n";
inline constexpr char save_question[] = "\nPulse N si no desea grabar el bloque\n\n";
// Standard error: a record that the TAP file does not hold whole.
inline constexpr char cut_record[] = "Aviso: el bloque esta cortado, el fichero TAP solo tiene %u de sus %u bytes\n";
// Standard error, before any block: a TZX that libspectrum could not read whole.
inline constexpr char damaged_tzx[] = "el fichero TZX esta cortado o danado; no se ha grabado nada";

}  // namespace quendar::texts
