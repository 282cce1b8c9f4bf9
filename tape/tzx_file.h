// The TZX tape file through libspectrum: a writer that builds a tape block by block and writes it
// whole, and a reader that gives the data blocks of a TZX held in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tape {

// Timings in T-states of the 3.5 MHz clock.
struct TurboTiming {
    std::uint32_t pilot_pulse = 2168, pilot_pulses = 8063, sync1 = 667, sync2 = 735, bit0 = 855, bit1 = 1710;
    std::uint8_t bits_in_last_byte = 8;
};

struct TzxWriter;  // opaque: the tape being built
struct TzxWriterDeleter {
    void operator()(TzxWriter*) const;
};
using TzxWriterPtr = std::unique_ptr<TzxWriter, TzxWriterDeleter>;

TzxWriterPtr tzx_new();  // null when no memory

// Each returns 0, or -1 when libspectrum refused (no memory). pause_ms: the silence after it.
int tzx_add_standard(TzxWriter&, std::span<const std::uint8_t> block, std::uint32_t pause_ms);  // ID 0x10
int tzx_add_turbo(TzxWriter&, std::span<const std::uint8_t> block, const TurboTiming&,
                  std::uint32_t pause_ms);  // ID 0x11
int tzx_add_pure_data(TzxWriter&, std::span<const std::uint8_t> block, const TurboTiming&,
                      std::uint32_t pause_ms);  // ID 0x14
// A stretch kept as it is: one level (0 or 1) per sample, each sample lasting tstates_per_sample.
int tzx_add_direct(TzxWriter&, std::span<const std::uint8_t> levels, std::uint32_t tstates_per_sample,
                   std::uint32_t pause_ms);  // ID 0x15
// A pause of 0 ms is, in a TZX, "stop the tape".
int tzx_add_pause(TzxWriter&, std::uint32_t ms);  // ID 0x20

// Writes the whole TZX to `path`, made exclusively under a temporary name in the same directory and
// renamed into place (never through a link); 0 or an errno.
int tzx_write(TzxWriter&, const std::string& path);

// The first bytes of every TZX file.
inline constexpr char tzx_signature[] = "ZXTape!\x1A";

// A block of a TZX that carries a tape block's bytes (flag, data, checksum): standard (0x10),
// turbo (0x11) or pure data (0x14).
struct TzxDataBlock {
    std::uint8_t id = 0;
    std::vector<std::uint8_t> bytes;
};

enum class TzxRead { read, damaged, no_memory };

// Reads the TZX held in `file` whole and gives its data blocks in tape order, every other kind of
// block passed over. A file cut short or damaged anywhere gives no blocks at all.
TzxRead tzx_read_data_blocks(std::span<const std::uint8_t> file, std::vector<TzxDataBlock>& blocks);

}  // namespace tape
