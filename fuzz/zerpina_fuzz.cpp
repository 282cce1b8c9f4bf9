// Fuzz target: zerpina's file conversion over the bytes, checked pixel by pixel against the
// palette mapping, and its block converter on an exactly sized buffer.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "conversion.h"
#include "scratch_directory.h"
#include "palette.h"

namespace {

// Made once per session under the prefix, and the same path on later calls, so every run reuses
// the same input and output names.
const std::string& scratch_directory() { return fuzz::scratch_directory("zerpina-fuzz"); }

// Maps each byte through index_to_bgr into three bytes, blue then green then red, and counts in
// beyond the bytes for which index_to_bgr returns nonzero. For example, a 4-byte input gives 12
// expected bytes.
std::vector<std::uint8_t> expected_pixels(const std::uint8_t* data, std::size_t size, std::uint64_t& beyond) {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(3 * size);
    beyond = 0;
    for (std::size_t i = 0; i < size; ++i) {
        zerpina::BgrPixel bgr_pixel;
        if (zerpina::index_to_bgr(data[i], bgr_pixel) != 0) ++beyond;
        pixels.insert(pixels.end(), {bgr_pixel.blue, bgr_pixel.green, bgr_pixel.red});
    }
    return pixels;
}

// Writes the input to a file, converts it through the program's own open and convert calls, and
// requires a done result, the same beyond-palette count and a clean close before comparing the
// output file with the expected bytes.
void check_file_conversion(const std::uint8_t* data, std::size_t size, const std::vector<std::uint8_t>& expected,
                           std::uint64_t beyond) {
    const std::string& dir = scratch_directory();
    const std::string input_name = dir + "/input.vga";
    const std::string output_name = dir + "/output.raw";
    {
        const int fd = ::open(input_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size))) std::abort();
        ::close(fd);
    }
    console::FilePtr input = zerpina::open_input(input_name.c_str());
    console::FilePtr output = zerpina::open_output(output_name.c_str(), input);
    if (!input || !output) std::abort();
    const zerpina::ConversionResult result = zerpina::convert_file(input.get(), output.get());
    if (result.end != zerpina::ConversionEnd::done || result.beyond_palette != beyond) std::abort();
    if (console::close_file(output) != 0) std::abort();

    // One byte more than expected is asked for, so an output longer than expected shows up as a
    // mismatch instead of being cut to fit.
    std::vector<std::uint8_t> written(expected.size() + 1);
    const int fd = ::open(output_name.c_str(), O_RDONLY);
    const ssize_t got = ::read(fd, written.data(), written.size());
    ::close(fd);
    // A failed read leaves nothing, which matches only when the input was empty.
    written.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    if (written != expected) std::abort();
}

// The block converter writes exactly three bytes per input byte into a buffer of that size,
// so that a store past its end shows under the address sanitizer.
void check_blocks(const std::uint8_t* data, std::size_t size, const std::vector<std::uint8_t>& expected,
                  std::uint64_t beyond) {
    // Built once and reused across runs.
    static const zerpina::PixelTable table = zerpina::build_pixel_table();
    const std::vector<std::uint8_t> input(data, data + size);
    std::vector<std::uint8_t> output(3 * size);
    if (zerpina::convert_block(input, output, table) != beyond || output != expected) std::abort();
}

}  // namespace

// The expected bytes are worked out once and serve both checks; an empty input is checked too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint64_t beyond = 0;
    const std::vector<std::uint8_t> expected = expected_pixels(data, size, beyond);
    check_file_conversion(data, size, expected, beyond);
    check_blocks(data, size, expected, beyond);
    return 0;
}
