// BRIMOLT's run: the dialogue, the block loop over the SMP stream and the TAP writer.
#include "decoding_flow.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "block_listing.h"
#include "errors.h"
#include "input_summary.h"
#include "tap_file.h"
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
        std::printf("%s", texts::load_error);
        console::read_key(b.con, false);
    }
    const std::span<const std::uint8_t> block(b.block_buffer.data(), b.decoder.tape_block_length);
    if (!tape::list_block(block, b.decoder.tape_block_length, tape::ListingForm::brimolt)) {
        std::printf("%s", texts::dump_start);
        const std::uint32_t shown = std::min(b.decoder.tape_block_length, dump_limit);
        for (std::uint32_t i = 0; i < shown; ++i) std::putchar(tape::printable_char(block[i]));
        std::printf("%s", texts::dump_end);
    }
    std::printf("%s", texts::save_question);
    const int key = console::read_key(b.con, false);
    if (key != 'n' && key != 'N') save_block(b);
}

// The SMP recording is the input and the TAP the output, refused when it names the recording.
constexpr tape::FileQuestions file_questions = {texts::smp_prompt, texts::tap_prompt, texts::open_error,
                                                texts::tap_is_smp};

}  // namespace

bool start_up(Brimolt& b) {
    console::open_console(b.con);
    std::printf("%s", texts::banner);
    if (!tape::ask_files(b.con, file_questions, b.stream.file, b.tap_file)) return false;
    try {
        b.block_buffer.assign(block_buffer_size, 0);
        b.tap_record.assign(2 + decoder::longest_block, 0);
    } catch (const std::bad_alloc&) {
        std::printf("%s", texts::no_memory);
        return false;
    }
    decoder::decoder_reset(b.decoder, b.block_buffer);
    return true;
}

void run_block_loop(Brimolt& b) {
    // A report that cannot be written is told at once, and the decoding goes on without it.
    if (!b.report.dir.empty() && !prepare_report(b.report, fileno(b.stream.file.get()), fileno(b.tap_file.get())))
        b.failed = true;
    tape::InputSummary summary;
    // A block cut off by the end of the recording is still offered: it may be the last block of
    // the tape, followed by nothing but silence.
    for (decoder::Event event = next_event(b); event != decoder::Event::none; event = next_event(b)) {
        switch (event) {
            case decoder::Event::pilot_found: std::printf("%s", texts::pilot_found); break;
            case decoder::Event::data_started: std::printf("%s", texts::reading_data); break;
            case decoder::Event::block_ended:
                if (!b.report.dir.empty() && !note_block(b.report, b.decoder)) b.failed = true;
                ++summary.blocks;
                if (b.decoder.block_xor != 0) ++summary.failed;
                review_block(b);
                break;
            case decoder::Event::none: break;
        }
    }
    if (b.stream.read_failed) {
        console::report_error(b.stream.read_errno);
        b.failed = true;
    }
    if (!write_report(b.report, fileno(b.stream.file.get()), b.decoder.position)) b.failed = true;
    summary.other = tape::recognise_other_format(fileno(b.stream.file.get()));
    tape::print_input_summary(summary, tape::Reader::brimolt);
}

int close_files(Brimolt& b) { return tape::close_files(b.stream.file, b.tap_file, b.con, b.failed); }

}  // namespace brimolt
