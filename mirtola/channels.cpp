// Buffered byte channels over standard library file streams.
#include "channels.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "texts.h"

namespace mirtola {

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close_file(*this);
        stream = other.stream;
        other.stream = nullptr;
    }
    return *this;
}

File::~File() { close_file(*this); }

int close_file(File& file) {
    if (file.stream == nullptr) return 0;
    const int result = std::fclose(file.stream);
    file.stream = nullptr;
    return result;
}

File open_or_fail(const std::string& name, const char* mode) {
    File file(std::fopen(name.c_str(), mode));
    if (!file.is_open()) std::fputs(disk_error_text, stdout);
    return file;
}

int channel_claim(ChannelTable& table, std::FILE* stream, char mode) {
    for (Channel& slot : table.slots) {
        if (slot.buffer) continue;
        slot.buffer.reset(new (std::nothrow) std::uint8_t[channel_buffer_size]);
        if (!slot.buffer) {
            std::fputs(no_memory_text, stdout);
            return -2;
        }
        slot.stream = stream;
        // A read channel starts used up, so its first get performs the first read.
        slot.index = mode == 'r' ? channel_buffer_size : 0;
        slot.filled = 0;
        slot.ran_short = false;
        slot.write_error = 0;
        return 0;
    }
    return -1;
}

// Only live slots count: a released slot keeps its old stream pointer, and a stream opened
// later may well get the same address.
Channel* channel_find(ChannelTable& table, std::FILE* stream) {
    for (Channel& slot : table.slots) {
        if (slot.buffer && slot.stream == stream) return &slot;
    }
    return nullptr;
}

std::uint8_t channel_get_byte(ChannelTable& table, std::FILE* stream) {
    Channel* channel = channel_find(table, stream);
    if (channel == nullptr) return 0;
    if (channel->index == channel_buffer_size) {
        channel->filled = static_cast<std::uint16_t>(std::fread(channel->buffer.get(), 1, channel_buffer_size, stream));
        channel->index = 0;
    }
    const std::uint16_t position = channel->index++;
    if (position >= channel->filled) {
        // Past the end of the file: a zero, never a stale byte of an earlier block.
        channel->ran_short = true;
        return 0;
    }
    return channel->buffer[position];
}

namespace {

void write_out(Channel& channel, std::uint16_t count) {
    if (count == 0) return;
    if (std::fwrite(channel.buffer.get(), 1, count, channel.stream) != count && channel.write_error == 0) {
        channel.write_error = errno != 0 ? errno : EIO;
    }
}

}  // namespace

void channel_put_byte(ChannelTable& table, std::uint8_t byte, std::FILE* stream) {
    Channel* channel = channel_find(table, stream);
    if (channel == nullptr) return;
    // A full buffer goes out only when the next byte arrives (or at flush time).
    if (channel->index == channel_buffer_size) {
        write_out(*channel, channel_buffer_size);
        channel->index = 0;
    }
    channel->buffer[channel->index++] = byte;
}

void channel_read_block(ChannelTable& table, std::span<std::uint8_t> area, std::FILE* stream) {
    for (std::uint8_t& byte : area) byte = channel_get_byte(table, stream);
}

void channel_write_block(ChannelTable& table, std::span<const std::uint8_t> area, std::FILE* stream) {
    for (std::uint8_t byte : area) channel_put_byte(table, byte, stream);
}

bool channel_ran_short(ChannelTable& table, std::FILE* stream) {
    const Channel* channel = channel_find(table, stream);
    return channel != nullptr && channel->ran_short;
}

int channel_flush_release(ChannelTable& table, std::FILE* stream) {
    Channel* channel = channel_find(table, stream);
    if (channel == nullptr) return 0;
    write_out(*channel, channel->index);
    const int error = channel->write_error;
    channel_release(table, stream);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

void channel_release(ChannelTable& table, std::FILE* stream) {
    Channel* channel = channel_find(table, stream);
    if (channel != nullptr) channel->buffer.reset();
}

}  // namespace mirtola
