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
    b.decoder = brimolt::CycleDecoder{};
    b.decoder.stream.file.reset(std::tmpfile());
    if (!b.decoder.stream.file) return 0;
    if (size > 0) std::fwrite(data, 1, size, b.decoder.stream.file.get());
    std::rewind(b.decoder.stream.file.get());
    b.tap_file.reset(std::tmpfile());
    b.block_buffer.assign(brimolt::block_buffer_size, 0);
    b.tap_record.assign(2 + brimolt::longest_block, 0);
    const int no_keys = open("/dev/null", O_RDONLY);  // end of input: every block is saved
    console::open_console(b.con, no_keys);
    brimolt::run_block_loop(b);
    brimolt::close_files(b);
    close(no_keys);
    return 0;
}
