// Opening, converting and closing the files of one run, in large blocks.
#pragma once

#include <cstdint>
#include <cstdio>

#include "files.h"

namespace zerpina {

// An input that can be read: any file that opens for reading but a directory.
console::FilePtr open_input(const char* name);

// The output, created or emptied. Not opened (and left untouched) when it is the input file
// itself, which emptying would destroy before a byte of it was read: errno is 0 then, and
// otherwise the system's reason for a failed open.
console::FilePtr open_output(const char* name, const console::FilePtr& input);

enum class ConversionEnd { done, read_failed, write_failed };

struct ConversionResult {
    ConversionEnd end = ConversionEnd::done;
    int error = 0;                    // errno of the failed read or write
    std::uint64_t beyond_palette = 0; // input bytes that gave the black fallback pixel
};

// Converts the whole input to the output, block by block, until the end of the input. Both are
// read and written through their descriptors, never through the streams' buffers.
ConversionResult convert_file(std::FILE* input, std::FILE* output);

}  // namespace zerpina
