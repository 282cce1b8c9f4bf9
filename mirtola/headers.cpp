// SP and Z80 snapshot headers, each field moved by one visible line.
#include "headers.h"

#include <span>

namespace mirtola {
namespace {

// SP header offsets.
constexpr std::size_t sp_signature = 0;
// Each word field takes two bytes, low byte first, so a field at offset n also covers n + 1 and
// the next field starts at n + 2.
constexpr std::size_t sp_length = 2;
constexpr std::size_t sp_start = 4;
constexpr std::size_t sp_bc = 6;
constexpr std::size_t sp_de = 8;
constexpr std::size_t sp_hl = 10;
constexpr std::size_t sp_f = 12;
constexpr std::size_t sp_a = 13;
constexpr std::size_t sp_ix = 14;
constexpr std::size_t sp_iy = 16;
constexpr std::size_t sp_bc_alt = 18;
constexpr std::size_t sp_de_alt = 20;
constexpr std::size_t sp_hl_alt = 22;
constexpr std::size_t sp_f_alt = 24;
constexpr std::size_t sp_a_alt = 25;
constexpr std::size_t sp_r = 26;
constexpr std::size_t sp_i = 27;
constexpr std::size_t sp_sp = 28;
constexpr std::size_t sp_pc_offset = 30;
constexpr std::size_t sp_border = 34;
constexpr std::size_t sp_status = 36;
// The three status bits are the only state that translation reads from or writes to the byte at
// sp_status.
constexpr std::uint8_t sp_status_iff1 = 0x01;
constexpr std::uint8_t sp_status_im2 = 0x02;
constexpr std::uint8_t sp_status_iff2 = 0x04;
// 0xC000 bytes from 0x4000 is the 49152-byte RAM of a 48K machine, ending at 0xFFFF.
constexpr std::uint16_t sp_image_length = 0xC000;
constexpr std::uint16_t sp_image_start = 0x4000;

// Z80 header offsets.
constexpr std::size_t z80_a = 0;
constexpr std::size_t z80_f = 1;
constexpr std::size_t z80_bc = 2;
constexpr std::size_t z80_hl = 4;
constexpr std::size_t z80_pc_offset = 6;
constexpr std::size_t z80_sp = 8;
constexpr std::size_t z80_i = 10;
constexpr std::size_t z80_r = 11;
constexpr std::size_t z80_flags = 12;
constexpr std::size_t z80_de = 13;
constexpr std::size_t z80_bc_alt = 15;
constexpr std::size_t z80_de_alt = 17;
constexpr std::size_t z80_hl_alt = 19;
constexpr std::size_t z80_a_alt = 21;
constexpr std::size_t z80_f_alt = 22;
constexpr std::size_t z80_iy = 23;
constexpr std::size_t z80_ix = 25;
constexpr std::size_t z80_iff1 = 27;
constexpr std::size_t z80_iff2 = 28;
constexpr std::size_t z80_im = 29;
// The flags byte carries bit 7 of R in bit 0, the border colour in bits 1 to 3, and the
// compression mark in bit 5.
constexpr std::uint8_t z80_flags_r7 = 0x01;
constexpr std::uint8_t z80_flags_compressed = 0x20;

// Extended header, as offsets into z80_extension (file offset minus 30).
constexpr std::size_t ext_length = 0;
// File offset 32 becomes index 2, the first byte after the length word; the hardware byte at file
// offset 34 becomes index 4.
constexpr std::size_t ext_pc = 32 - z80_extension_offset;
constexpr std::size_t ext_hardware = 34 - z80_extension_offset;
// 0xFF in both marks ROM at 0x0000 and 0x2000, as on a 48K Spectrum.
constexpr std::size_t ext_rom_low = 61 - z80_extension_offset;
constexpr std::size_t ext_rom_high = 62 - z80_extension_offset;

// Little-endian: the bytes 0x34, 0x12 at offset and offset + 1 give 0x1234.
std::uint16_t get_word(std::span<const std::uint8_t> image, std::size_t offset) {
    return static_cast<std::uint16_t>(image[offset] | image[offset + 1] << 8);
}

void put_word(std::span<std::uint8_t> image, std::size_t offset, std::uint16_t value) {
    image[offset] = static_cast<std::uint8_t>(value & 0xFF);
    image[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void copy_word(std::span<std::uint8_t> to, std::size_t to_offset, std::span<const std::uint8_t> from,
               std::size_t from_offset) {
    put_word(to, to_offset, get_word(from, from_offset));
}

}  // namespace

std::uint16_t z80_pc(const SnapshotHeaders& headers) { return get_word(headers.z80_header, z80_pc_offset); }

std::uint16_t z80_extension_length(const SnapshotHeaders& headers) {
    return get_word(headers.z80_extension, ext_length);
}

// This is meaningful only after read_z80_header has filled the extended header, that is for
// versions 2 and 3.
std::uint8_t z80_hardware_mode(const SnapshotHeaders& headers) { return headers.z80_extension[ext_hardware]; }

bool z80_image_compressed(const SnapshotHeaders& headers) {
    return (headers.z80_header[z80_flags] & z80_flags_compressed) != 0;
}

std::uint16_t sp_pc(const SnapshotHeaders& headers) { return get_word(headers.sp_header, sp_pc_offset); }

// Reads from the stream are not checked here: a failed read leaves bytes that the caller must test
// through the channel before trusting the version.
int read_z80_header(ChannelTable& table, std::FILE* stream, SnapshotHeaders& headers) {
    channel_read_block(table, headers.z80_header, stream);
    // A nonzero PC makes this a version-1 file, and nothing past the 30 bytes is read.
    if (z80_pc(headers) != 0) return 1;
    std::span<std::uint8_t> extension(headers.z80_extension);
    channel_read_block(table, extension.first(2), stream);
    const std::uint16_t length = z80_extension_length(headers);
    if (length != z80_extension_v2_length && length != z80_extension_v3_length &&
        length != z80_extension_v3_long_length) {
        // Only the length word has been read at this point; the caller prints it in its refusal
        // message.
        return -1;
    }
    // The length is one of 23, 54 or 55, so index 2 onwards holds at most 55 bytes and fits the
    // 57-byte capacity.
    channel_read_block(table, extension.subspan(2, length), stream);
    return length == z80_extension_v2_length ? 2 : 3;
}

void read_sp_header(ChannelTable& table, std::FILE* stream, SnapshotHeaders& headers) {
    channel_read_block(table, headers.sp_header, stream);
}

void translate_z80_to_sp(SnapshotHeaders& headers) {
    std::span<std::uint8_t> sp(headers.sp_header);
    std::span<const std::uint8_t> z80(headers.z80_header);
    const std::uint8_t flags = z80[z80_flags];
    sp[sp_signature] = 'S';
    sp[sp_signature + 1] = 'P';
    put_word(sp, sp_length, sp_image_length);
    put_word(sp, sp_start, sp_image_start);
    copy_word(sp, sp_bc, z80, z80_bc);
    copy_word(sp, sp_de, z80, z80_de);
    copy_word(sp, sp_hl, z80, z80_hl);
    sp[sp_f] = z80[z80_f];
    sp[sp_a] = z80[z80_a];
    copy_word(sp, sp_ix, z80, z80_ix);
    copy_word(sp, sp_iy, z80, z80_iy);
    copy_word(sp, sp_bc_alt, z80, z80_bc_alt);
    copy_word(sp, sp_de_alt, z80, z80_de_alt);
    copy_word(sp, sp_hl_alt, z80, z80_hl_alt);
    sp[sp_f_alt] = z80[z80_f_alt];
    sp[sp_a_alt] = z80[z80_a_alt];
    // The Z80 keeps the top bit of R apart from the rest: r 0x12 with flags bit 0 set gives 0x12 |
    // 0x80 = 0x92.
    sp[sp_r] = static_cast<std::uint8_t>((z80[z80_r] & 0x7F) | ((flags & z80_flags_r7) << 7));
    sp[sp_i] = z80[z80_i];
    copy_word(sp, sp_sp, z80, z80_sp);
    const std::uint16_t pc = z80_pc(headers);
    // A PC of 0 means version 2 or 3, whose real PC sits in the extended header.
    put_word(sp, sp_pc_offset, pc != 0 ? pc : get_word(headers.z80_extension, ext_pc));
    // Flags 0x0A gives border (0x0A >> 1) & 7 = 5.
    sp[sp_border] = static_cast<std::uint8_t>((flags >> 1) & 0x07);
    std::uint8_t status = 0;
    if (z80[z80_iff1] != 0) status |= sp_status_iff1;
    // Only mode 2 sets a bit; modes 0 and 1 both leave it clear.
    if ((z80[z80_im] & 0x03) == 2) status |= sp_status_im2;
    if (z80[z80_iff2] != 0) status |= sp_status_iff2;
    sp[sp_status] = status;
}

void translate_sp_to_z80(SnapshotHeaders& headers) {
    std::span<std::uint8_t> z80(headers.z80_header);
    std::span<const std::uint8_t> sp(headers.sp_header);
    const std::uint8_t status = sp[sp_status];
    z80[z80_a] = sp[sp_a];
    z80[z80_f] = sp[sp_f];
    copy_word(z80, z80_bc, sp, sp_bc);
    copy_word(z80, z80_hl, sp, sp_hl);
    copy_word(z80, z80_pc_offset, sp, sp_pc_offset);
    copy_word(z80, z80_sp, sp, sp_sp);
    z80[z80_i] = sp[sp_i];
    // The whole R byte is copied; its bit 7 also goes into bit 0 of the flags below.
    z80[z80_r] = sp[sp_r];
    // Bits 4 to 7 stay 0: the memory image is written uncompressed.
    z80[z80_flags] = static_cast<std::uint8_t>((sp[sp_r] >> 7) | (sp[sp_border] & 0x07) << 1);
    copy_word(z80, z80_de, sp, sp_de);
    copy_word(z80, z80_bc_alt, sp, sp_bc_alt);
    copy_word(z80, z80_de_alt, sp, sp_de_alt);
    copy_word(z80, z80_hl_alt, sp, sp_hl_alt);
    z80[z80_a_alt] = sp[sp_a_alt];
    z80[z80_f_alt] = sp[sp_f_alt];
    copy_word(z80, z80_iy, sp, sp_iy);
    copy_word(z80, z80_ix, sp, sp_ix);
    z80[z80_iff1] = (status & sp_status_iff1) != 0 ? 1 : 0;
    z80[z80_iff2] = (status & sp_status_iff2) != 0 ? 1 : 0;
    // With one status bit to go on, the mode can only come out as 2 or 1.
    z80[z80_im] = (status & sp_status_im2) != 0 ? 2 : 1;
    // The SP PC was 0, so the extended header's PC is written as 0 too, and the length word marks
    // version 3.
    if (z80_pc(headers) == 0) {
        std::span<std::uint8_t> extension(headers.z80_extension);
        put_word(extension, ext_length, z80_extension_v3_length);
        put_word(extension, ext_pc, 0);
        extension[ext_hardware] = 0;  // 48K Spectrum
        // 0xFF in both ROM bytes marks ROM at 0x0000 and 0x2000.
        extension[ext_rom_low] = 0xFF;
        extension[ext_rom_high] = 0xFF;
    }
}

void write_sp_header(ChannelTable& table, std::FILE* stream, const SnapshotHeaders& headers) {
    channel_write_block(table, headers.sp_header, stream);
}

void write_z80_header(ChannelTable& table, std::FILE* stream, const SnapshotHeaders& headers) {
    channel_write_block(table, headers.z80_header, stream);
    if (z80_pc(headers) == 0) {
        std::span<const std::uint8_t> extension(headers.z80_extension);
        // The length word counts only what follows it, so 2 + 54 = 56 bytes go out for the
        // version-3 header made above.
        channel_write_block(table, extension.first(2 + z80_extension_length(headers)), stream);
    }
}

}  // namespace mirtola
