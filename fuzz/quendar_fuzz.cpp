// Fuzz target: quendar's walk over TAP records, listing and BIN writer.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "extraction.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    quendar::Quendar q;
    q.tap_file.reset(std::tmpfile());
    if (!q.tap_file) return 0;
    if (size > 0) std::fwrite(data, 1, size, q.tap_file.get());
    std::rewind(q.tap_file.get());
    q.bin_file.reset(std::tmpfile());
    q.block_buffer.assign(quendar::block_buffer_size, 0x5A);
    const int no_keys = open("/dev/null", O_RDONLY);  // end of input: every block is accepted
    console::open_console(q.con, no_keys);
    quendar::run_block_loop(q);
    quendar::close_files(q);
    close(no_keys);
    return 0;
}
