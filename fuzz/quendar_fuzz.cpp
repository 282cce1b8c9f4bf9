// Fuzz target: quendar's walk over TAP records, listing and BIN writer.
#include <cstdint>

#include "extraction.h"
#include "tape_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quendar::Quendar q;
    if (!fuzz::open_tape_run({data, size}, q.con, q.tap_file, q.bin_file)) return 0;
    q.block_buffer.assign(quendar::block_buffer_size, 0x5A);
    quendar::run_block_loop(q);
    quendar::close_files(q);
    fuzz::close_tape_run(q.con);
    return 0;
}
