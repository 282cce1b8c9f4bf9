// What a tape program says when its input ends: how many blocks it found and how many failed their
// check, plainly when there were none, and what an input that is some other kind of file looks like.
#pragma once

#include <cstdint>

namespace tape {

// The kinds of file that are easily given where a tape program wants its own input.
enum class OtherFormat { none, wav, flac, ogg, tzx };

// Which program reads the input: the advice for another kind of file differs.
enum class Reader { brimolt, quendar };

// Looks at the first bytes of the file open on `fd`, without moving its offset. An input that
// cannot be read from a given offset (a pipe) is taken as the program's own.
OtherFormat recognise_other_format(int fd);

struct InputSummary {
    std::uint32_t blocks = 0;
    std::uint32_t failed = 0;  // blocks whose XOR check failed
    OtherFormat other = OtherFormat::none;
};

// Prints the summary: at a terminal on standard output, after the dialogue; otherwise on standard
// error, so that a piped dialogue stays byte for byte as it was.
void print_input_summary(const InputSummary& summary, Reader reader);

}  // namespace tape
