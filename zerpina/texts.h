// ZERPINA's own texts, byte-exact, in one place.
#pragma once

namespace zerpina {

// %s: the program's name as it was started.
inline constexpr char usage_text[] =
    "ZERPINA : Utility to convert .VGA video files to RAWBGR 8 bit files\nSyntax: %s input output\n";
inline constexpr char input_open_error[] = "Error opening input file\n";
inline constexpr char output_open_error[] = "Error opening output file\n";
// Standard error, once, when some input bytes had no palette entry; %llu: their count.
inline constexpr char beyond_palette_note[] =
    "Warning: input bytes beyond the palette, written as black pixels: %llu\n";

}  // namespace zerpina
