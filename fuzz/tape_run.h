// The files of one fuzz run of a tape program's block loop, set up as its start-up would leave
// them: the fuzz input as the input file, a scratch output, and no keys to answer with.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <span>

#include "console.h"
#include "files.h"

namespace fuzz {

// Fills a temporary input with `data` and opens a temporary output; the console reads
// /dev/null, whose end of input answers every save question with a save. Standard output goes
// to /dev/null for the whole session. False when a temporary file cannot be had.
inline bool open_tape_run(std::span<const std::uint8_t> data, console::Console& con, console::FilePtr& input,
                          console::FilePtr& output) {
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    input.reset(std::tmpfile());
    if (!input) return false;
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), input.get());
    std::rewind(input.get());
    output.reset(std::tmpfile());
    console::open_console(con, open("/dev/null", O_RDONLY));
    return true;
}

// After the program has closed its files: the console's /dev/null.
inline void close_tape_run(console::Console& con) { close(con.fd); }

}  // namespace fuzz
