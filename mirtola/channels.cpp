// Buffered byte channels over standard library file streams.
#include "channels.h"

#include <cerrno>
#include <new>

#include "errors.h"
#include "texts.h"

namespace mirtola {

console::FilePtr open_or_fail(const std::string& name, const char* mode) {
    console::FilePtr file = console::open_file(name, mode);
    if (!file) {
        const int error = errno;
        std::fputs(texts::disk_error, stdout);
        console::report_file_error(name, error);
    }
    return file;
}

int channel_claim(ChannelTable& table, std::FILE* stream, char mode) {
    for (Channel& slot : table.slots) {
        if (slot.buffer) continue;
        slot.buffer.reset(new (std::nothrow) std::uint8_t[channel_buffer_size]);
        if (!slot.buffer) {
            std::fputs(texts::no_memory, stdout);
            return -2;
        }
        slot.stream = stream;
        // A read channel starts used up, so its first get performs the first read.
        slot.index = mode == 'r' ? channel_buffer_size : 0;
        slot.filled = 0;
        slot.ran_short = false;
        slot.read_error = 0;
        slot.write_error = 0;
        return 0;
    }
    return -1;
}

namespace {

void write_out(Channel& channel, std::uint16_t count) {
    if (count == 0) return;
    if (std::fwrite(channel.buffer.get(), 1, count, channel.stream) != count && channel.write_error == 0) {
        channel.write_error = errno != 0 ? errno : EIO;
    }
}

}  // namespace

void channel_refill(Channel& channel) {
    // Whatever the read obtained is noted, so that bytes past it read as zeros.
    errno = 0;
    channel.filled = static_cast<std::uint16_t>(std::fread(channel.buffer.get(), 1, channel_buffer_size, channel.stream));
    channel.index = 0;
    // A failed read is not the end of the file, and must not be reported as a short source.
    if (channel.filled < channel_buffer_size && std::ferror(channel.stream) && channel.read_error == 0) {
        channel.read_error = errno != 0 ? errno : EIO;
    }
}

void channel_spill(Channel& channel) {
    write_out(channel, channel_buffer_size);
    channel.index = 0;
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
