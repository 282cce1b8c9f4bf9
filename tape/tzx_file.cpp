// The TZX tape file through libspectrum: blocks built and appended, the tape written whole under a
// temporary name, and the data blocks of a TZX read back.
#include "tzx_file.h"

#include <fcntl.h>
#include <libspectrum.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "files.h"

namespace tape {
namespace {

// libspectrum's own messages would go to standard error mid-dialogue: its callers say what failed.
libspectrum_error silent(libspectrum_error error, const char*, va_list) { return error; }

// libspectrum frees a block's data with the allocator it is given, so plain malloc and free are
// set, and the data handed over is allocated with malloc, whose failure can be told (libspectrum's
// own allocation ends the process instead).
libspectrum_mem_vtable_t plain_memory = {std::malloc, std::calloc, std::realloc, std::free};

// libspectrum_init once per process, whichever of the writer and the reader comes first.
bool libspectrum_ready() {
    static const bool ready = [] {
        const bool ok = libspectrum_init() == LIBSPECTRUM_ERROR_NONE;
        libspectrum_mem_set_vtable(&plain_memory);
        libspectrum_error_function = silent;
        return ok;
    }();
    return ready;
}

struct TapeFree {
    void operator()(libspectrum_tape* tape) const { libspectrum_tape_free(tape); }
};
struct BlockFree {
    void operator()(libspectrum_tape_block* block) const { libspectrum_tape_block_free(block); }
};
struct BufferFree {
    void operator()(libspectrum_byte* bytes) const { libspectrum_free(bytes); }
};
using TapePtr = std::unique_ptr<libspectrum_tape, TapeFree>;
using BlockPtr = std::unique_ptr<libspectrum_tape_block, BlockFree>;
using BufferPtr = std::unique_ptr<libspectrum_byte, BufferFree>;

// T-states of the 3.5 MHz clock in a millisecond.
constexpr std::uint32_t tstates_per_ms = 3500;

bool ok(libspectrum_error error) { return error == LIBSPECTRUM_ERROR_NONE; }

// A block of `type` holding a copy of `bytes` and the pause after it; null when no memory.
BlockPtr new_block(libspectrum_tape_type type, std::span<const std::uint8_t> bytes, std::uint32_t pause_ms) {
    BlockPtr block(libspectrum_tape_block_alloc(type));
    if (!block) return nullptr;
    // A new block's fields are not cleared: each one that its kind has is set here or by the caller.
    if (type != LIBSPECTRUM_TAPE_BLOCK_PAUSE) {
        libspectrum_byte* copy = nullptr;
        if (!bytes.empty()) {
            copy = static_cast<libspectrum_byte*>(std::malloc(bytes.size()));
            if (copy == nullptr) return nullptr;
            std::memcpy(copy, bytes.data(), bytes.size());
        }
        if (!ok(libspectrum_tape_block_set_data(block.get(), copy))) {
            std::free(copy);
            return nullptr;
        }
        if (!ok(libspectrum_tape_block_set_data_length(block.get(), bytes.size()))) return nullptr;
    }
    if (!ok(libspectrum_tape_block_set_pause(block.get(), pause_ms)) ||
        !ok(libspectrum_tape_block_set_pause_tstates(block.get(), pause_ms * tstates_per_ms)))
        return nullptr;
    return block;
}

}  // namespace

struct TzxWriter {
    TapePtr tape;
};

void TzxWriterDeleter::operator()(TzxWriter* writer) const { delete writer; }

namespace {

int append(TzxWriter& writer, BlockPtr block) {
    if (!block) return -1;
    libspectrum_tape_append_block(writer.tape.get(), block.release());
    return 0;
}

// The data bits' timing shared by the turbo and pure data blocks.
bool set_bits(libspectrum_tape_block* block, const TurboTiming& timing) {
    return ok(libspectrum_tape_block_set_bit0_length(block, timing.bit0)) &&
           ok(libspectrum_tape_block_set_bit1_length(block, timing.bit1)) &&
           ok(libspectrum_tape_block_set_bits_in_last_byte(block, timing.bits_in_last_byte));
}

}  // namespace

TzxWriterPtr tzx_new() {
    if (!libspectrum_ready()) return nullptr;
    TzxWriterPtr writer(new (std::nothrow) TzxWriter);
    if (!writer) return nullptr;
    writer->tape.reset(libspectrum_tape_alloc());
    if (!writer->tape) return nullptr;
    return writer;
}

int tzx_add_standard(TzxWriter& writer, std::span<const std::uint8_t> block, std::uint32_t pause_ms) {
    return append(writer, new_block(LIBSPECTRUM_TAPE_BLOCK_ROM, block, pause_ms));
}

int tzx_add_turbo(TzxWriter& writer, std::span<const std::uint8_t> block, const TurboTiming& timing,
                  std::uint32_t pause_ms) {
    BlockPtr b = new_block(LIBSPECTRUM_TAPE_BLOCK_TURBO, block, pause_ms);
    if (!b || !ok(libspectrum_tape_block_set_pilot_length(b.get(), timing.pilot_pulse)) ||
        !ok(libspectrum_tape_block_set_pilot_pulses(b.get(), timing.pilot_pulses)) ||
        !ok(libspectrum_tape_block_set_sync1_length(b.get(), timing.sync1)) ||
        !ok(libspectrum_tape_block_set_sync2_length(b.get(), timing.sync2)) || !set_bits(b.get(), timing))
        return -1;
    return append(writer, std::move(b));
}

int tzx_add_pure_data(TzxWriter& writer, std::span<const std::uint8_t> block, const TurboTiming& timing,
                      std::uint32_t pause_ms) {
    BlockPtr b = new_block(LIBSPECTRUM_TAPE_BLOCK_PURE_DATA, block, pause_ms);
    if (!b || !set_bits(b.get(), timing)) return -1;
    return append(writer, std::move(b));
}

int tzx_add_direct(TzxWriter& writer, std::span<const std::uint8_t> levels, std::uint32_t tstates_per_sample,
                   std::uint32_t pause_ms) {
    // A sample per bit, the first sample in the top bit of the first byte; a high level is a 1.
    std::vector<std::uint8_t> packed;
    try {
        packed.assign((levels.size() + 7) / 8, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (levels[i] != 0) packed[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
    const std::size_t last_bits = levels.size() % 8 == 0 ? 8 : levels.size() % 8;
    BlockPtr b = new_block(LIBSPECTRUM_TAPE_BLOCK_RAW_DATA, packed, pause_ms);
    if (!b || !ok(libspectrum_tape_block_set_bit_length(b.get(), tstates_per_sample)) ||
        !ok(libspectrum_tape_block_set_bits_in_last_byte(b.get(), last_bits)))
        return -1;
    return append(writer, std::move(b));
}

int tzx_add_pause(TzxWriter& writer, std::uint32_t ms) {
    BlockPtr b = new_block(LIBSPECTRUM_TAPE_BLOCK_PAUSE, {}, ms);
    // Level 0 is "none specified": libspectrum writes any other level as other block kinds,
    // losing the pause.
    if (!b || !ok(libspectrum_tape_block_set_level(b.get(), 0))) return -1;
    return append(writer, std::move(b));
}

namespace {

// `path`'s directory, with its separator, or "" for a name in the current directory.
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int write_all(int fd, const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        if (written == 0) return ENOSPC;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace

int tzx_write(TzxWriter& writer, const std::string& path) {
    if (path.empty()) return ENOENT;
    if (path.find('\0') != std::string::npos) return EINVAL;
    libspectrum_byte* raw = nullptr;
    std::size_t length = 0;
    const libspectrum_error made = libspectrum_tape_write(&raw, &length, writer.tape.get(), LIBSPECTRUM_ID_TAPE_TZX);
    const BufferPtr buffer(raw);
    if (!ok(made)) return made == LIBSPECTRUM_ERROR_MEMORY ? ENOMEM : EINVAL;
    std::string temporary;
    // A new file beside `path` under a fresh hidden name.
    const int fd = console::create_temporary(AT_FDCWD, directory_of(path), ".tzx-", temporary);
    if (fd < 0) return errno;
    int error = write_all(fd, buffer.get(), length);
    if (close(fd) != 0 && error == 0) error = errno;
    // rename replaces a link at `path` itself, never what it points to.
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) unlink(temporary.c_str());
    return error;
}

TzxRead tzx_read_data_blocks(std::span<const std::uint8_t> file, std::vector<TzxDataBlock>& blocks) {
    blocks.clear();
    if (!libspectrum_ready()) return TzxRead::no_memory;
    const TapePtr tape(libspectrum_tape_alloc());
    if (!tape) return TzxRead::no_memory;
    const libspectrum_error read = libspectrum_tape_read(tape.get(), file.data(), file.size(), LIBSPECTRUM_ID_TAPE_TZX, nullptr);
    if (read == LIBSPECTRUM_ERROR_MEMORY) return TzxRead::no_memory;
    if (!ok(read)) return TzxRead::damaged;
    try {
        libspectrum_tape_iterator it = nullptr;
        for (libspectrum_tape_block* block = libspectrum_tape_iterator_init(&it, tape.get()); block != nullptr;
             block = libspectrum_tape_iterator_next(&it)) {
            const libspectrum_tape_type type = libspectrum_tape_block_type(block);
            if (type != LIBSPECTRUM_TAPE_BLOCK_ROM && type != LIBSPECTRUM_TAPE_BLOCK_TURBO &&
                type != LIBSPECTRUM_TAPE_BLOCK_PURE_DATA)
                continue;
            const libspectrum_byte* data = libspectrum_tape_block_data(block);
            const std::size_t length = data == nullptr ? 0 : libspectrum_tape_block_data_length(block);
            blocks.push_back({static_cast<std::uint8_t>(type), std::vector<std::uint8_t>(data, data + length)});
        }
    } catch (const std::bad_alloc&) {
        blocks.clear();
        return TzxRead::no_memory;
    }
    return TzxRead::read;
}

}  // namespace tape
