// BRIMOLT's console texts, in the order the dialogue can show them.
#pragma once

namespace brimolt::texts {

// The only English text here, a whole help message ending in a line end, unlike the prompts below,
// which leave the cursor on their own line.
inline constexpr char usage[] =
    "Usage: brimolt [-h | --help | --version] [--report DIR] [--tzx FILE]\n"
    "Decodes a ZX Spectrum tape recording (an SMP file: signed 8-bit samples, 11111 Hz for a\n"
    "1500-baud tape) into tape blocks, and appends the blocks you accept to a TAP file.\n"
    "It asks for the SMP and TAP file names, lists each block and asks whether to save it\n"
    "(N declines, any other key saves). The TAP file's earlier records are kept.\n"
    "--report DIR also writes DIR/report.txt (where each block lies in the recording and how it\n"
    "ended), DIR/tape.png (the blocks on a time line) and a DIR/block-NN.png for each block that\n"
    "failed its check or ended early (its cycle lengths and the waveform where it ended).\n"
    "--tzx FILE also writes a TZX of the whole recording in the tape's order: the ROM's blocks\n"
    "as standard-speed blocks, other loaders' blocks as turbo blocks with their measured timings,\n"
    "any other signal as a direct recording and silences as pauses.\n";
// The banner ends in two line ends and smp_prompt starts with one, so two blank lines separate the
// banner from the first question.
inline constexpr char banner[] =
    "\nBRIMOLT V1.0\n\n"
    "Extension del programa VOSTRIK para convertir ficheros de sonido .SMP\n"
    "de cinta de ZX Spectrum y convertirlos en ficheros .TAP\n\n";
// There is no closing line end, so the file name is typed on the prompt's own line; that line is
// what the console shows again, with the answer typed so far, after a stop.
inline constexpr char smp_prompt[] = "\nIntroduce el nombre del fichero SMP:";
// The \a rings the terminal bell, as it does at the end of no_memory and load_error.
inline constexpr char open_error[] = "\nError al abrir fichero\a\n";
inline constexpr char tap_prompt[] = "\nIntroduce el nombre del fichero TAP:";
// Standard error, after open_error: why a TAP named like the SMP being read is refused.
inline constexpr char tap_is_smp[] = "el fichero TAP es el propio fichero SMP";
inline constexpr char no_memory[] = "No hay memoria\a\n";
// The two leading line ends set the pilot message apart from the answered prompt above it.
inline constexpr char pilot_found[] = "\n\nLeyendo tono guia...\n";
inline constexpr char reading_data[] = "Leyendo datos...\n\n";
inline constexpr char load_error[] = "Error de carga!\a\n";
// The lines around the dump of a block that is no header.
inline constexpr char dump_start[] = "\n";
// Both marks are a single line end, so the dump stands apart from the lines around it.
inline constexpr char dump_end[] = "\n";
// Like the prompts, it has no closing line end, so the key that answers is echoed on this line.
inline constexpr char save_question[] = "\nPulse N si no desea grabar el bloque";

// brimolt --report. On standard error, after "Error: ":
inline constexpr char report_not_written[] = "no se puede escribir el informe en %s: %s";
// The %s takes the path of the output that clashes.
inline constexpr char report_would_replace[] = "%s es el fichero SMP o el TAP";
// The %u takes the block's number and the %s the reason its samples could not be read again.
inline constexpr char report_samples_lost[] = "no se pueden releer las muestras del bloque %u: %s";
inline constexpr char report_in_use[] = "otra ejecucion de brimolt esta escribiendo alli su informe";
inline constexpr char report_no_memory[] = "no hay memoria";
// brimolt --tzx, on standard error after "Error: ".
inline constexpr char tzx_would_replace[] = "el fichero TZX es el fichero SMP o el TAP";
// report.txt: a line per block, then the sum.
inline constexpr char report_check_passed[] = "carga correcta";
inline constexpr char report_check_failed[] = "error de carga";
// The %llu needs an unsigned long long argument, as in report_end_weak and report_tape_line; a
// narrower integer makes a printf-style call undefined.
inline constexpr char report_end_no_bit[] = "un ciclo de %llu muestras que no es bit";
inline constexpr char report_end_weak[] = "un ciclo debil de %llu muestras";
// The 65535 is part of the text, not an argument.
inline constexpr char report_end_limit[] = "el limite de 65535 bytes";
inline constexpr char report_end_input[] = "el fin de la grabacion";
// The first %u is all blocks and the second is those that failed their check.
inline constexpr char report_summary[] = "bloques: %u, con error de carga: %u\n";
// After the sum, when more blocks need a picture than are drawn.
inline constexpr char report_pictures_left_out[] = "bloques sin dibujo: %u (solo se dibujan los %u primeros)\n";
// tape.png
inline constexpr char legend_passed[] = "carga correcta";
inline constexpr char legend_failed[] = "error de carga";
inline constexpr char legend_data[] = "datos";
// The number comes in already formatted as a string, so the caller chooses its decimals.
inline constexpr char seconds_tick[] = "%s s";
// block-NN.png
inline constexpr char histogram_counts[] = "ciclos";
// The %u is followed by a literal plus sign.
inline constexpr char histogram_last_bin[] = "%u+";
inline constexpr char window_bit0[] = "bit 0";
inline constexpr char window_bit1[] = "bit 1";
// The %s takes a window name such as window_bit0, followed by its two ends as signed integers.
inline constexpr char window_range[] = "%s (%d-%d)";
inline constexpr char waveform_axis[] = "muestra (desde 0)";
inline constexpr char waveform_values[] = "valor";
inline constexpr char legend_end_cycle[] = "ciclo que acaba el bloque";

// brimolt --report, its times being the tape's own (report.txt keeps to unaccented letters, the
// pictures carry their accents):
inline constexpr char report_tape_line[] =
    "bloque %u: tono guia %llu (%.3f s de cinta), datos %llu (%.3f s de cinta), fin %llu (%.3f s de cinta), %s, "
    "%s, acaba en %s, tono guia de %llu ciclos de %.2f muestras (%.0f muestras por segundo de cinta)\n";
// The singular and plural texts are separate strings, because a count of one reads differently.
inline constexpr char one_byte[] = "1 byte";
inline constexpr char some_bytes[] = "%u bytes";
// The %02u pads the second field to two digits: 125 s of tape reads 2:05.
inline constexpr char tape_picture_title[] = "Cinta: %s, %u con error de carga; %.1f s de cinta (%u:%02u), %llu muestras";
inline constexpr char one_block[] = "1 bloque";
inline constexpr char some_blocks[] = "%u bloques";
inline constexpr char tape_time_axis[] =
    "segundos de cinta desde el principio de la grabación (a la velocidad propia de la cinta, medida en cada tono guía)";
inline constexpr char legend_pilot_light[] = "tono guía (parte clara)";
inline constexpr char legend_early[] = "acaba antes de tiempo (ciclo débil, límite o corte de la grabación)";
inline constexpr char block_picture_title[] = "Bloque %u: %s, %s, acaba en %s";
inline constexpr char cycles_title[] = "Longitudes de los ciclos del bloque (escala logarítmica)";
inline constexpr char cycles_axis[] = "longitud del ciclo (muestras)";
inline constexpr char legend_pilot_tone[] = "tono guía";
inline constexpr char window_pilot_tone[] = "tono guía";
// The %.3f shows the time to the millisecond, next to the sample index as %llu.
inline constexpr char block_end_title[] = "Señal donde acaba el bloque: %.3f s de cinta (muestra %llu)";
inline constexpr char block_end_label[] = "fin: %.3f s";
inline constexpr char legend_cycle_boundary[] = "límite de ciclo";
// The compiler joins the two literals; the space that ends the first one keeps "de" and "lectura"
// apart.
inline constexpr char block_picture_advice[] =
    "Los ciclos deben caer en las ventanas de bit; si no, grabe el bloque otra vez a otra velocidad de "
    "lectura o en otro magnetófono.";

}  // namespace brimolt::texts
