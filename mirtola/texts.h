// MIRTOLA's console texts, byte for byte as the dialogue gives them.
#pragma once

namespace mirtola::texts {

inline constexpr char usage[] =
    "Usage: mirtola [-h | --help | --version]\n"
    "Converts a 48K ZX Spectrum snapshot between the SP and Z80 formats, in either direction.\n"
    "It asks for the source and destination file names, one line each; a source whose name\n"
    "contains .z80 (in any case) becomes an SP file, any other becomes a Z80 file.\n";
// After "mirtola <suite version>" in --version: the version the banner has always shown.
inline constexpr char version_note[] = "(MIRTOLA V1.1)";
inline constexpr char banner[] =
    "MIRTOLA V1.1\n"
    "Extension del programa VOSTRIK para convertir ficheros SP y Z80\n"
    "\n";
inline constexpr char source_prompt[] = "Introduce fichero origen:";
inline constexpr char destination_prompt[] = "\nIntroduce fichero destino:";
// %s: sp_format or z80_format, the format being written.
inline constexpr char direction[] = "\nConvirtiendo a formato %s\n";
inline constexpr char sp_format[] = "SP";
inline constexpr char z80_format[] = "Z80";
inline constexpr char progress[] = "Convertido en %d%%\r";
inline constexpr char not_48k[] = "\nSolo se pueden convertir ficheros de 48K\n\n\a";
inline constexpr char done[] = "\n\nConversion concluida\n\n";
inline constexpr char disk_error[] = "\nError de disco!\a\n";
inline constexpr char no_memory[] = "\nMemoria insuficiente\n\a";
// Refused before anything is opened for writing: emptying the destination would destroy the source.
inline constexpr char same_file[] = "\nEl fichero destino es el mismo que el origen\n\n\a";
// Standard error, after same_file.
inline constexpr char destination_is_source[] = "el fichero destino es el propio fichero origen";

// Refusals of Z80 files that this converter cannot place in a 48K image.
// %u: the length word found at file offset 30.
inline constexpr char bad_extension[] =
    "\nCabecera Z80 ampliada de longitud %u: solo se admiten 23, 54 y 55\n\n\a";
inline constexpr char bad_pages[] =
    "\nEl fichero Z80 debe tener las paginas 4, 5 y 8, una de cada\n\n\a";
// Standard error, for each block of a page that a 48K Spectrum has not; %u: its page number.
inline constexpr char skipped_page[] =
    "Aviso: se salta el bloque de la pagina %u, que un Spectrum de 48K no tiene\n";
// Standard error, after the error line of a read that stopped the conversion part way.
inline constexpr char incomplete[] = "Aviso: el fichero destino ha quedado incompleto\n";
// Standard error, once, when the source ended before the bytes a snapshot needs.
inline constexpr char short_source[] =
    "Aviso: el fichero origen es demasiado corto; los bytes que faltan se han puesto a cero\n";

}  // namespace mirtola::texts
