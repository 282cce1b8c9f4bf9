// BRIMOLT's run: the dialogue, the block loop over the SMP stream and the TAP writer.
#include "decoding_flow.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <new>

#include <unistd.h>

#include "block_listing.h"
#include "errors.h"
#include "input_summary.h"
#include "tap_file.h"
#include "texts.h"
#include "tzx_file.h"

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

// The whole recording, read again from its start; false with errno set when it cannot be read.
bool read_recording(int fd, std::vector<std::int8_t>& samples) {
    std::int8_t buffer[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        samples.insert(samples.end(), buffer, buffer + got);
        at += got;
    }
}

// Each piece of the laid-out recording as its TZX block; 0 or an errno.
int build_tzx(const std::vector<decoder::TapePiece>& pieces, const std::vector<decoder::LearntBlock>& learnt,
              const std::vector<decoder::RomBlockRead>& rom, std::span<const std::int8_t> samples,
              tape::TzxWriter& tzx) {
    std::vector<std::uint8_t> levels;
    for (const decoder::TapePiece& p : pieces) {
        int result = 0;
        switch (p.kind) {
            case decoder::PieceKind::standard: result = tape::tzx_add_standard(tzx, rom[p.block].bytes, p.pause_ms); break;
            case decoder::PieceKind::turbo: {
                const decoder::BlockTstates& t = p.timing;
                result = tape::tzx_add_turbo(tzx, learnt[p.block].bytes,
                                             {t.pilot, t.pilot_pulses, t.sync1, t.sync2, t.bit0, t.bit1, 8}, p.pause_ms);
                break;
            }
            case decoder::PieceKind::direct:
                levels.clear();
                for (std::uint64_t i = p.start; i < p.end; ++i) levels.push_back(samples[i] >= 0 ? 1 : 0);
                result = tape::tzx_add_direct(tzx, levels, static_cast<std::uint32_t>(std::lround(p.tstates_per_sample)),
                                              p.pause_ms);
                break;
            case decoder::PieceKind::pause: result = tape::tzx_add_pause(tzx, p.pause_ms); break;
        }
        if (result != 0) return ENOMEM;
    }
    return 0;
}

// --tzx: the recording read a second time by the learning reader and laid out in the tape's
// order, the blocks the decoder read kept as it read them. Failures are said on standard error.
bool write_tzx(Brimolt& b) {
    const int smp = fileno(b.stream.file.get());
    if (console::names_open_file(b.tzx_path.c_str(), smp) || console::names_open_file(b.tzx_path.c_str(), fileno(b.tap_file.get()))) {
        console::report_error(texts::tzx_would_replace);
        return false;
    }
    try {
        std::vector<std::int8_t> samples;
        if (!read_recording(smp, samples)) {
            console::report_file_error(b.tzx_path, errno);
            return false;
        }
        decoder::LearningReader reader;
        std::vector<decoder::LearntBlock> learnt;
        std::span<const std::int8_t> rest(samples);
        while (!rest.empty()) {
            bool ready = false;
            rest = rest.subspan(decoder::learning_feed(reader, rest, ready));
            if (ready) learnt.push_back(reader.block);
        }
        while (decoder::learning_finish(reader)) learnt.push_back(reader.block);
        const std::vector<decoder::TapePiece> pieces = decoder::lay_out_tape(samples, learnt, b.rom_blocks);
        tape::TzxWriterPtr tzx = tape::tzx_new();
        int error = tzx == nullptr ? ENOMEM : build_tzx(pieces, learnt, b.rom_blocks, samples, *tzx);
        if (error == 0) error = tape::tzx_write(*tzx, b.tzx_path);
        if (error != 0) {
            console::report_file_error(b.tzx_path, error);
            return false;
        }
    } catch (const std::bad_alloc&) {
        console::report_file_error(b.tzx_path, ENOMEM);
        return false;
    }
    return true;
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
                if (!b.tzx_path.empty())
                    b.rom_blocks.push_back({b.decoder.data_start, {b.block_buffer.begin(), b.block_buffer.begin() + b.decoder.tape_block_length}});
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
    if (!b.tzx_path.empty() && !write_tzx(b)) b.failed = true;
    summary.other = tape::recognise_other_format(fileno(b.stream.file.get()));
    tape::print_input_summary(summary, tape::Reader::brimolt);
}

int close_files(Brimolt& b) { return tape::close_files(b.stream.file, b.tap_file, b.con, b.failed); }

}  // namespace brimolt
