// QUENDAR's run: the dialogue, the walk over the records of a TAP or the data blocks of a TZX, and
// the BIN writer.
#pragma once

#include <cstdint>
#include <vector>

#include "console.h"
#include "files.h"
#include "tzx_file.h"

namespace quendar {

// Large enough for the longest block that a 16-bit length field can announce.
inline constexpr std::size_t block_buffer_size = 65536;

struct Quendar {
    console::Console con;
    console::FilePtr tap_file;
    console::FilePtr bin_file;
    std::vector<std::uint8_t> block_buffer;
    std::uint32_t block_length = 0;  // a TAP record's 16 bits; a TZX turbo block's may be longer
    std::size_t bytes_held = 0;  // bytes of the current block that the TAP file really held
    // A TZX input, read whole at the start: its data blocks and the next one to offer.
    bool tzx = false;
    std::vector<tape::TzxDataBlock> tzx_blocks;
    std::size_t tzx_next = 0;
    bool failed = false;         // something went wrong that the exit status must tell
};

// Banner, both file names, the files and the block buffer, and a TZX input read whole; false when
// the run cannot go on.
bool start_up(Quendar& q);

// Lists and offers every record of the TAP file, or every data block of the TZX, appending
// accepted data to the BIN file.
void run_block_loop(Quendar& q);

// Closes both files; a BIN that cannot be closed, and a dialogue that standard output lost, are
// reported. Returns the exit status.
int close_files(Quendar& q);

}  // namespace quendar
