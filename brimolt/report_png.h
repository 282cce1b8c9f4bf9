// brimolt --report: the pictures' PNG files, compressed by a deflate encoder made for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace brimolt {

// Compresses the rows of an RGB picture, each given as its PNG row filtered by the row above,
// into a zlib stream of deflate's fixed codes that copies runs of equal bytes and repeats of the
// pixel before. Nearly all of a picture's bytes lie in such runs, which cost it a few
// instructions per eight bytes: a general encoder hashes every byte, and took four (libdeflate at
// level 1) to ten times (zlib at level 1) as many instructions.
class RowDeflater {
public:
    // `row_bytes`: the filter byte and the pixels' bytes of one row.
    explicit RowDeflater(std::size_t row_bytes);
    // Where the next row is put before row() takes it: row_bytes bytes.
    unsigned char* data() { return buffer_.data() + history; }
    // Takes the row put at data().
    void row();
    // Takes a row whose bytes after the filter byte `filter` are all 0, without reading data().
    void zero_row(unsigned char filter);
    // Closes the stream.
    void finish();
    // The compressed bytes not yet taken, and their count; drop() empties them.
    const unsigned char* output() const { return output_.data(); }
    std::size_t output_size() const { return static_cast<std::size_t>(state_.out - output_.data()); }
    void drop() { state_.out = output_.data(); }

    // What the stream carries from one byte to the next; row() keeps it in local variables.
    struct State {
        unsigned char* out;
        std::uint64_t pending = 0;
        int pending_bits = 0;
        std::uint64_t sum1 = 1, sum2 = 0;  // Adler-32, reduced at the end of each row
    };

private:
    static constexpr std::size_t history = 8;  // the stream's last bytes before the row, for its copies
    static constexpr std::size_t slack = 8;  // after the row, so that a look two bytes ahead stays inside
    std::size_t row_bytes_;
    std::vector<unsigned char> buffer_;
    std::vector<unsigned char> output_;  // room for a whole row's worth beyond what is taken at a time
    State state_;
    std::uint64_t written_ = 0;  // bytes of the stream so far
};

// Writes an RGB24 cairo image (native 32-bit words, red in bits 16 to 23) to `file` as a PNG,
// `stride` bytes from one row to the next. 0, or the error number.
int write_png(std::FILE* file, const unsigned char* pixels, int width, int height, int stride);

}  // namespace brimolt
