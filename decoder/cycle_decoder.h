// The tape signal decoder: cycles, pilot tone, sync and bytes, fed samples by whoever has them.
#pragma once

#include <cstdint>
#include <span>

namespace decoder {

// Reference cycle lengths in samples at 11111 samples per second, each with a tolerance of 2.
inline constexpr std::int8_t pilot_reference = 14;
inline constexpr std::int8_t bit0_reference = 6;
inline constexpr std::int8_t bit1_reference = 12;
inline constexpr int reference_tolerance = 2;
// Cycles weaker than this are no signal.
inline constexpr std::uint8_t minimum_amplitude = 2;
// Consecutive pilot cycles that make a pilot tone.
inline constexpr std::uint16_t pilot_run_needed = 10;
// The TAP length field holds 16 bits, so no block can carry more bytes than this.
inline constexpr std::uint32_t longest_block = 65535;

// Results of read_tape_byte besides a byte value.
inline constexpr int input_end = -1;
inline constexpr int weak_cycle = -2;
inline constexpr int no_bit = -3;
inline constexpr int byte_pending = -4;  // the byte needs more cycles

// +1 for 0 and above, -1 below.
inline int sample_polarity(std::int8_t sample) { return sample >= 0 ? 1 : -1; }

// One cycle is two changes of polarity; the sample that closes a cycle begins the next one.
struct CycleMeter {
    bool started = false;
    std::int8_t previous = 0;
    std::uint8_t length = 0;
    std::uint8_t amplitude = 0;
    bool changed = false;  // the first change of the cycle has been seen
};

// Takes one sample; 0 when it closed a cycle (its length and amplitude given out), -1 otherwise.
int measure_cycle(CycleMeter& meter, std::int8_t sample, std::uint8_t& length, std::uint8_t& amplitude);

// 0 or 1 for a cycle length in a bit window, -1 for none.
int classify_cycle(std::uint8_t length);

// Bits of the byte being assembled, most significant first.
struct ByteAssembler {
    int value = 0;
    int bits = 0;
};

// Takes one cycle; a byte value once eight bit cycles are in, byte_pending before that, or
// weak_cycle / no_bit for a cycle that ends the block (the partial byte is dropped).
int read_tape_byte(ByteAssembler& assembler, std::uint8_t length, std::uint8_t amplitude);

// Where the decoder is in a block.
enum class Phase : std::uint8_t { pilot_search, sync_search, sync_skip, data };

// What a sample (or the end of the input) completed.
enum class Event : std::uint8_t { none, pilot_found, data_started, block_ended };

// Why a block ended.
enum class BlockEnd : std::uint8_t { no_bit, weak_cycle, length_limit, input_end };

// The decoder's state over one input. Samples are counted from 0 in the order fed.
struct TapeDecoder {
    std::span<std::uint8_t> block_buffer;  // the caller's buffer, at least longest_block bytes
    CycleMeter meter;                      // its amplitude kept only as far as minimum_amplitude
    ByteAssembler assembler;
    Phase phase = Phase::pilot_search;
    std::uint16_t pilot_run = 0;
    bool block_done = false;           // a block has ended: the next sample starts the next one
    int sync_reference = 0;            // polarity that the sync skip waits to leave
    std::uint64_t position = 0;        // samples taken so far
    std::uint64_t cycle_start = 0;     // sample where the cycle being measured began

    // The current block, valid once its event has been given out.
    std::uint32_t tape_block_length = 0;
    std::uint8_t block_xor = 0;
    std::uint64_t pilot_start = 0;     // first sample of the pilot run that was found
    std::uint64_t pilot_cycles = 0;    // cycles of that run and the rest of the pilot
    std::uint64_t pilot_samples = 0;   // their total length
    std::uint64_t data_start = 0;      // first sample after the sync
    std::uint64_t block_end = 0;       // sample after the cycle that ended the block
    BlockEnd end = BlockEnd::input_end;
    std::uint8_t end_cycle_length = 0; // the cycle that ended the block (no_bit, weak_cycle)
    // First sample of the cycle that ended the block (no_bit, weak_cycle) or that the input cut
    // off (input_end); for length_limit the sample that closed the last byte.
    std::uint64_t end_cycle_start = 0;
};

// Starts a decoder over the caller's block buffer.
void decoder_reset(TapeDecoder& d, std::span<std::uint8_t> block_buffer);

// Takes samples until one completes an event or all are taken; returns how many were taken. A
// block_ended event is given only for a block of at least one byte; the decoder then searches the
// next pilot with the following sample.
std::size_t decoder_feed(TapeDecoder& d, std::span<const std::int8_t> samples, Event& event);

// The input has ended: a block being read ends there (block_ended, BlockEnd::input_end) when it
// holds at least one byte, since a recording may stop right after its last block.
Event decoder_finish(TapeDecoder& d);

// Mean pilot cycle length in samples of the current block (0 when none was measured).
double pilot_mean_length(const TapeDecoder& d);

}  // namespace decoder
