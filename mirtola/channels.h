// Buffered byte channels: a fixed table of five slots pairing an open stream with a
// 10000-byte block buffer, so that byte-at-a-time work costs one file request per block.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "files.h"

namespace mirtola {

inline constexpr std::uint16_t channel_buffer_size = 10000;
inline constexpr int channel_count = 5;

struct Channel {
    std::FILE* stream = nullptr;                 // the key by which operations name the channel; its
                                                 // owner is the caller, the channel never closes it
    std::unique_ptr<std::uint8_t[]> buffer;      // none: the slot is free
    std::uint16_t index = 0;                     // read: next byte; write: bytes filled
    std::uint16_t filled = 0;                    // read: bytes the last refill obtained
    bool ran_short = false;                      // read: a byte was asked for past the end of the file
    int read_error = 0;                          // read: errno of the first failed read, 0 if none
    int write_error = 0;                         // write: errno of the first failed write, 0 if none
};

struct ChannelTable {
    std::array<Channel, channel_count> slots;
};

// Opens a file by name and mode ("rb" or "wb"). On failure prints the disk error message
// and returns no file; the caller ends the run. A directory is such a failure.
console::FilePtr open_or_fail(const std::string& name, const char* mode);

// Takes the first free slot for the stream: 'r' for a read channel, anything else for a write
// channel. 0 on success; -1 when all slots are live; -2 (message printed) when the buffer
// cannot be had.
int channel_claim(ChannelTable& table, std::FILE* stream, char mode);

// First live slot whose stream is the given one, or nullptr. A released slot keeps its old
// stream pointer, and a stream opened later may get the same address, so only live slots count.
inline Channel* channel_find(ChannelTable& table, std::FILE* stream) {
    for (Channel& slot : table.slots) {
        if (slot.stream == stream && slot.buffer) return &slot;
    }
    return nullptr;
}

// The block transfers behind a get of a used-up buffer and a put into a full one.
void channel_refill(Channel& channel);
void channel_spill(Channel& channel);

// Next byte of a read channel; past the end of the file it is 0 and the channel is marked short.
// Every snapshot byte passes through here and channel_put_byte, so both are inline.
inline std::uint8_t channel_get_byte(ChannelTable& table, std::FILE* stream) {
    Channel* channel = channel_find(table, stream);
    if (channel == nullptr) return 0;
    if (channel->index == channel_buffer_size) channel_refill(*channel);
    const std::uint16_t position = channel->index++;
    if (position >= channel->filled) {
        // Past the end of the file: a zero, never a stale byte of an earlier block.
        channel->ran_short = true;
        return 0;
    }
    return channel->buffer[position];
}

inline void channel_put_byte(ChannelTable& table, std::uint8_t byte, std::FILE* stream) {
    Channel* channel = channel_find(table, stream);
    if (channel == nullptr) return;
    // A full buffer goes out only when the next byte arrives (or at flush time).
    if (channel->index == channel_buffer_size) channel_spill(*channel);
    channel->buffer[channel->index++] = byte;
}
void channel_read_block(ChannelTable& table, std::span<std::uint8_t> area, std::FILE* stream);
void channel_write_block(ChannelTable& table, std::span<const std::uint8_t> area, std::FILE* stream);

// True when the read channel has delivered bytes that the file did not hold.
bool channel_ran_short(ChannelTable& table, std::FILE* stream);
// errno of the read channel's first failed read (its missing bytes read as zeros), or 0.
// Conversions ask after every byte, so it is inline.
inline int channel_read_error(ChannelTable& table, std::FILE* stream) {
    const Channel* channel = channel_find(table, stream);
    return channel != nullptr ? channel->read_error : 0;
}

// Writes the filled part of a write channel and releases it. 0 when every write of the
// channel succeeded, else -1 with errno set to the first failure.
int channel_flush_release(ChannelTable& table, std::FILE* stream);

// Frees the channel's buffer; writes nothing, and the stream may already be closed.
void channel_release(ChannelTable& table, std::FILE* stream);

}  // namespace mirtola
