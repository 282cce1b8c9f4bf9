// Opening, converting and closing the files of one run, in large blocks.
#include "conversion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <span>
#include <vector>

#include "errors.h"
#include "palette.h"

namespace zerpina {

console::FilePtr open_input(const char* name) { return console::open_file(name, "rbe"); }

console::FilePtr open_output(const char* name, const console::FilePtr& input) {
    // Only a regular input is destroyed by emptying it; a device or a pipe named twice is let be.
    struct stat info {};
    const int input_fd = fileno(input.get());
    if (::fstat(input_fd, &info) == 0 && S_ISREG(info.st_mode) && console::names_open_file(name, input_fd)) {
        errno = 0;  // no system failure: the caller says why
        return nullptr;
    }
    return console::open_file(name, "wbe");
}

namespace {

// Input read per block; its pixels are three times as large. Big enough that the
// system calls cost little next to the copying, small enough to stay in cache.
constexpr std::size_t block_bytes = 128 * 1024;

// Reads what the input gives at once, so that bytes read before an error are still
// converted; returns the count (0 at the end), or -1.
long read_block(int fd, std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

int write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

ConversionResult convert_file(std::FILE* input, std::FILE* output) {
    const PixelTable table = build_pixel_table();
    std::vector<std::uint8_t> in_block(block_bytes);
    std::vector<std::uint8_t> out_block(3 * block_bytes);
    ConversionResult result;
    for (;;) {
        const long got = read_block(fileno(input), in_block);
        if (got < 0) {
            result.end = ConversionEnd::read_failed;
            result.error = errno;
            return result;
        }
        if (got == 0) return result;
        const auto pixels = std::span<const std::uint8_t>(in_block).first(static_cast<std::size_t>(got));
        result.beyond_palette += convert_block(pixels, out_block, table);
        if (write_all(fileno(output), std::span<const std::uint8_t>(out_block).first(3 * pixels.size())) != 0) {
            result.end = ConversionEnd::write_failed;
            result.error = errno;
            return result;
        }
    }
}

}  // namespace zerpina
