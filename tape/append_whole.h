// Appending a record to a TAP or BIN file whole or not at all, beside other runs appending to it.
#pragma once

#include <cstdint>
#include <span>

namespace tape {

// Appends `bytes` to the file open on `fd` (opened for appending, O_APPEND) with one write, so
// that records of runs appending to one file at the same time never interleave. Returns 0, or
// the error number of a failed write; bytes that a short write left behind are cut back off the
// file, so that a full disk never leaves half a record and the next record may still be tried.
int append_whole(int fd, std::span<const std::uint8_t> bytes);

}  // namespace tape
