// The tape block listing: header fields, or flag and length.
#include "block_listing.h"

#include <cstdio>

#include "texts.h"

namespace tape {
namespace {

// Field offsets of a header block, from its flag byte.
constexpr std::size_t type_offset = 1;
constexpr std::size_t name_offset = 2;
constexpr std::size_t name_length = 10;
constexpr std::size_t data_length_offset = 12;
constexpr std::size_t parameter1_offset = 14;
constexpr std::size_t parameter2_offset = 16;

// Autostart lines from here up mean "no autostart".
constexpr std::uint16_t no_autorun = 32767;

constexpr std::uint8_t program_type = 0;
constexpr std::uint8_t bytes_type = 3;

std::uint16_t word_at(std::span<const std::uint8_t> block, std::size_t offset) {
    return static_cast<std::uint16_t>(block[offset] | (block[offset + 1] << 8));
}

void list_header(std::span<const std::uint8_t> block) {
    const std::uint8_t type = block[type_offset];
    std::printf(texts::header_type, type < texts::type_names.size() ? texts::type_names[type] : texts::unknown_type);
    for (std::size_t i = 0; i < name_length; ++i) std::putchar(printable_char(block[name_offset + i]));
    const std::uint16_t data_length = word_at(block, data_length_offset);
    const std::uint16_t parameter1 = word_at(block, parameter1_offset);
    const std::uint16_t parameter2 = word_at(block, parameter2_offset);
    std::printf(texts::header_length, static_cast<unsigned>(data_length));
    if (type == bytes_type) std::printf(texts::header_start, static_cast<unsigned>(parameter1));
    if (type == program_type) {
        std::printf(texts::header_variables, static_cast<unsigned>(static_cast<std::uint16_t>(data_length - parameter2)));
        if (parameter1 >= no_autorun)
            std::printf("%s", texts::header_no_autorun);
        else
            std::printf(texts::header_autorun, static_cast<unsigned>(parameter1));
    }
}

}  // namespace

char printable_char(std::uint8_t byte) { return byte >= 32 && byte <= 126 ? static_cast<char>(byte) : '.'; }

bool list_block(std::span<const std::uint8_t> block, std::uint32_t length, ListingForm form) {
    if (length == header_block_length && block.size() >= header_block_length) {
        list_header(block);
        return true;
    }
    const unsigned flag = block.empty() ? 0u : block[0];
    const auto shown = static_cast<std::uint16_t>(length);
    std::printf(texts::block_flag, texts::type_names[flag_type], flag);
    if (form == ListingForm::quendar) {
        // A record too short for flag and checksum has no data bytes: show 0, not a wrapped count.
        // A TZX turbo block may hold more than a TAP record's 16-bit length: shown whole.
        std::printf(texts::block_length, length >= 2 ? static_cast<unsigned>(length - 2) : 0u);
    } else if (length > 2) {
        std::printf(texts::block_length_plus_2, static_cast<unsigned>(static_cast<std::uint16_t>(length - 2)));
    } else {
        std::printf(texts::block_length, static_cast<unsigned>(shown));
    }
    return false;
}

}  // namespace tape
