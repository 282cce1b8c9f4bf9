// Fuzz target: brimolt's whole block loop (decoder, listing, dump, TAP writer) over an SMP stream.
#include <cstdint>

#include "decoding_flow.h"
#include "tape_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static brimolt::Brimolt b;  // large; reused like the program's own single instance
    if (!fuzz::open_tape_run({data, size}, b.con, b.stream.file, b.tap_file)) return 0;
    b.stream.filled = b.stream.position = 0;
    b.stream.read_failed = false;
    b.block_buffer.assign(brimolt::block_buffer_size, 0);
    b.tap_record.assign(2 + decoder::longest_block, 0);
    decoder::decoder_reset(b.decoder, b.block_buffer);
    brimolt::run_block_loop(b);
    brimolt::close_files(b);
    fuzz::close_tape_run(b.con);
    return 0;
}
