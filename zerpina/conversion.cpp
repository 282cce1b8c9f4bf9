// Opening, converting and closing the files of one run, in large blocks.
#include "conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <span>
#include <vector>

#include "palette.h"

namespace zerpina {

File::~File() { close_file(); }

int File::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int File::close_file() {
    if (fd_ < 0) return 0;
    // The descriptor is gone after close() even when it fails (EINTR included on Linux).
    const int result = ::close(release());
    return result == 0 ? 0 : -1;
}

File open_input(const char* name) {
    File input(::open(name, O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (input.is_open() && (::fstat(input.fd(), &info) != 0 || S_ISDIR(info.st_mode))) return File{};
    return input;
}

File open_output(const char* name, const File& input) {
    struct stat in_info {}, out_info {};
    if (::fstat(input.fd(), &in_info) == 0 && S_ISREG(in_info.st_mode) && ::stat(name, &out_info) == 0 &&
        out_info.st_dev == in_info.st_dev && out_info.st_ino == in_info.st_ino) {
        return File{};
    }
    return File(::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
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

ConversionResult convert_file(const File& input, const File& output) {
    const PixelTable table = build_pixel_table();
    std::vector<std::uint8_t> in_block(block_bytes);
    std::vector<std::uint8_t> out_block(3 * block_bytes);
    ConversionResult result;
    for (;;) {
        const long got = read_block(input.fd(), in_block);
        if (got < 0) {
            result.end = ConversionEnd::read_failed;
            result.error = errno;
            return result;
        }
        if (got == 0) return result;
        const auto pixels = std::span<const std::uint8_t>(in_block).first(static_cast<std::size_t>(got));
        result.beyond_palette += convert_block(pixels, out_block, table);
        if (write_all(output.fd(), std::span<const std::uint8_t>(out_block).first(3 * pixels.size())) != 0) {
            result.end = ConversionEnd::write_failed;
            result.error = errno;
            return result;
        }
    }
}

}  // namespace zerpina
