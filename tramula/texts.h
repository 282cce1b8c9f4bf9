// TRAMULA's console texts, byte for byte as the dialogue gives them.
#pragma once

namespace tramula::texts {

// No placeholder is ever filled here, yet the text holds a bare % in "20 %", so it has to be
// written out as it is (with fputs, say) and never passed to printf as a format, where that %
// would start a conversion.
inline constexpr char usage[] =
    "Usage: tramula [-h | --help | --version]\n"
    "Records a cassette player's line signal into an SMP file (signed 8-bit samples, 11111 Hz\n"
    "for a 1500-baud tape) through a virtual Sound Blaster. BLASTER must name the card\n"
    "(\"A220 I5 D1\"). It asks for the reading speed, the SMP name and a key to start; a key\n"
    "press ends the recording after the next 32000-sample block (so does the end of piped\n"
    "answers for a live input). A stopped tramula (Ctrl-Z) catches up on the tape when it runs\n"
    "again; if the audio server could not hold it all, the recording ends where the stop began,\n"
    "with status 1. The SMP may not be the input file or the port log.\n"
    "Environment:\n"
    "  TRAMULA_INPUT   an audio file to play as the tape (any format libsndfile reads; the\n"
    "                  recording ends at its end), or an input device; default input otherwise\n"
    "  TRAMULA_CARD    the virtual card's settings, default \"A220 I5 D1\" (each field once)\n"
    "  TRAMULA_FILTER  the line input's tone filter: a cut-off in Hz at 1500 baud, 100 to 5555\n"
    "                  (it follows the reading speed), or \"off\"; by default 1500, off for a block whose\n"
    "                  pilot tone shows a recording that is already dull\n"
    "  TRAMULA_SPEED   \"off\" keeps the reading speed as it is; by default the line input\n"
    "                  measures each pilot tone and corrects the tape's speed (within 20 %)\n"
    "  TRAMULA_CHANNEL  a stereo input's channels: \"left\" or \"right\" alone, \"mix\" their plain\n"
    "                  mean; by default (\"auto\") both, aligned on the lag measured between them,\n"
    "                  or the better one alone when the other is silent, hum or much noisier\n"
    "  TRAMULA_PORT_LOG  a file to receive every port write of the run (not the input file)\n";

inline constexpr char banner[] =
    "TRAMULA V1.0\n"
    "\n"
    "Extension del programa VOSTRIK para leer datos desde casette\n"
    "y convertirlos en ficheros .SMP\n"
    "\n";
inline constexpr char not_detected[] = "\nSound Blaster no detectada!\a\n";
inline constexpr char detected[] = "Sound Blaster detectada: A%x I%u D%u\n\n";
// Takes the current speed as an unsigned int; no newline after the question, so the answer is
// typed on the same line.
inline constexpr char speed_question[] = "La velocidad de lectura es de %u Baudios\nDesea cambiarla ? (S/N) ?";
// The range in the prompt is text only; nothing here enforces it.
inline constexpr char speed_prompt[] = "\nIntroduce velocidad: (550..8000)";
inline constexpr char real_speed[] = "Velocidad real:%u Baudios\n";
inline constexpr char file_prompt[] = "Introduce el nombre del fichero a grabar:";
inline constexpr char open_failed[] = "Error al abrir fichero!\a\n";
inline constexpr char no_memory[] = "No hay memoria!\a\n";
inline constexpr char start_key[] = "Pulsa una tecla para empezar a leer datos...\n";
inline constexpr char reading[] = "Leyendo datos...\n";
// Needs an unsigned long; the closing \r returns the cursor so the next count overwrites this one
// on the same line.
inline constexpr char progress[] = "Leidos %lu bytes \r";
inline constexpr char completed[] = "\nLectura completada\n";

// The level meter at a terminal, redrawn in place.
inline constexpr char meter_level[] = "Nivel [%s] %5.1f dB%s";
inline constexpr char meter_silent[] = "Nivel [%s]  sin senal";
inline constexpr char meter_clipped[] = "  SATURADO: baje el volumen";
inline constexpr char meter_high[] = "  alto: baje un poco el volumen";

// The block monitor at a terminal: one line per block as it ends, then the count.
inline constexpr char monitor_block[] = "%3u:%02u.%u  %-22s %5u bytes  %-8s tono guia %3.0f Hz (%3.0f %%)\n";
inline constexpr char monitor_header[] = "%s: %s";
inline constexpr char monitor_data[] = "Datos (flag %u)";
inline constexpr char monitor_good[] = "correcto";
inline constexpr char monitor_bad[] = "ERROR";
inline constexpr char monitor_summary[] = "Bloques leidos: %u, con error: %u\n";

// Ctrl-C or SIGTERM stopped the recording: what the file kept (bytes, blocks of 32000 samples, its name).
inline constexpr char interrupted[] = "Grabacion interrumpida: %lu bytes (%lu %s) guardados en %s\n";
inline constexpr char one_block[] = "bloque de 32000 muestras";
inline constexpr char blocks[] = "bloques de 32000 muestras";

// Our own reports on standard error, for what the dialogue left unsaid.
inline constexpr char bad_card_setting[] = "tramula: TRAMULA_CARD no valida: \"%s\" (por ejemplo \"A220 I5 D1\")\n";
inline constexpr char bad_filter_setting[] = "tramula: TRAMULA_FILTER no valido: \"%s\" (\"off\" o un corte en Hz)\n";
inline constexpr char bad_speed_setting[] = "tramula: TRAMULA_SPEED no valido: \"%s\" (\"off\" u \"on\")\n";
inline constexpr char bad_channel_setting[] =
    "tramula: TRAMULA_CHANNEL no valido: \"%s\" (\"auto\", \"left\", \"right\" o \"mix\")\n";
inline constexpr char default_input[] = "la entrada por defecto";
// Two strings: the input's name, for which default_input reads naturally, and the reason it
// failed.
inline constexpr char no_audio_input[] =
    "Error: no hay entrada de audio (%s: %s).\n"
    "Arranque el servidor de audio (por ejemplo con \"pulseaudio --start\"), o indique en\n"
    "TRAMULA_INPUT un fichero de audio con la cinta grabada.\n";
inline constexpr char input_file_missing[] =
    "Error: no existe el fichero de audio \"%s\" indicado en TRAMULA_INPUT.\n";
inline constexpr char input_file_unreadable[] = "Error: no se puede leer el fichero de audio \"%s\": %s\n";
// Like audio_dropped and queue_overrun it ends without a newline, so it can stand as the reason
// inside input_lost.
inline constexpr char input_stalled[] = "no llega sonido";
// Why the line was lost when the audio server could not hold the tape through a stop, or tramula's
// own queue could not.
inline constexpr char audio_dropped[] =
    "el servidor de audio no guardo %.1f s de sonido mientras tramula estaba parado; el fichero acaba antes de la parada";
inline constexpr char queue_overrun[] = "tramula se ha quedado un minuto por detras de la cinta";
inline constexpr char input_lost[] =
    "Error: se ha perdido la entrada de audio (%s); los bloques completos estan en el fichero.\n";
// One unsigned count; the "(s)" covers both one and many blocks.
inline constexpr char block_lost[] = "Aviso: %u bloque(s) perdido(s): la conversion no llego a tiempo\n";
inline constexpr char card_silent[] = "Error: la tarjeta no ha avisado del final del bloque (revise BLASTER)\n";
// After not_detected: what BLASTER said and where the card answers ("TRAMULA_CARD" or by default).
inline constexpr char blaster_unset[] = "BLASTER no esta definida; la tarjeta responde en %s (%s)";
inline constexpr char blaster_malformed[] = "BLASTER=\"%s\" no es valida (por ejemplo \"A220 I5 D1\"); la tarjeta responde en %s (%s)";
inline constexpr char blaster_mismatch[] = "BLASTER=\"%s\" no coincide con la tarjeta, que responde en %s (%s)";
// Uppercase hexadecimal and signed integers, unlike the %x and %u of detected.
inline constexpr char card_jumpers[] = "A%X I%d D%d";
inline constexpr char card_by_default[] = "por defecto";
// After open_failed, or before the banner: a name that would overwrite another file of the run.
inline constexpr char smp_is_input[] = "el fichero SMP es el propio fichero de audio de TRAMULA_INPUT";
inline constexpr char smp_is_port_log[] = "el fichero SMP es el propio fichero de TRAMULA_PORT_LOG";
inline constexpr char port_log_is_input[] = "TRAMULA_PORT_LOG es el propio fichero de audio de TRAMULA_INPUT";

}  // namespace tramula::texts
