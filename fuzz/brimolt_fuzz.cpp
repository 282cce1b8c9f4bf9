// Fuzz target: brimolt's whole block loop (decoder, listing, dump, TAP writer) over an SMP stream.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "decoding_flow.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    static brimolt::Brimolt b;  // large; reused like the program's own single instance
    b.stream.file.reset(std::tmpfile());
    if (!b.stream.file) return 0;
    b.stream.filled = b.stream.position = 0;
    b.stream.read_failed = false;
    if (size > 0) std::fwrite(data, 1, size, b.stream.file.get());
    std::rewind(b.stream.file.get());
    b.tap_file.reset(std::tmpfile());
    b.block_buffer.assign(brimolt::block_buffer_size, 0);
    b.tap_record.assign(2 + decoder::longest_block, 0);
    decoder::decoder_reset(b.decoder, b.block_buffer);
    const int no_keys = open("/dev/null", O_RDONLY);  // end of input: every block is saved
    console::open_console(b.con, no_keys);
    brimolt::run_block_loop(b);
    brimolt::close_files(b);
    close(no_keys);
    return 0;
}
