// BRIMOLT's run: the dialogue, the block loop over the SMP stream and the TAP writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "console.h"
#include "cycle_decoder.h"

namespace brimolt {

// Every tape block is decoded into this buffer; a block that would outgrow it ends there.
inline constexpr std::size_t block_buffer_size = 65536;
// The TAP length field holds 16 bits, so no record can carry more bytes than this.
inline constexpr std::uint32_t longest_block = 65535;
// Bytes of a non-header block shown in its dump.
inline constexpr std::uint32_t dump_limit = 1520;
// Consecutive pilot cycles that make a pilot tone.
inline constexpr std::uint16_t pilot_run_needed = 10;

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

struct Brimolt {
    console::Console con;
    CycleDecoder decoder;
    FilePtr tap_file{nullptr, std::fclose};
    std::vector<std::uint8_t> block_buffer;
    std::vector<std::uint8_t> tap_record;  // a block's TAP record, length field first, as one write
    std::size_t block_cursor = 0;
    std::uint32_t tape_block_length = 0;
    std::uint8_t block_xor = 0;
    std::uint16_t pilot_run = 0;
    std::uint8_t cycle_length = 0;
    std::uint8_t cycle_amplitude = 0;
    bool failed = false;  // something went wrong that the exit status must tell
};

// Banner, both file names, the files and the block buffer; false when the run cannot go on.
bool start_up(Brimolt& b);

// Decodes, checks, lists and offers every block until the SMP input ends.
void run_block_loop(Brimolt& b);

// Closes both files; a TAP that cannot be closed, and a dialogue that standard output lost, are
// reported. Returns the exit status.
int close_files(Brimolt& b);

}  // namespace brimolt
