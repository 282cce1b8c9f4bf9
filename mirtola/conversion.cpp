// The conversion driver: dialogue steps, SP to Z80 by copy, Z80 to SP through page files.
#include "conversion.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "texts.h"

namespace mirtola {
namespace {

constexpr std::uint32_t progress_interval = 1024;

void report_output_error(MirtolaState& state, int error) {
    std::fprintf(stderr, "%s: %s\n", error_prefix, std::strerror(error));
    state.output_failed = true;
}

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

// Version 1 pages come in slot order out of one stream; a version-2/3 block names its page.
Outcome decode_pages(MirtolaState& state, int version) {
    ChannelTable& channels = state.channels;
    std::FILE* source = state.source.stream;
    std::array<bool, page_count> page_seen{};
    bool plain = version == 1 && !z80_image_compressed(state.headers);
    if (version == 1) clear_decoder(state.decoder, image_size);
    for (int block = 0; block < page_count; ++block) {
        int slot = block;
        if (version != 1) {
            const std::uint8_t low = channel_get_byte(channels, source);
            const std::uint8_t high = channel_get_byte(channels, source);
            const std::uint16_t length = static_cast<std::uint16_t>(low | high << 8);
            slot = page_slot(channel_get_byte(channels, source));
            if (slot < 0 || page_seen[static_cast<std::size_t>(slot)]) {
                std::fputs(bad_pages_text, stdout);
                return Outcome::refused;
            }
            plain = version == 3 && length == uncompressed_page_length;
            clear_decoder(state.decoder, page_size);
        }
        page_seen[static_cast<std::size_t>(slot)] = true;
        File& page = state.page_streams[static_cast<std::size_t>(slot)];
        page = open_or_fail(page_file_path(state.page_directory, slot), "wb");
        if (!page.is_open() || !claim(state, page.stream, 'w')) return Outcome::failed;
        for (std::uint32_t n = 0; n < page_size; ++n) {
            std::uint8_t byte = 0;
            if (plain) {
                byte = channel_get_byte(channels, source);
                count_steps(state, 1);
            } else {
                count_steps(state, decode_byte(state.decoder, channels, source, byte));
            }
            channel_put_byte(channels, byte, page.stream);
        }
    }
    return Outcome::converted;
}

Outcome join_pages(MirtolaState& state) {
    for (int slot = 0; slot < page_count; ++slot) {
        File& page = state.page_streams[static_cast<std::size_t>(slot)];
        // A page that did not reach its file would join as zeros: the run ends at the first
        // failure, reported once (a close after a failed write fails again for the same reason).
        if (channel_flush_release(state.channels, page.stream) != 0 || close_file(page) != 0) {
            report_output_error(state, errno);
            return Outcome::failed;
        }
        page = open_or_fail(page_file_path(state.page_directory, slot), "rb");
        if (!page.is_open() || !claim(state, page.stream, 'r')) return Outcome::failed;
        for (std::uint32_t n = 0; n < page_size; ++n) {
            count_steps(state, 1);
            channel_put_byte(state.channels, channel_get_byte(state.channels, page.stream), state.destination.stream);
        }
    }
    return Outcome::converted;
}

void remove_pages(MirtolaState& state) {
    for (int slot = 0; slot < page_count; ++slot) {
        File& page = state.page_streams[static_cast<std::size_t>(slot)];
        channel_release(state.channels, page.stream);
        close_file(page);
        std::remove(page_file_path(state.page_directory, slot).c_str());
    }
    remove_page_directory(state.page_directory);
}

void copy_bytes(MirtolaState& state, std::uint32_t& copied, std::uint32_t count) {
    for (std::uint32_t n = 0; n < count; ++n, ++copied) {
        report_progress(copied);
        channel_put_byte(state.channels, channel_get_byte(state.channels, state.source.stream),
                         state.destination.stream);
    }
}

}  // namespace

void report_progress(std::uint32_t value) {
    if (value % progress_interval == 0) std::printf(progress_text, static_cast<int>(value * 100 / image_size));
}

void print_banner() { std::fputs(banner_text, stdout); }

void ask_file_names(MirtolaState& state, console::Console& con) {
    std::fputs(source_prompt, stdout);
    state.source_name = console::read_line(con);
    std::fputs(destination_prompt, stdout);
    state.destination_name = console::read_line(con);
}

void choose_direction(MirtolaState& state) {
    // The capitals serve only to choose the direction: file names here tell case apart.
    std::string capitals = state.source_name;
    for (char& c : capitals) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    state.source_is_z80 = capitals.find(".Z80") != std::string::npos;
    std::printf(direction_text, state.source_is_z80 ? "SP" : "Z80");
}

bool open_files(MirtolaState& state) {
    state.source = open_or_fail(state.source_name, "rb");
    if (!state.source.is_open()) return false;
    state.destination = open_or_fail(state.destination_name, "wb");
    if (!state.destination.is_open()) return false;
    return claim(state, state.source.stream, 'r') && claim(state, state.destination.stream, 'w');
}

Outcome convert_z80_to_sp(MirtolaState& state) {
    const int version = read_z80_header(state.channels, state.source.stream, state.headers);
    if (version < 0) {
        std::printf(bad_extension_text, static_cast<unsigned>(z80_extension_length(state.headers)));
        return Outcome::refused;
    }
    if (version != 1 && z80_hardware_mode(state.headers) != 0) {
        std::fputs(not_48k_text, stdout);
        return Outcome::refused;
    }
    translate_z80_to_sp(state.headers);
    write_sp_header(state.channels, state.destination.stream, state.headers);
    if (make_page_directory(state.page_directory) != 0) {
        std::fputs(disk_error_text, stdout);
        return Outcome::failed;
    }
    Outcome outcome = decode_pages(state, version);
    if (outcome == Outcome::converted) outcome = join_pages(state);
    if (outcome == Outcome::converted) remove_pages(state);
    return outcome;
}

Outcome convert_sp_to_z80(MirtolaState& state) {
    read_sp_header(state.channels, state.source.stream, state.headers);
    translate_sp_to_z80(state.headers);
    write_z80_header(state.channels, state.destination.stream, state.headers);
    std::uint32_t copied = 0;
    if (z80_pc(state.headers) != 0) {
        copy_bytes(state, copied, image_size);
        return Outcome::converted;
    }
    // Version 3: the three pages as plain blocks in address order.
    for (std::uint8_t number : page_numbers) {
        channel_put_byte(state.channels, uncompressed_page_length & 0xFF, state.destination.stream);
        channel_put_byte(state.channels, uncompressed_page_length >> 8, state.destination.stream);
        channel_put_byte(state.channels, number, state.destination.stream);
        copy_bytes(state, copied, page_size);
    }
    return Outcome::converted;
}

int finish_run(MirtolaState& state, Outcome outcome) {
    if (outcome == Outcome::failed) return 1;
    const bool converted = outcome == Outcome::converted;
    const bool written = !converted || channel_flush_release(state.channels, state.destination.stream) == 0;
    if (!written) report_output_error(state, errno);
    const bool source_short = channel_ran_short(state.channels, state.source.stream);
    const int read_error = channel_read_error(state.channels, state.source.stream);
    channel_release(state.channels, state.source.stream);
    close_file(state.source);
    if (close_file(state.destination) != 0 && written) report_output_error(state, errno);
    if (converted) {
        report_progress(image_size);
        std::fputs(done_text, stdout);
    }
    if (read_error != 0) {
        std::fprintf(stderr, "%s: %s\n", error_prefix, std::strerror(read_error));
    } else if (source_short) {
        std::fputs(short_source_text, stderr);
    }
    return converted && !source_short && read_error == 0 && !state.output_failed ? 0 : 1;
}

}  // namespace mirtola
