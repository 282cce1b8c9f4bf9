// Appending a record to a TAP or BIN file whole or not at all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>

namespace tape {

// Writes the pieces to `file` (opened for appending and unbuffered). Returns 0, or the error
// number of a failed write after cutting the file back to its size before the call, so that a
// full disk never leaves half a record behind and the next record may still be tried.
int append_whole(std::FILE* file, std::initializer_list<std::span<const std::uint8_t>> pieces);

}  // namespace tape
