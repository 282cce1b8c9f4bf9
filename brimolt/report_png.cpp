// brimolt --report: the pictures' PNG files, compressed by a deflate encoder made for them.
#include "report_png.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace brimolt {
namespace {

constexpr std::uint32_t adler_modulus = 65521;
constexpr int filter_up = 2;  // each byte less the one above it
// The compressed bytes gathered before they go out as an IDAT chunk.
constexpr std::size_t chunk_size = 1 << 16;

constexpr std::uint32_t reversed(std::uint32_t code, int length) {
    std::uint32_t r = 0;
    for (int i = 0; i < length; ++i) r |= ((code >> i) & 1) << (length - 1 - i);
    return r;
}

// A code as deflate's bit stream takes it: its bits from the first sent, and how many.
struct Code {
    std::uint32_t bits = 0;
    int length = 0;
};

// Deflate's fixed codes for the 256 byte values.
constexpr std::array<Code, 256> literal_codes = [] {
    std::array<Code, 256> codes{};
    for (std::uint32_t v = 0; v < 256; ++v)
        codes[v] = v < 144 ? Code{reversed(0x30 + v, 8), 8} : Code{reversed(0x190 + v - 144, 9), 9};
    return codes;
}();

// The fixed code of each copy length from 3 to 258 with its extra bits, and distance code 0 (1
// byte back) after it; distance code 2 (3 bytes back) is the same with 8 added at `distance_at`.
struct LengthCode {
    std::uint32_t bits = 0;
    int length = 0;
    int distance_at = 0;
};
constexpr std::array<LengthCode, 259> length_codes = [] {
    constexpr int base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    constexpr int extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    std::array<LengthCode, 259> codes{};
    for (int length = 3; length <= 258; ++length) {
        int s = 28;
        while (base[s] > length) --s;
        const std::uint32_t symbol = 257 + static_cast<std::uint32_t>(s);
        const Code code = symbol < 280 ? Code{reversed(symbol - 256, 7), 7} : Code{reversed(0xC0 + symbol - 280, 8), 8};
        const int at = code.length + extra[s];
        codes[static_cast<std::size_t>(length)] = {
            code.bits | static_cast<std::uint32_t>(length - base[s]) << code.length, at + 5, at};
    }
    return codes;
}();

std::uint64_t word(const unsigned char* at) {
    std::uint64_t w = 0;
    std::memcpy(&w, at, 8);
    return w;
}

// Bit 7 of each byte set where the bytes of `a` and `b` are equal.
std::uint64_t equal_bytes(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t low = 0x7f7f7f7f7f7f7f7f;
    const std::uint64_t x = a ^ b;
    return ~(((x & low) + low) | x | low);
}

// How many bytes from `at` on equal the byte `distance` before each, up to `end`; 32 at a time,
// since the runs are mostly long.
std::size_t repeats(const unsigned char* b, std::size_t at, std::size_t end, std::size_t distance) {
    std::size_t k = at;
    for (; k + 32 <= end; k += 32) {
        const unsigned char* p = b + k;
        const std::uint64_t differ = (word(p) ^ word(p - distance)) | (word(p + 8) ^ word(p + 8 - distance)) |
                                     (word(p + 16) ^ word(p + 16 - distance)) |
                                     (word(p + 24) ^ word(p + 24 - distance));
        if (differ != 0) break;
    }
    for (; k + 8 <= end; k += 8) {
        if (const std::uint64_t differ = word(b + k) ^ word(b + k - distance); differ != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return k - at + static_cast<std::size_t>(__builtin_ctzll(differ)) / 8;
            break;  // the bytes below find it
        }
    }
    while (k < end && b[k] == b[k - distance]) ++k;
    return k - at;
}

}  // namespace

RowDeflater::RowDeflater(std::size_t row_bytes)
    : row_bytes_(row_bytes), buffer_(history + row_bytes + slack), output_(chunk_size + 2 * row_bytes + 64),
      state_{output_.data()} {}

namespace {

using State = RowDeflater::State;

inline void put_bits(State& s, std::uint32_t code, int length) {
    s.pending |= static_cast<std::uint64_t>(code) << s.pending_bits;
    s.pending_bits += length;
    if (s.pending_bits >= 32) {
        const auto full = static_cast<std::uint32_t>(s.pending);
        if constexpr (std::endian::native == std::endian::little)
            std::memcpy(s.out, &full, 4);
        else
            for (int i = 0; i < 4; ++i) s.out[i] = static_cast<unsigned char>(full >> (8 * i));
        s.out += 4;
        s.pending >>= 32;
        s.pending_bits -= 32;
    }
}

inline void put_literal(State& s, unsigned char byte) {
    put_bits(s, literal_codes[byte].bits, literal_codes[byte].length);
    s.sum1 += byte;
    s.sum2 += s.sum1;
}

// Copies of `length` bytes from one byte back (distance code 0) or three (code 2).
inline void put_copies(State& s, std::size_t length, int distance_code) {
    while (length >= 3) {
        // Never leave one or two bytes over, which no copy can take.
        std::size_t n = std::min<std::size_t>(length, 258);
        if (length - n != 0 && length - n < 3) n = length - 3;
        const LengthCode& c = length_codes[n];
        put_bits(s, c.bits | static_cast<std::uint32_t>(distance_code == 2 ? 8 : 0) << c.distance_at, c.length);
        length -= n;
    }
}

// Adler-32 over `count` bytes of one value, in closed form.
inline void sum_same(State& s, unsigned char value, std::size_t count) {
    const std::uint64_t v = value;
    s.sum2 += count * s.sum1 + v * count * (count + 1) / 2;
    s.sum1 += count * v;
}

// The sums stay far below 2^64 over a row of any picture cairo can hold (32767 pixels wide).
inline void reduce(State& s) {
    s.sum1 %= adler_modulus;
    s.sum2 %= adler_modulus;
}

void start(State& s) {
    *s.out++ = 0x78;  // zlib: deflate with a 32 KB window
    *s.out++ = 0x01;
    put_bits(s, 1, 1);  // the last block, and the only one
    put_bits(s, 1, 2);  // of fixed codes
}

}  // namespace

void RowDeflater::row() {
    State s = state_;
    if (written_ == 0) start(s);
    const unsigned char* b = buffer_.data();
    const std::size_t end = history + row_bytes_;
    std::size_t i = history;
    // The stream's first bytes have nothing before them to copy.
    for (; i < end && written_ + (i - history) < 3; ++i) put_literal(s, b[i]);
    while (i < end) {
        if constexpr (std::endian::native == std::endian::little) {
            // The bytes before the first place where three bytes repeat the one or the three
            // before them go out as they are, found eight at a time rather than a byte at a time
            // on branches that text and the signal make unforeseeable.
            const std::uint64_t here = word(b + i);
            const std::uint64_t one = equal_bytes(here, word(b + i - 1)), three = equal_bytes(here, word(b + i - 3));
            const std::uint64_t runs = (one & one >> 8 & one >> 16) | (three & three >> 8 & three >> 16);
            std::size_t plain = runs != 0 ? static_cast<std::size_t>(__builtin_ctzll(runs)) / 8 : 6;
            plain = std::min(plain, end - i);
            for (const std::size_t stop = i + plain; i < stop; ++i) put_literal(s, b[i]);
            if (runs == 0 || i == end) continue;
        }
        if (b[i] == b[i - 1] && b[i + 1] == b[i] && b[i + 2] == b[i]) {
            if (const std::size_t run = repeats(b, i, end, 1); run >= 3) {
                put_copies(s, run, 0);
                sum_same(s, b[i], run);
                i += run;
                continue;
            }
        }
        if (b[i] == b[i - 3] && b[i + 1] == b[i - 2] && b[i + 2] == b[i - 1]) {
            if (const std::size_t run = repeats(b, i, end, 3); run >= 3) {
                put_copies(s, run, 2);
                for (const std::size_t stop = i + run; i < stop; ++i) {
                    s.sum1 += b[i];
                    s.sum2 += s.sum1;
                }
                continue;
            }
        }
        put_literal(s, b[i]);
        ++i;
    }
    reduce(s);
    state_ = s;
    written_ += row_bytes_;
    std::memmove(buffer_.data(), buffer_.data() + row_bytes_, history);
}

void RowDeflater::zero_row(unsigned char filter) {
    if (written_ == 0 || row_bytes_ < 8) {
        unsigned char* d = data();
        d[0] = filter;
        std::memset(d + 1, 0, row_bytes_ - 1);
        row();
        return;
    }
    State s = state_;
    put_literal(s, filter);
    put_literal(s, 0);
    put_copies(s, row_bytes_ - 2, 0);
    sum_same(s, 0, row_bytes_ - 2);
    reduce(s);
    state_ = s;
    written_ += row_bytes_;
    std::memset(buffer_.data(), 0, history);
}

void RowDeflater::finish() {
    State s = state_;
    if (written_ == 0) start(s);
    put_bits(s, 0, 7);  // the end of the block
    while (s.pending_bits > 0) {
        *s.out++ = static_cast<unsigned char>(s.pending);
        s.pending >>= 8;
        s.pending_bits -= 8;
    }
    s.pending = 0;
    s.pending_bits = 0;
    reduce(s);
    const auto adler = static_cast<std::uint32_t>(s.sum2 << 16 | s.sum1);
    for (int shift = 24; shift >= 0; shift -= 8) *s.out++ = static_cast<unsigned char>(adler >> shift);
    state_ = s;
}

namespace {

// libpng would print its own message; ours says which file and why.
void png_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warned(png_structp, png_const_charp) {}

// The row as PNG's R, G, B bytes less those of the row above, into `d`; whether any pixel
// differs from the one above. Eight pixels that equal the ones above are 24 zeros at once.
bool filtered_row(const std::uint32_t* row, const std::uint32_t* above, int width, unsigned char* d) {
    const auto* here = reinterpret_cast<const unsigned char*>(row);
    const auto* there = reinterpret_cast<const unsigned char*>(above);
    std::uint64_t differ = 0;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const std::size_t at = static_cast<std::size_t>(x) * 4;
        const std::uint64_t eight = (word(here + at) ^ word(there + at)) | (word(here + at + 8) ^ word(there + at + 8)) |
                                    (word(here + at + 16) ^ word(there + at + 16)) |
                                    (word(here + at + 24) ^ word(there + at + 24));
        if (eight == 0) {
            std::memset(d + 3 * x, 0, 24);
            continue;
        }
        differ |= eight;
        for (int k = x; k < x + 8; ++k) {
            const std::uint32_t w = row[k], a = above[k];
            d[3 * k] = static_cast<unsigned char>((w >> 16) - (a >> 16));
            d[3 * k + 1] = static_cast<unsigned char>((w >> 8) - (a >> 8));
            d[3 * k + 2] = static_cast<unsigned char>(w - a);
        }
    }
    for (; x < width; ++x) {
        const std::uint32_t w = row[x], a = above[x];
        differ |= (w ^ a) & 0xffffff;
        d[3 * x] = static_cast<unsigned char>((w >> 16) - (a >> 16));
        d[3 * x + 1] = static_cast<unsigned char>((w >> 8) - (a >> 8));
        d[3 * x + 2] = static_cast<unsigned char>(w - a);
    }
    return differ != 0;
}

// libpng writes the signature, the header and the chunks around the stream. No object with a
// destructor lives in this frame, since an error comes back through longjmp.
int write_chunks(std::FILE* file, const unsigned char* pixels, int width, int height, int stride,
                 RowDeflater& deflater, const std::uint32_t* zeros) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return ENOMEM;
    }
    errno = 0;
    if (setjmp(png_jmpbuf(png))) {
        const int error = errno != 0 ? errno : EIO;
        png_destroy_write_struct(&png, &info);
        return error;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    const std::uint32_t* above = zeros;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * stride);
        unsigned char* d = deflater.data();
        d[0] = filter_up;
        if (filtered_row(row, above, width, d + 1))
            deflater.row();
        else
            deflater.zero_row(filter_up);
        above = row;
        if (y + 1 == height) deflater.finish();
        if (deflater.output_size() >= chunk_size || y + 1 == height) {
            png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), deflater.output(), deflater.output_size());
            deflater.drop();
        }
    }
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    png_destroy_write_struct(&png, &info);
    return 0;
}

}  // namespace

int write_png(std::FILE* file, const unsigned char* pixels, int width, int height, int stride) {
    RowDeflater deflater(1 + static_cast<std::size_t>(width) * 3);
    const std::vector<std::uint32_t> zeros(static_cast<std::size_t>(width));
    return write_chunks(file, pixels, width, height, stride, deflater, zeros.data());
}

}  // namespace brimolt
