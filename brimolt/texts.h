// BRIMOLT's console texts, in the order the dialogue can show them.
#pragma once

namespace brimolt::texts {

inline constexpr char usage[] =
    "Usage: brimolt [--help | --version]\n"
    "Decodes a ZX Spectrum tape recording (an SMP file: signed 8-bit samples, 11111 Hz for a\n"
    "1500-baud tape) into tape blocks, and appends the blocks you accept to a TAP file.\n"
    "It asks for the SMP and TAP file names, lists each block and asks whether to save it\n"
    "(N declines, any other key saves). The TAP file's earlier records are kept.\n";
inline constexpr char banner[] =
    "\nBRIMOLT V1.0\n\n"
    "Extension del programa VOSTRIK para convertir ficheros de sonido .SMP\n"
    "de cinta de ZX Spectrum y convertirlos en ficheros .TAP\n\n";
inline constexpr char smp_prompt[] = "\nIntroduce el nombre del fichero SMP:";
inline constexpr char open_error[] = "\nError al abrir fichero\a\n";
inline constexpr char tap_prompt[] = "\nIntroduce el nombre del fichero TAP:";
// Standard error, after open_error: why a TAP named like the SMP being read is refused.
inline constexpr char tap_is_smp[] = "el fichero TAP es el propio fichero SMP";
inline constexpr char no_memory[] = "No hay memoria\a\n";
inline constexpr char pilot_found[] = "\n\nLeyendo tono guia...\n";
inline constexpr char reading_data[] = "Leyendo datos...\n\n";
inline constexpr char load_error[] = "Error de carga!\a\n";
// The lines around the dump of a block that is no header.
inline constexpr char dump_start[] = "\n";
inline constexpr char dump_end[] = "\n";
inline constexpr char save_question[] = "\nPulse N si no desea grabar el bloque";

}  // namespace brimolt::texts
