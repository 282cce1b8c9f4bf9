// The conversion driver: MIRTOLA's state for one run and the named steps of its dialogue.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "channels.h"
#include "console.h"
#include "files.h"
#include "headers.h"
#include "page_decoder.h"
#include "page_directory.h"

namespace mirtola {

// How a conversion ended: done, refused by a test on the source (message printed, nothing
// converted), or failed on a file, a read or memory (message printed, the run ends at once).
enum class Outcome { converted, refused, failed };

struct MirtolaState {
    std::string source_name;        // as typed; the file is opened under this name
    std::string destination_name;
    bool source_is_z80 = false;
    console::FilePtr source;
    console::FilePtr destination;
    ChannelTable channels;
    SnapshotHeaders headers;
    PageDirectory page_directory;   // declared before the page files, so they close first
    std::array<console::FilePtr, page_count> page_streams;
    PageDecoder decoder;
    std::uint32_t step_count = 0;
    bool output_failed = false;     // a write or close of an output file failed (reported)
};

void print_banner();
void ask_file_names(MirtolaState& state, console::Console& con);
// Sets source_is_z80 from a capitalised copy of the source name and prints the direction line.
void choose_direction(MirtolaState& state);
// Opens source and destination and claims their channels; false after a printed failure.
bool open_files(MirtolaState& state);
Outcome convert_z80_to_sp(MirtolaState& state);
Outcome convert_sp_to_z80(MirtolaState& state);
// Flushes and closes, prints the end of the dialogue; returns the exit status.
int finish_run(MirtolaState& state, Outcome outcome);

// Prints the progress line when value is a multiple of 1024.
void report_progress(std::uint32_t value);

}  // namespace mirtola
