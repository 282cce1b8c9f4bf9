// Fuzz target: mirtola's whole conversion (SP and Z80 header readers, page decoder, page files).
// The first byte picks the direction, the rest is the source snapshot.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "conversion.h"
#include "scratch_directory.h"

namespace {

constexpr std::uintmax_t sp_file_size = 38 + 49152;
constexpr std::size_t sp_image_offset = 38;

// TMPDIR sends the runs' page directories into the session's scratch directory too.
const std::string& scratch_directory() {
    static const std::string& path = [] () -> const std::string& {
        const std::string& made = fuzz::scratch_directory("mirtola-fuzz");
        setenv("TMPDIR", made.c_str(), 1);
        return made;
    }();
    return path;
}

void write_bytes(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
}

std::vector<std::uint8_t> read_bytes(const std::string& name) {
    std::vector<std::uint8_t> bytes;
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) return bytes;
    bytes.resize(sp_file_size + 1);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return bytes;
}

// One run of the program's steps after the dialogue, as main takes them. Its progress lines
// and short-source notes would flood the log, so both streams go to /dev/null meanwhile;
// sanitizer reports write to descriptor 2 directly and still show.
mirtola::Outcome convert(const std::string& source, const std::string& destination) {
    static std::FILE* const quiet = std::fopen("/dev/null", "w");
    if (quiet == nullptr) std::abort();
    std::FILE* const real_stdout = stdout;
    std::FILE* const real_stderr = stderr;
    stdout = quiet;
    stderr = quiet;
    mirtola::MirtolaState state;
    state.source_name = source;
    state.destination_name = destination;
    mirtola::choose_direction(state);
    mirtola::Outcome outcome = mirtola::Outcome::failed;
    if (mirtola::open_files(state)) {
        outcome = state.source_is_z80 ? mirtola::convert_z80_to_sp(state) : mirtola::convert_sp_to_z80(state);
        mirtola::finish_run(state, outcome);
    }
    stdout = real_stdout;
    stderr = real_stderr;
    return outcome;
}

// Every way out removes the run's page directory.
void check_no_page_directory_left(const std::string& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("mirtola-", 0) == 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string& dir = scratch_directory();
    const bool from_z80 = (data[0] & 1) != 0;
    const std::string source = dir + (from_z80 ? "/source.z80" : "/source.sp");
    const std::string destination = dir + "/destination";
    write_bytes(source, data + 1, size - 1);

    const mirtola::Outcome outcome = convert(source, destination);
    check_no_page_directory_left(dir);
    std::error_code missing;
    const auto written = std::filesystem::file_size(destination, missing);
    if (outcome == mirtola::Outcome::refused && written != 0) std::abort();
    if (outcome == mirtola::Outcome::converted && from_z80 && written != sp_file_size) std::abort();

    // SP to Z80 and back keeps the 48K image byte for byte, short sources included (zeros).
    if (outcome == mirtola::Outcome::converted && !from_z80) {
        const std::string back_source = dir + "/back.z80";
        const std::string back = dir + "/back.sp";
        std::filesystem::rename(destination, back_source);
        if (convert(back_source, back) != mirtola::Outcome::converted) std::abort();
        check_no_page_directory_left(dir);
        const std::vector<std::uint8_t> result = read_bytes(back);
        if (result.size() != sp_file_size) std::abort();
        std::vector<std::uint8_t> image(sp_file_size - sp_image_offset, 0);
        const std::size_t image_start = 1 + sp_image_offset;
        if (size > image_start) std::memcpy(image.data(), data + image_start, std::min(size - image_start, image.size()));
        if (std::memcmp(result.data() + sp_image_offset, image.data(), image.size()) != 0) std::abort();
    }
    return 0;
}
