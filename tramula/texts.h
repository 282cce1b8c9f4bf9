// TRAMULA's console texts, byte for byte as the dialogue gives them.
#pragma once

namespace tramula::texts {

inline constexpr char banner[] =
    "TRAMULA V1.0\n"
    "\n"
    "Extension del programa VOSTRIK para leer datos desde casette\n"
    "y convertirlos en ficheros .SMP\n"
    "\n";
inline constexpr char not_detected[] = "\nSound Blaster no detectada!\a\n";
inline constexpr char detected[] = "Sound Blaster detectada: A%x I%u D%u\n\n";
inline constexpr char speed_question[] = "La velocidad de lectura es de %u Baudios\nDesea cambiarla ? (S/N) ?";
inline constexpr char speed_prompt[] = "\nIntroduce velocidad: (550..8000)";
inline constexpr char real_speed[] = "Velocidad real:%u Baudios\n";
inline constexpr char file_prompt[] = "Introduce el nombre del fichero a grabar:";
inline constexpr char open_failed[] = "Error al abrir fichero!\a\n";
inline constexpr char no_memory[] = "No hay memoria!\a\n";
inline constexpr char start_key[] = "Pulsa una tecla para empezar a leer datos...\n";
inline constexpr char reading[] = "Leyendo datos...\n";
inline constexpr char progress[] = "Leidos %lu bytes \r";
inline constexpr char completed[] = "\nLectura completada\n";

// Our own reports on standard error, for what the dialogue left unsaid.
inline constexpr char block_lost[] = "Aviso: %u bloque(s) perdido(s): la conversion no llego a tiempo\n";
inline constexpr char card_silent[] = "Error: la tarjeta no ha avisado del final del bloque (revise BLASTER)\n";

}  // namespace tramula::texts
