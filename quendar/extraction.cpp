// QUENDAR's run: the dialogue, the walk over the TAP records and the BIN writer.
#include "extraction.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

#include "append_whole.h"
#include "block_listing.h"
#include "errors.h"
#include "texts.h"

namespace quendar {
namespace {

std::FILE* open_named(Quendar& q, const char* prompt, const char* mode) {
    std::FILE* file = console::ask_file(q.con, prompt, mode);
    if (file == nullptr) std::printf("%s", text_open_error);
    return file;
}

// The BIN name is looked at before it is opened: data appended to the TAP being read would
// spoil it, and be met again as a record further on.
bool open_bin(Quendar& q) {
    std::printf("%s", text_bin_prompt);
    const std::string name = console::read_word(q.con);
    if (console::names_open_file(name.c_str(), fileno(q.tap_file.get()))) {
        std::printf("%s", text_open_error);
        console::report_error(text_bin_is_tap);
        return false;
    }
    q.bin_file.reset(console::open_file(name, "a+b"));
    if (!q.bin_file) std::printf("%s", text_open_error);
    return q.bin_file != nullptr;
}

void report_error(Quendar& q, int error) {
    console::report_error(error);
    q.failed = true;
}

// Reads the next record into block_buffer; false when the file holds no further record.
bool read_record(Quendar& q) {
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
        std::fprintf(stderr, text_cut_record, static_cast<unsigned>(q.bytes_held), static_cast<unsigned>(q.block_length));
    return true;
}

// Appends the block's data bytes (no flag, no checksum) that the TAP file really held.
void save_data(Quendar& q) {
    if (q.block_length < 2 || q.bytes_held < 2) return;
    const std::size_t data_bytes = std::min<std::size_t>(q.block_length - 2u, q.bytes_held - 1);
    const int error = tape::append_whole(fileno(q.bin_file.get()), std::span(q.block_buffer).subspan(1, data_bytes));
    if (error != 0) report_error(q, error);
}

}  // namespace

bool start_up(Quendar& q) {
    console::open_console(q.con);
    std::printf("%s", text_banner);
    q.tap_file.reset(open_named(q, text_tap_prompt, "rb"));
    if (!q.tap_file) return false;
    if (!open_bin(q)) return false;
    try {
        q.block_buffer.assign(block_buffer_size, 0);
    } catch (const std::bad_alloc&) {
        std::printf("%s", text_no_memory);
        return false;
    }
    std::printf("\n");
    return true;
}

void run_block_loop(Quendar& q) {
    while (read_record(q)) {
        tape::list_block(q.block_buffer, q.block_length, tape::ListingForm::quendar);
        std::printf("%s", text_save_question);
        const int key = console::read_key(q.con, false);
        if (key != 'n' && key != 'N') save_data(q);
    }
}

int close_files(Quendar& q) {
    q.tap_file.reset();
    if (q.bin_file && std::fclose(q.bin_file.release()) != 0) report_error(q, errno);
    if (!console::check_output(q.con.output_error)) q.failed = true;
    return q.failed ? 1 : 0;
}

}  // namespace quendar
