// ZERPINA's console texts, byte for byte as the program gives them.
#pragma once

namespace zerpina::texts {

// %s: the program's name as it was started.
inline constexpr char usage[] =
    "ZERPINA : Utility to convert .VGA video files to RAWBGR 8 bit files\nSyntax: %s input output\n";
inline constexpr char input_open_error[] = "Error opening input file\n";
inline constexpr char output_open_error[] = "Error opening output file\n";
// Standard error, after output_open_error: emptying the output would destroy the input.
inline constexpr char output_is_input[] = "the output file is the input file itself";
// Standard error, once, when some input bytes had no palette entry; %llu: their count.
inline constexpr char beyond_palette[] = "Warning: input bytes beyond the palette, written as black pixels: %llu\n";

}  // namespace zerpina::texts
