// QUENDAR's run: the dialogue, the walk over the TAP records or the TZX data blocks, and the BIN writer.
#include "extraction.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include "block_listing.h"
#include "input_summary.h"
#include "errors.h"
#include "tap_file.h"
#include "texts.h"
#include "tzx_file.h"

namespace quendar {
namespace {

// The TAP file is the input and the BIN the output, refused when it names the TAP.
constexpr tape::FileQuestions file_questions = {texts::tap_prompt, texts::bin_prompt, texts::open_error,
                                                texts::bin_is_tap};

void report_error(Quendar& q, int error) {
    console::report_error(error);
    q.failed = true;
}

// Puts the TZX's next data block into block_buffer as a TAP record would be, whole; false after
// the last.
bool next_tzx_block(Quendar& q) {
    if (q.tzx_next >= q.tzx_blocks.size()) return false;
    std::vector<std::uint8_t> bytes = std::move(q.tzx_blocks[q.tzx_next++].bytes);
    const std::size_t length = bytes.size();
    if (length > q.block_buffer.size()) {
        q.block_buffer = std::move(bytes);  // a turbo block longer than any TAP record
    } else {
        std::copy(bytes.begin(), bytes.end(), q.block_buffer.begin());
        if (length == 0) q.block_buffer[0] = 0;  // listed with flag 0, as an empty TAP record is
    }
    q.block_length = static_cast<std::uint32_t>(length);
    q.bytes_held = length;
    return true;
}

// Reads the next record into block_buffer; false when the file holds no further record.
bool read_record(Quendar& q) {
    if (q.tzx) return next_tzx_block(q);
    std::FILE* tap = q.tap_file.get();
    if (std::feof(tap) || std::ferror(tap)) return false;
    std::uint8_t field[2] = {0, 0};
    const std::size_t field_bytes = std::fread(field, 1, 2, tap);
    if (field_bytes == 0) {
        if (std::ferror(tap)) report_error(q, errno);
        return false;
    }
    // A field cut after one byte is that byte alone, never a leftover of the previous field.
    q.block_length = static_cast<std::uint16_t>(field[0] | (field[1] << 8));
    q.bytes_held = field_bytes == 2 ? std::fread(q.block_buffer.data(), 1, q.block_length, tap) : 0;
    if (std::ferror(tap)) report_error(q, errno);
    // What the file lacks reads as zeros in the listing, never as the previous block's bytes.
    const std::size_t listed = std::max<std::size_t>(q.block_length, 1);
    if (q.bytes_held < listed) std::fill(q.block_buffer.begin() + q.bytes_held, q.block_buffer.begin() + listed, 0);
    if (field_bytes < 2 || q.bytes_held < q.block_length)
        std::fprintf(stderr, texts::cut_record, static_cast<unsigned>(q.bytes_held), static_cast<unsigned>(q.block_length));
    return true;
}

// Appends the block's data bytes (no flag, no checksum) that the TAP file really held.
void save_data(Quendar& q) {
    if (q.block_length < 2 || q.bytes_held < 2) return;
    const std::size_t data_bytes = std::min<std::size_t>(q.block_length - 2u, q.bytes_held - 1);
    const int error = tape::append_whole(fileno(q.bin_file.get()), std::span(q.block_buffer).subspan(1, data_bytes));
    if (error != 0) report_error(q, error);
}

// A block loaded correctly when it has a flag and a checksum and the XOR of all its bytes is 0.
bool check_fails(const Quendar& q) {
    if (q.block_length < 2) return true;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < q.bytes_held; ++i) sum ^= q.block_buffer[i];
    return sum != 0 || q.bytes_held < q.block_length;
}

// Reads the whole TZX and takes its data blocks, before any is offered: a file that libspectrum
// cannot read to its end is refused whole, so that no part of it reaches the BIN.
bool read_tzx(Quendar& q) {
    std::vector<std::uint8_t> file;
    tape::TzxRead read = tape::TzxRead::no_memory;
    try {
        std::FILE* tzx = q.tap_file.get();
        std::uint8_t chunk[65536];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, tzx)) > 0) file.insert(file.end(), chunk, chunk + got);
        if (std::ferror(tzx)) {
            report_error(q, errno);
            return false;
        }
        read = tape::tzx_read_data_blocks(file, q.tzx_blocks);
    } catch (const std::bad_alloc&) {
    }
    if (read == tape::TzxRead::no_memory) {
        std::printf("%s", texts::no_memory);
        return false;
    }
    if (read == tape::TzxRead::damaged) {
        console::report_error(texts::damaged_tzx);
        return false;
    }
    return true;
}

}  // namespace

bool start_up(Quendar& q) {
    console::open_console(q.con);
    std::printf("%s", texts::banner);
    if (!tape::ask_files(q.con, file_questions, q.tap_file, q.bin_file)) return false;
    try {
        q.block_buffer.assign(block_buffer_size, 0);
    } catch (const std::bad_alloc&) {
        std::printf("%s", texts::no_memory);
        return false;
    }
    q.tzx = tape::recognise_other_format(fileno(q.tap_file.get())) == tape::OtherFormat::tzx;
    if (q.tzx && !read_tzx(q)) return false;
    std::printf("%s", texts::blocks_start);
    return true;
}

void run_block_loop(Quendar& q) {
    tape::InputSummary summary;
    while (read_record(q)) {
        ++summary.blocks;
        if (check_fails(q)) ++summary.failed;
        tape::list_block(q.block_buffer, q.block_length, tape::ListingForm::quendar);
        std::printf("%s", texts::save_question);
        const int key = console::read_key(q.con, false);
        if (key != 'n' && key != 'N') save_data(q);
    }
    if (!q.tzx) summary.other = tape::recognise_other_format(fileno(q.tap_file.get()));
    tape::print_input_summary(summary, tape::Reader::quendar);
}

int close_files(Quendar& q) { return tape::close_files(q.tap_file, q.bin_file, q.con, q.failed); }

}  // namespace quendar
