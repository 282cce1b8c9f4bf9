// The tape block listing shown by brimolt and quendar before each save question.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "texts.h"

namespace tape {

// Index of the "Flag" title in texts::type_names.
inline constexpr std::uint8_t flag_type = 4;
// The names under which tramula's block monitor reads the type names.
inline constexpr const std::array<const char*, 5>& tape_type_names = texts::type_names;
inline constexpr const char* unknown_type_name = texts::unknown_type;

// A block of exactly this many bytes is listed as a header, whatever its flag.
inline constexpr std::uint32_t header_block_length = 19;

// BRIMOLT counts decoded bytes and shows short blocks whole; QUENDAR lists the record's
// length field with one format for every non-header block.
enum class ListingForm { brimolt, quendar };

// Bytes 32 to 126 as themselves, every other byte as '.'.
char printable_char(std::uint8_t byte);

// Prints the listing of a block of `length` bytes held in `block` (a header reads its 19
// bytes from `block`, which must hold them); true when it was listed as a header.
bool list_block(std::span<const std::uint8_t> block, std::uint32_t length, ListingForm form);

}  // namespace tape
