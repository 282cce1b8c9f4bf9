// BRIMOLT's run: the dialogue, the block loop over the SMP stream and the TAP writer.
#include "decoding_flow.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

#include "append_whole.h"
#include "block_listing.h"
#include "errors.h"
#include "texts.h"

namespace brimolt {
namespace {

// Next decoder event over the rest of the recording; Event::none once it has ended.
decoder::Event next_event(Brimolt& b) {
    for (;;) {
        if (b.stream.position == b.stream.filled && !refill(b.stream)) return decoder::decoder_finish(b.decoder);
        decoder::Event event = decoder::Event::none;
        b.stream.position += decoder::decoder_feed(b.decoder, unread(b.stream), event);
        if (event != decoder::Event::none) return event;
    }
}

// The record is put together first and appended with one write, so that it lands whole.
void save_block(Brimolt& b) {
    b.tap_record[0] = static_cast<std::uint8_t>(b.decoder.tape_block_length & 0xFF);
    b.tap_record[1] = static_cast<std::uint8_t>((b.decoder.tape_block_length >> 8) & 0xFF);
    std::copy_n(b.block_buffer.begin(), b.decoder.tape_block_length, b.tap_record.begin() + 2);
    const int error = tape::append_whole(fileno(b.tap_file.get()), {b.tap_record.data(), 2 + b.decoder.tape_block_length});
    if (error != 0) {
        console::report_error(error);
        b.failed = true;
    }
}

// Check, listing, dump and save question of a decoded block of at least one byte.
void review_block(Brimolt& b) {
    if (b.decoder.block_xor != 0) {
        std::printf("%s", text_load_error);
        console::read_key(b.con, false);
    }
    const std::span<const std::uint8_t> block(b.block_buffer.data(), b.decoder.tape_block_length);
    if (!tape::list_block(block, b.decoder.tape_block_length, tape::ListingForm::brimolt)) {
        std::putchar('\n');
        const std::uint32_t shown = std::min(b.decoder.tape_block_length, dump_limit);
        for (std::uint32_t i = 0; i < shown; ++i) std::putchar(tape::printable_char(block[i]));
        std::putchar('\n');
    }
    std::printf("%s", text_save_question);
    const int key = console::read_key(b.con, false);
    if (key != 'n' && key != 'N') save_block(b);
}

std::FILE* open_named(Brimolt& b, const char* prompt, const char* mode) {
    std::FILE* file = console::ask_file(b.con, prompt, mode);
    if (file == nullptr) std::printf("%s", text_open_error);
    return file;
}

// The TAP name is looked at before it is opened: records appended to the recording being read
// would spoil it, and be met again as samples further on.
bool open_tap(Brimolt& b) {
    std::printf("%s", text_tap_prompt);
    const std::string name = console::read_word(b.con);
    if (console::names_open_file(name.c_str(), fileno(b.stream.file.get()))) {
        std::printf("%s", text_open_error);
        console::report_error(text_tap_is_smp);
        return false;
    }
    b.tap_file.reset(console::open_file(name, "a+b"));
    if (!b.tap_file) std::printf("%s", text_open_error);
    return b.tap_file != nullptr;
}

}  // namespace

bool start_up(Brimolt& b) {
    console::open_console(b.con);
    std::printf("%s", text_banner);
    b.stream.file.reset(open_named(b, text_smp_prompt, "rb"));
    if (b.stream.file == nullptr) return false;
    if (!open_tap(b)) return false;
    try {
        b.block_buffer.assign(block_buffer_size, 0);
        b.tap_record.assign(2 + decoder::longest_block, 0);
    } catch (const std::bad_alloc&) {
        std::printf("%s", text_no_memory);
        return false;
    }
    decoder::decoder_reset(b.decoder, b.block_buffer);
    return true;
}

void run_block_loop(Brimolt& b) {
    // A block cut off by the end of the recording is still offered: it may be the last block of
    // the tape, followed by nothing but silence.
    for (decoder::Event event = next_event(b); event != decoder::Event::none; event = next_event(b)) {
        switch (event) {
            case decoder::Event::pilot_found: std::printf("%s", text_pilot_found); break;
            case decoder::Event::data_started: std::printf("%s", text_reading_data); break;
            case decoder::Event::block_ended: review_block(b); break;
            case decoder::Event::none: break;
        }
    }
    if (b.stream.read_failed) {
        console::report_error(b.stream.read_errno);
        b.failed = true;
    }
}

int close_files(Brimolt& b) {
    b.stream.file.reset();
    if (b.tap_file && std::fclose(b.tap_file.release()) != 0) {
        console::report_error(errno);
        b.failed = true;
    }
    if (!console::check_output(b.con.output_error)) b.failed = true;
    return b.failed ? 1 : 0;
}

}  // namespace brimolt
