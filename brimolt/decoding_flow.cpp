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

bool is_pilot_cycle(const Brimolt& b) {
    return b.cycle_amplitude >= minimum_amplitude && b.cycle_length >= pilot_reference - reference_tolerance &&
           b.cycle_length <= pilot_reference + reference_tolerance;
}

bool measure(Brimolt& b) { return measure_cycle(b.decoder, b.cycle_length, b.cycle_amplitude) == 0; }

void reset_block(Brimolt& b) {
    b.block_xor = 0;
    b.decoder.sample_held = false;
    b.decoder.input_ended = false;
    b.tape_block_length = 0;
    b.block_cursor = 0;
    b.pilot_run = 0;
}

// Measures cycles until ten pilot cycles in a row; false when the input ends first.
bool search_pilot(Brimolt& b) {
    while (b.pilot_run < pilot_run_needed) {
        if (!measure(b)) return false;
        b.pilot_run = is_pilot_cycle(b) ? b.pilot_run + 1 : 0;
    }
    return true;
}

// Skips the rest of the pilot and lines up on the sync; false when the input ends first.
bool align_on_sync(Brimolt& b) {
    do {
        if (!measure(b)) return false;
    } while (is_pilot_cycle(b));
    if (b.cycle_length > 6) {
        CycleDecoder& d = b.decoder;
        d.sample_held = false;
        const int reference = sample_polarity(d.last_sample);
        do {
            std::int16_t sample = read_sample(d);
            if (d.input_ended) return false;
            if (sample_polarity(sample) != reference) break;
        } while (true);
    }
    return true;
}

// Decodes bytes until a cycle is no bit, the buffer is full or the input ends.
void read_block_data(Brimolt& b) {
    while (b.tape_block_length < longest_block) {
        const int value = read_tape_byte(b.decoder);
        if (value < 0) return;
        b.block_buffer[b.block_cursor++] = static_cast<std::uint8_t>(value);
        b.block_xor ^= static_cast<std::uint8_t>(value);
        ++b.tape_block_length;
    }
}

// The record is put together first and appended with one write, so that it lands whole.
void save_block(Brimolt& b) {
    b.tap_record[0] = static_cast<std::uint8_t>(b.tape_block_length & 0xFF);
    b.tap_record[1] = static_cast<std::uint8_t>((b.tape_block_length >> 8) & 0xFF);
    std::copy_n(b.block_buffer.begin(), b.tape_block_length, b.tap_record.begin() + 2);
    const int error = tape::append_whole(fileno(b.tap_file.get()), {b.tap_record.data(), 2 + b.tape_block_length});
    if (error != 0) {
        console::report_error(error);
        b.failed = true;
    }
}

// Check, listing, dump and save question of a decoded block of at least one byte.
void review_block(Brimolt& b) {
    if (b.block_xor != 0) {
        std::printf("%s", text_load_error);
        console::read_key(b.con, false);
    }
    const std::span<const std::uint8_t> block(b.block_buffer.data(), b.tape_block_length);
    if (!tape::list_block(block, b.tape_block_length, tape::ListingForm::brimolt)) {
        std::putchar('\n');
        const std::uint32_t shown = std::min(b.tape_block_length, dump_limit);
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
    if (console::names_open_file(name.c_str(), fileno(b.decoder.stream.file.get()))) {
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
    b.decoder.stream.file.reset(open_named(b, text_smp_prompt, "rb"));
    if (b.decoder.stream.file == nullptr) return false;
    if (!open_tap(b)) return false;
    try {
        b.block_buffer.assign(block_buffer_size, 0);
        b.tap_record.assign(2 + longest_block, 0);
    } catch (const std::bad_alloc&) {
        std::printf("%s", text_no_memory);
        return false;
    }
    return true;
}

void run_block_loop(Brimolt& b) {
    for (;;) {
        reset_block(b);
        if (!search_pilot(b)) break;
        std::printf("%s", text_pilot_found);
        if (!align_on_sync(b)) break;
        std::printf("%s", text_reading_data);
        read_block_data(b);
        // A block cut off by the end of the recording is still offered: it may be the last
        // block of the tape, followed by nothing but silence.
        if (b.tape_block_length != 0) review_block(b);
        if (b.decoder.input_ended) break;
    }
    if (b.decoder.stream.read_failed) {
        console::report_error(b.decoder.stream.read_errno);
        b.failed = true;
    }
}

int close_files(Brimolt& b) {
    b.decoder.stream.file.reset();
    if (b.tap_file && std::fclose(b.tap_file.release()) != 0) {
        console::report_error(errno);
        b.failed = true;
    }
    if (!console::check_output(b.con.output_error)) b.failed = true;
    return b.failed ? 1 : 0;
}

}  // namespace brimolt
