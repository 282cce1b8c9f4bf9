// The SMP file read through a buffer of our own, handed to the tape decoder a buffer at a time.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

#include "files.h"

namespace brimolt {

struct SampleStream {
    console::FilePtr file;
    std::array<std::int8_t, 1 << 16> buffer{};
    std::size_t filled = 0;
    std::size_t position = 0;
    bool read_failed = false;  // the stream reported an error, not just its end
    int read_errno = 0;
};

// Refills an empty buffer from the file; false at the end of the file (a read error ends it the same way).
bool refill(SampleStream& stream);

// The samples read and not yet taken.
inline std::span<const std::int8_t> unread(const SampleStream& stream) {
    return std::span<const std::int8_t>(stream.buffer).subspan(stream.position, stream.filled - stream.position);
}

}  // namespace brimolt
