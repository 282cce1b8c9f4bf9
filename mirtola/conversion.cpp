// The conversion driver: dialogue steps, SP to Z80 by copy, Z80 to SP through page files.
#include "conversion.h"

#include <cerrno>
#include <cstdio>

#include "errors.h"
#include "texts.h"

namespace mirtola {
namespace {

constexpr std::uint32_t progress_interval = 1024;

void report_output_error(MirtolaState& state, int error) {
    console::report_error(error);
    state.output_failed = true;
}

// A read of the source or of a page file failed: the bytes it withheld would go on as zeros,
// so the conversion stops at the next byte it asks for, and the destination is left as it is.
Outcome read_failure(MirtolaState& state, std::FILE* stream) {
    console::report_error(channel_read_error(state.channels, stream));
    std::fputs(texts::incomplete, stderr);
    return Outcome::failed;
}

bool read_failed(MirtolaState& state, std::FILE* stream) { return channel_read_error(state.channels, stream) != 0; }

// The same test in a byte loop, on the channel looked up once before it: a live slot stays put.
bool read_failed(const Channel* channel) { return channel != nullptr && channel->read_error != 0; }

// One step of a Z80-to-SP conversion: the progress counts half steps, since every byte is
// stepped once while decoding and once while joining.
void count_steps(MirtolaState& state, int steps) {
    for (int i = 0; i < steps; ++i) {
        report_progress(state.step_count / 2);
        ++state.step_count;
    }
}

bool claim(MirtolaState& state, std::FILE* stream, char mode) {
    return channel_claim(state.channels, stream, mode) == 0;
}

// The three bytes before a version-2/3 page's data.
struct PageBlockHead {
    std::uint16_t length = 0;   // of the stored data; 0xFFFF: 16384 plain bytes
    std::uint8_t page = 0;
};

PageBlockHead read_block_head(ChannelTable& channels, std::FILE* source) {
    PageBlockHead head;
    const std::uint8_t low = channel_get_byte(channels, source);
    const std::uint8_t high = channel_get_byte(channels, source);
    head.length = static_cast<std::uint16_t>(low | high << 8);
    head.page = channel_get_byte(channels, source);
    return head;
}

// Finds the next block of a page that the image still needs, passing over blocks of pages that
// a 48K Spectrum has not (with a notice). Returns the page's slot; -1 (message printed) for a
// page met twice or missing, the source ending first; -2 (reported) for a failed read.
int next_page_slot(MirtolaState& state, const std::array<bool, page_count>& page_seen, PageBlockHead& head) {
    ChannelTable& channels = state.channels;
    std::FILE* source = state.source.get();
    for (;;) {
        head = read_block_head(channels, source);
        if (read_failed(state, source)) {
            read_failure(state, source);
            return -2;
        }
        const bool ended = channel_ran_short(channels, source);
        const int slot = page_slot(head.page);
        if (!ended && slot >= 0 && !page_seen[static_cast<std::size_t>(slot)]) return slot;
        if (ended || slot >= 0) {
            std::fputs(texts::bad_pages, stdout);
            return -1;
        }
        std::fflush(stdout);  // the progress so far comes first when both streams go to one place
        std::fprintf(stderr, texts::skipped_page, static_cast<unsigned>(head.page));
        // No compressed page comes near 0xFFFF bytes (the scheme at most doubles 16384), so that
        // length marks a plain page in version 2 as it does in version 3.
        const std::uint32_t skipped = head.length == uncompressed_page_length ? page_size : head.length;
        for (std::uint32_t n = 0; n < skipped; ++n) channel_get_byte(channels, source);
    }
}

// Version 1 pages come in slot order out of one stream; a version-2/3 block names its page, and
// blocks are read until pages 4, 5 and 8 have each been met once: whatever follows is not read.
Outcome decode_pages(MirtolaState& state, int version) {
    ChannelTable& channels = state.channels;
    std::FILE* source = state.source.get();
    std::array<bool, page_count> page_seen{};
    const Channel* input = channel_find(channels, source);
    bool plain = version == 1 && !z80_image_compressed(state.headers);
    if (version == 1) clear_decoder(state.decoder, image_size);
    for (int block = 0; block < page_count; ++block) {
        int slot = block;
        if (version != 1) {
            PageBlockHead head;
            slot = next_page_slot(state, page_seen, head);
            if (slot < 0) return slot == -1 ? Outcome::refused : Outcome::failed;
            plain = head.length == uncompressed_page_length;
            clear_decoder(state.decoder, page_size);
        }
        page_seen[static_cast<std::size_t>(slot)] = true;
        console::FilePtr& page = state.page_streams[static_cast<std::size_t>(slot)];
        page = open_or_fail(page_file_path(state.page_directory, slot), "wb");
        if (!page || !claim(state, page.get(), 'w')) return Outcome::failed;
        for (std::uint32_t n = 0; n < page_size; ++n) {
            std::uint8_t byte = 0;
            if (plain) {
                byte = channel_get_byte(channels, source);
                count_steps(state, 1);
            } else {
                count_steps(state, decode_byte(state.decoder, channels, source, byte));
            }
            if (read_failed(input)) return read_failure(state, source);
            channel_put_byte(channels, byte, page.get());
        }
    }
    return Outcome::converted;
}

Outcome join_pages(MirtolaState& state) {
    for (int slot = 0; slot < page_count; ++slot) {
        console::FilePtr& page = state.page_streams[static_cast<std::size_t>(slot)];
        // A page that did not reach its file would join as zeros: the run ends at the first
        // failure, reported once (a close after a failed write fails again for the same reason).
        const int error = channel_flush_release(state.channels, page.get()) != 0 ? errno : console::close_file(page);
        if (error != 0) {
            report_output_error(state, error);
            return Outcome::failed;
        }
        page = open_or_fail(page_file_path(state.page_directory, slot), "rb");
        if (!page || !claim(state, page.get(), 'r')) return Outcome::failed;
        const Channel* input = channel_find(state.channels, page.get());
        for (std::uint32_t n = 0; n < page_size; ++n) {
            count_steps(state, 1);
            const std::uint8_t byte = channel_get_byte(state.channels, page.get());
            if (read_failed(input)) return read_failure(state, page.get());
            channel_put_byte(state.channels, byte, state.destination.get());
        }
    }
    return Outcome::converted;
}

void remove_pages(MirtolaState& state) {
    for (int slot = 0; slot < page_count; ++slot) {
        console::FilePtr& page = state.page_streams[static_cast<std::size_t>(slot)];
        channel_release(state.channels, page.get());
        page.reset();
        std::remove(page_file_path(state.page_directory, slot).c_str());
    }
    remove_page_directory(state.page_directory);
}

Outcome copy_bytes(MirtolaState& state, std::uint32_t& copied, std::uint32_t count) {
    std::FILE* source = state.source.get();
    const Channel* input = channel_find(state.channels, source);
    for (std::uint32_t n = 0; n < count; ++n, ++copied) {
        report_progress(copied);
        const std::uint8_t byte = channel_get_byte(state.channels, source);
        if (read_failed(input)) return read_failure(state, source);
        channel_put_byte(state.channels, byte, state.destination.get());
    }
    return Outcome::converted;
}

}  // namespace

void report_progress(std::uint32_t value) {
    if (value % progress_interval != 0) return;
    std::printf(texts::progress, static_cast<int>(value * 100 / image_size));
    // The line ends in a carriage return, not a line end: at a terminal it shows only if flushed.
    std::fflush(stdout);
}

void print_banner() { std::fputs(texts::banner, stdout); }

void ask_file_names(MirtolaState& state, console::Console& con) {
    std::fputs(texts::source_prompt, stdout);
    state.source_name = console::read_line(con);
    std::fputs(texts::destination_prompt, stdout);
    state.destination_name = console::read_line(con);
}

void choose_direction(MirtolaState& state) {
    // The capitals serve only to choose the direction: file names here tell case apart.
    std::string capitals = state.source_name;
    for (char& c : capitals) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    state.source_is_z80 = capitals.find(".Z80") != std::string::npos;
    std::printf(texts::direction, state.source_is_z80 ? texts::sp_format : texts::z80_format);
}

bool open_files(MirtolaState& state) {
    state.source = open_or_fail(state.source_name, "rb");
    if (!state.source) return false;
    // Opening the source again as the destination would empty it before a byte of it was read.
    if (console::names_open_file(state.destination_name.c_str(), fileno(state.source.get()))) {
        std::fputs(texts::same_file, stdout);
        console::report_error(texts::destination_is_source);
        return false;
    }
    state.destination = open_or_fail(state.destination_name, "wb");
    if (!state.destination) return false;
    return claim(state, state.source.get(), 'r') && claim(state, state.destination.get(), 'w');
}

Outcome convert_z80_to_sp(MirtolaState& state) {
    const int version = read_z80_header(state.channels, state.source.get(), state.headers);
    if (read_failed(state, state.source.get())) return read_failure(state, state.source.get());
    if (version < 0) {
        std::printf(texts::bad_extension, static_cast<unsigned>(z80_extension_length(state.headers)));
        return Outcome::refused;
    }
    if (version != 1 && z80_hardware_mode(state.headers) != 0) {
        std::fputs(texts::not_48k, stdout);
        return Outcome::refused;
    }
    translate_z80_to_sp(state.headers);
    write_sp_header(state.channels, state.destination.get(), state.headers);
    if (make_page_directory(state.page_directory) != 0) {
        const int error = errno;
        std::fputs(texts::disk_error, stdout);
        console::report_error(error);
        return Outcome::failed;
    }
    Outcome outcome = decode_pages(state, version);
    if (outcome == Outcome::converted) outcome = join_pages(state);
    if (outcome == Outcome::converted) remove_pages(state);
    return outcome;
}

Outcome convert_sp_to_z80(MirtolaState& state) {
    read_sp_header(state.channels, state.source.get(), state.headers);
    if (read_failed(state, state.source.get())) return read_failure(state, state.source.get());
    translate_sp_to_z80(state.headers);
    write_z80_header(state.channels, state.destination.get(), state.headers);
    std::uint32_t copied = 0;
    if (z80_pc(state.headers) != 0) return copy_bytes(state, copied, image_size);
    // Version 3: the three pages as plain blocks in address order.
    for (std::uint8_t number : page_numbers) {
        channel_put_byte(state.channels, uncompressed_page_length & 0xFF, state.destination.get());
        channel_put_byte(state.channels, uncompressed_page_length >> 8, state.destination.get());
        channel_put_byte(state.channels, number, state.destination.get());
        if (copy_bytes(state, copied, page_size) != Outcome::converted) return Outcome::failed;
    }
    return Outcome::converted;
}

int finish_run(MirtolaState& state, Outcome outcome) {
    if (outcome == Outcome::failed) return 1;
    const bool converted = outcome == Outcome::converted;
    const bool written = !converted || channel_flush_release(state.channels, state.destination.get()) == 0;
    if (!written) report_output_error(state, errno);
    const bool source_short = channel_ran_short(state.channels, state.source.get());
    channel_release(state.channels, state.source.get());
    state.source.reset();
    const int close_error = console::close_file(state.destination);
    if (close_error != 0 && written) report_output_error(state, close_error);
    // A destination that did not take every byte is no finished conversion.
    if (converted && !state.output_failed) {
        report_progress(image_size);
        std::fputs(texts::done, stdout);
    } else if (converted) {
        std::fputs(texts::incomplete, stderr);
    }
    if (source_short) std::fputs(texts::short_source, stderr);
    return converted && !source_short && !state.output_failed ? 0 : 1;
}

}  // namespace mirtola
