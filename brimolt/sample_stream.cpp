// The SMP file read through a buffer of our own, handed to the tape decoder a buffer at a time.
#include "sample_stream.h"

#include <cerrno>

namespace brimolt {

bool refill(SampleStream& stream) {
    if (stream.file == nullptr || stream.read_failed) return false;
    stream.filled = std::fread(stream.buffer.data(), 1, stream.buffer.size(), stream.file.get());
    stream.position = 0;
    if (stream.filled == 0 && std::ferror(stream.file.get())) {
        stream.read_failed = true;
        stream.read_errno = errno;
    }
    return stream.filled > 0;
}

}  // namespace brimolt
