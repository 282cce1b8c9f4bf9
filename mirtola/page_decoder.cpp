// Z80 page slots and the decoder of the ED ED nn bb compression.
#include "page_decoder.h"

namespace mirtola {
namespace {

constexpr std::uint8_t run_marker = 0xED;

}  // namespace

int page_slot(int page_number) {
    for (int slot = 0; slot < page_count; ++slot) {
        if (page_numbers[static_cast<std::size_t>(slot)] == page_number) return slot;
    }
    return -1;
}

void clear_decoder(PageDecoder& decoder, std::uint32_t owed) {
    decoder = PageDecoder{};
    decoder.owed = owed;
}

int decode_byte(PageDecoder& decoder, ChannelTable& table, std::FILE* source, std::uint8_t& byte) {
    int steps = 0;
    for (;;) {
        if (decoder.run_count != 0) {
            byte = decoder.run_value;
            --decoder.run_count;
            --decoder.owed;
            return steps + 1;
        }
        if (decoder.has_held_byte) {
            byte = decoder.held_byte;
            decoder.has_held_byte = false;
            --decoder.owed;
            return steps;
        }
        const std::uint8_t c = channel_get_byte(table, source);
        ++steps;
        // A 0xED that is the last byte owed stands for itself: the byte after it is no longer
        // this stream's (the next page block's head, or the image's end marker).
        if (c != run_marker || decoder.owed == 1) {
            byte = c;
            --decoder.owed;
            return steps;
        }
        const std::uint8_t d = channel_get_byte(table, source);
        ++steps;
        if (d != run_marker) {
            byte = run_marker;
            decoder.held_byte = d;
            decoder.has_held_byte = true;
            --decoder.owed;
            return steps;
        }
        decoder.run_count = channel_get_byte(table, source);
        decoder.run_value = channel_get_byte(table, source);
    }
}

}  // namespace mirtola
