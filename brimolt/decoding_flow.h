// BRIMOLT's run: the dialogue, the block loop over the SMP stream and the TAP writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console.h"
#include "cycle_decoder.h"
#include "files.h"
#include "report.h"
#include "sample_stream.h"
#include "tape_layout.h"

namespace brimolt {

// Every tape block is decoded into this buffer; a block that would outgrow it ends there.
inline constexpr std::size_t block_buffer_size = 65536;
// Bytes of a non-header block shown in its dump.
inline constexpr std::uint32_t dump_limit = 1520;

struct Brimolt {
    console::Console con;
    SampleStream stream;
    decoder::TapeDecoder decoder;
    console::FilePtr tap_file;
    std::vector<std::uint8_t> block_buffer;
    std::vector<std::uint8_t> tap_record;  // a block's TAP record, length field first, as one write
    Report report;                         // --report: kept only when a directory was given
    std::string tzx_path;                  // --tzx: the TZX of the whole recording, or empty
    std::vector<decoder::RomBlockRead> rom_blocks;  // --tzx: each block the decoder read, as read
    bool failed = false;  // something went wrong that the exit status must tell
};

// Banner, both file names, the files and the block buffer; false when the run cannot go on.
bool start_up(Brimolt& b);

// Decodes, checks, lists and offers every block until the SMP input ends; with a report asked
// for, its directory is prepared first and the report written at the end; with a TZX asked for,
// the recording is read a second time for it at the end, the dialogue and the TAP as without it.
void run_block_loop(Brimolt& b);

// Closes both files; a TAP that cannot be closed, and a dialogue that standard output lost, are
// reported. Returns the exit status.
int close_files(Brimolt& b);

}  // namespace brimolt
