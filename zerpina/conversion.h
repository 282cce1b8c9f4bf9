// Opening, converting and closing the files of one run, in large blocks.
#pragma once

#include <cstdint>

namespace zerpina {

// An open file descriptor, closed when it goes out of scope.
class File {
public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    File(File&& other) noexcept : fd_(other.release()) {}
    File& operator=(File&&) = delete;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    int release();
    // Closes now; returns 0, or -1 with errno set.
    int close_file();

private:
    int fd_ = -1;
};

// An input that can be read: anything open() accepts for reading but a directory.
File open_input(const char* name);

// The output, created or emptied. Left unopened (and untouched) when it is the input
// file itself, which emptying would destroy before a byte of it was read.
File open_output(const char* name, const File& input);

enum class ConversionEnd { done, read_failed, write_failed };

struct ConversionResult {
    ConversionEnd end = ConversionEnd::done;
    int error = 0;                    // errno of the failed read or write
    std::uint64_t beyond_palette = 0; // input bytes that gave the black fallback pixel
};

// Converts the whole input to the output, block by block, until the end of the input.
ConversionResult convert_file(const File& input, const File& output);

}  // namespace zerpina
