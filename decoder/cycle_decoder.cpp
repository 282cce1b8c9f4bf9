// The tape signal decoder: cycles, pilot tone, sync and bytes, fed samples by whoever has them.
#include "cycle_decoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace decoder {
namespace {

std::uint8_t size_of(std::int8_t sample) { return static_cast<std::uint8_t>(std::abs(static_cast<int>(sample))); }

// classify_cycle for every length, looked up rather than tested: a 0 and a 1 are equally likely,
// so a branch between them would be mispredicted half the time.
constexpr std::array<std::int8_t, 256> bit_of_length = [] {
    std::array<std::int8_t, 256> bits{};
    for (int length = 0; length < 256; ++length) {
        const int signed_length = static_cast<std::int8_t>(length);
        bits[length] = -1;
        if (signed_length >= bit0_reference - reference_tolerance && signed_length <= bit0_reference + reference_tolerance)
            bits[length] = 0;
        if (signed_length >= bit1_reference - reference_tolerance && signed_length <= bit1_reference + reference_tolerance)
            bits[length] = 1;
    }
    return bits;
}();

bool is_pilot_cycle(std::uint8_t length, std::uint8_t amplitude) {
    return amplitude >= minimum_amplitude && length >= pilot_reference - reference_tolerance &&
           length <= pilot_reference + reference_tolerance;
}

// Ready for the next block's pilot. The sample that closed the last cycle is dropped: the next
// pilot search starts clean on the sample after it.
void next_block(TapeDecoder& d) {
    d.block_done = false;
    d.phase = Phase::pilot_search;
    d.pilot_run = 0;
    d.meter.started = false;
    d.assembler = ByteAssembler{};
    d.tape_block_length = 0;
    d.block_xor = 0;
}

Event end_block(TapeDecoder& d, BlockEnd why, std::uint8_t cycle_length, std::uint64_t cycle_start) {
    d.end = why;
    d.end_cycle_length = cycle_length;
    d.end_cycle_start = cycle_start;
    d.block_end = d.position;
    d.block_done = true;
    return d.tape_block_length != 0 ? Event::block_ended : Event::none;
}

// One measured cycle in the phase at hand; closing is the sample that closed it, d.position is
// the position after that sample.
Event take_cycle(TapeDecoder& d, std::uint8_t length, std::uint8_t amplitude, std::uint64_t start, std::int8_t closing) {
    switch (d.phase) {
        case Phase::pilot_search:
            if (!is_pilot_cycle(length, amplitude)) {
                d.pilot_run = 0;
                return Event::none;
            }
            if (d.pilot_run == 0) {
                d.pilot_start = start;
                d.pilot_cycles = 0;
                d.pilot_samples = 0;
            }
            ++d.pilot_run;
            ++d.pilot_cycles;
            d.pilot_samples += length;
            if (d.pilot_run < pilot_run_needed) return Event::none;
            d.phase = Phase::sync_search;
            return Event::pilot_found;
        case Phase::sync_search:
            if (is_pilot_cycle(length, amplitude)) {
                ++d.pilot_cycles;
                d.pilot_samples += length;
                return Event::none;
            }
            // A long first sync half leaves the meter mid-cycle: skip to the next change of
            // polarity and start the data there. A short one already closed on it.
            if (length > 6) {
                d.sync_reference = sample_polarity(closing);
                d.meter.started = false;
                d.phase = Phase::sync_skip;
                return Event::none;
            }
            d.phase = Phase::data;
            d.data_start = d.position - 1;
            return Event::data_started;
        case Phase::data: {
            const int value = read_tape_byte(d.assembler, length, amplitude);
            if (value == byte_pending) return Event::none;
            if (value < 0)
                return end_block(d, value == weak_cycle ? BlockEnd::weak_cycle : BlockEnd::no_bit, length, start);
            d.block_buffer[d.tape_block_length++] = static_cast<std::uint8_t>(value);
            d.block_xor ^= static_cast<std::uint8_t>(value);
            if (d.tape_block_length == longest_block) return end_block(d, BlockEnd::length_limit, 0, d.position - 1);
            return Event::none;
        }
        case Phase::sync_skip:
            break;
    }
    return Event::none;
}

// A word of up to 64 samples as bits, bit j set when sample j is below 0. The decoder finds the
// changes of polarity from these words, so that its work goes by cycle rather than by sample.
std::uint64_t negative_bits_of_some(const std::int8_t* s, std::size_t count) {
    std::uint64_t bits = 0;
    for (std::size_t j = 0; j < count; ++j) bits |= std::uint64_t{s[j] < 0} << j;
    return bits;
}

std::uint64_t negative_bits_of_64(const std::int8_t* s) {
#if defined(__SSE2__)
    std::uint64_t bits = 0;
    for (int q = 0; q < 4; ++q) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * q));
        bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))} << (16 * q);
    }
    return bits;
#else
    return negative_bits_of_some(s, 64);
#endif
}

// Bit j is the parity of bits 0..j.
std::uint64_t prefix_parity(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// size_of(sample) >= minimum_amplitude without the absolute value: adding minimum_amplitude - 1
// takes the weak samples to 0..2 * minimum_amplitude - 2 and every other one above them.
bool is_strong(std::int8_t sample) {
    return static_cast<std::uint8_t>(sample + minimum_amplitude - 1) >= 2 * minimum_amplitude - 1;
}

// Whether samples from..to of s, both included, hold a strong one.
bool any_strong(const std::int8_t* s, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k <= to; ++k)
        if (is_strong(s[k])) return true;
    return false;
}

// The cycle meter over a stretch of samples from `from` while the meter is running: each second
// change of polarity closes a cycle, which goes to take_cycle. The meter's state, the byte being
// assembled and the block's length and check live in locals, so that the loop keeps them in
// registers and the store of a byte into the block buffer cannot be taken to change them; they go
// back into d around take_cycle and at the end. Returns at an event, at a cycle that stops the
// meter (a long sync, a block's end) or at the end of the samples, with how many samples have
// been taken.
std::size_t run_cycles(TapeDecoder& d, const std::int8_t* s, std::size_t from, std::size_t count, Event& event) {
    const std::uint64_t first = d.position - from;  // position of s[0]
    // Where the cycle began, as an index into s: below 0 for a cycle begun before these samples.
    auto start = static_cast<std::int64_t>(d.cycle_start - first);
    bool changed = d.meter.changed;
    // Whether the cycle has a strong sample before s[from]; it began before s[from], since the
    // meter is running.
    const bool strong_before = d.meter.amplitude >= minimum_amplitude;
    std::uint64_t was_negative = d.meter.previous < 0 ? 1 : 0;
    Phase phase = d.phase;
    ByteAssembler assembler = d.assembler;
    std::uint8_t* const buffer = d.block_buffer.data();
    std::uint32_t block_length = d.tape_block_length;
    std::uint8_t block_xor = d.block_xor;
    // Whether the cycle ending at sample j is strong. The closing sample nearly always is;
    // otherwise the cycle's earlier samples are looked at.
    auto cycle_is_strong = [&](std::size_t j) {
        if (is_strong(s[j])) [[likely]]
            return true;
        if (start >= static_cast<std::int64_t>(from)) return any_strong(s, static_cast<std::size_t>(start), j);
        return strong_before || any_strong(s, from, j);
    };
    for (std::size_t word = from; word < count; word += 64) {
        const std::size_t in_word = std::min<std::size_t>(64, count - word);
        const std::uint64_t negative = in_word == 64 ? negative_bits_of_64(s + word) : negative_bits_of_some(s + word, in_word);
        std::uint64_t changes = negative ^ ((negative << 1) | was_negative);
        if (in_word < 64) changes &= ~(~std::uint64_t{0} << in_word);
        was_negative = (negative >> (in_word - 1)) & 1;
        // Every second change closes a cycle: those where the count of changes so far, the one
        // the meter has already seen included, is even.
        const std::uint64_t odd = prefix_parity(changes);
        std::uint64_t closes = changes & (changed ? odd : ~odd);
        changed = changed != ((odd >> 63) != 0);
        while (closes != 0) {
            const std::size_t j = word + static_cast<unsigned>(__builtin_ctzll(closes));  // closes is not 0
            closes &= closes - 1;
            // Sample j closes the cycle, its size counted in, and begins the next one.
            const bool cycle_strong = cycle_is_strong(j);
            const auto length = static_cast<std::uint8_t>(std::min<std::int64_t>(static_cast<std::int64_t>(j) - start, 255));
            const std::int64_t begun = start;
            start = static_cast<std::int64_t>(j);
            // Most cycles are a bit of a byte: read_tape_byte and the byte's store, taken here,
            // and the length limit; a cycle that ends the block otherwise goes through take_cycle.
            if (phase == Phase::data && cycle_strong) [[likely]] {
                const int bit = bit_of_length[length];
                if (bit >= 0) {
                    assembler.value = assembler.value * 2 + bit;
                    if (++assembler.bits < 8) continue;
                    buffer[block_length++] = static_cast<std::uint8_t>(assembler.value);
                    block_xor ^= static_cast<std::uint8_t>(assembler.value);
                    assembler = ByteAssembler{};
                    if (block_length < longest_block) continue;
                }
            }
            const std::uint64_t close = first + j;
            d.position = close + 1;
            d.assembler = assembler;
            d.tape_block_length = block_length;
            d.block_xor = block_xor;
            if (block_length == longest_block)
                event = end_block(d, BlockEnd::length_limit, 0, close);
            else
                event = take_cycle(d, length, cycle_strong ? minimum_amplitude : 0, first + begun, s[j]);
            phase = d.phase;
            assembler = d.assembler;
            block_length = d.tape_block_length;
            block_xor = d.block_xor;
            if (event != Event::none || phase == Phase::sync_skip || d.block_done) {
                d.cycle_start = close;
                d.meter = CycleMeter{phase != Phase::sync_skip, s[j], 1, size_of(s[j]), false};
                return j + 1;
            }
        }
    }
    // Only whether the cycle has reached minimum_amplitude matters to the decoder.
    d.position = first + count;
    const bool strong = cycle_is_strong(count - 1);
    d.cycle_start = first + start;
    d.assembler = assembler;
    d.tape_block_length = block_length;
    d.block_xor = block_xor;
    d.meter = CycleMeter{true, s[count - 1], static_cast<std::uint8_t>(std::min<std::uint64_t>(d.position - d.cycle_start, 255)),
                         strong ? minimum_amplitude : std::uint8_t{0}, changed};
    return count;
}

}  // namespace

int measure_cycle(CycleMeter& meter, std::int8_t sample, std::uint8_t& length, std::uint8_t& amplitude) {
    const std::uint8_t size = size_of(sample);
    if (!meter.started) {
        meter = CycleMeter{true, sample, 1, size, false};
        return -1;
    }
    if (size > meter.amplitude) meter.amplitude = size;
    if (sample_polarity(sample) != sample_polarity(meter.previous)) {
        if (meter.changed) {
            length = meter.length;
            amplitude = meter.amplitude;
            meter = CycleMeter{true, sample, 1, size, false};  // the closing sample begins the next cycle
            return 0;
        }
        meter.changed = true;
    }
    // A long cycle stays at 255 rather than wrapping into a bit window.
    if (meter.length < 255) ++meter.length;
    meter.previous = sample;
    return -1;
}

int classify_cycle(std::uint8_t length) { return bit_of_length[length]; }

int read_tape_byte(ByteAssembler& assembler, std::uint8_t length, std::uint8_t amplitude) {
    if (amplitude < minimum_amplitude) {
        assembler = ByteAssembler{};
        return weak_cycle;
    }
    const int bit = classify_cycle(length);
    if (bit < 0) {
        assembler = ByteAssembler{};
        return no_bit;
    }
    assembler.value = assembler.value * 2 + bit;
    if (++assembler.bits < 8) return byte_pending;
    const int value = assembler.value;
    assembler = ByteAssembler{};
    return value;
}

void decoder_reset(TapeDecoder& d, std::span<std::uint8_t> block_buffer) {
    d = TapeDecoder{};
    d.block_buffer = block_buffer;
}

std::size_t decoder_feed(TapeDecoder& d, std::span<const std::int8_t> samples, Event& event) {
    event = Event::none;
    const std::int8_t* const s = samples.data();
    const std::size_t count = samples.size();
    std::size_t taken = 0;
    while (taken < count) {
        if (d.block_done) next_block(d);
        if (d.phase == Phase::sync_skip) {
            const std::int8_t sample = s[taken++];
            ++d.position;
            if (sample_polarity(sample) != d.sync_reference) {
                d.phase = Phase::data;
                d.data_start = d.position;
                event = Event::data_started;
                return taken;
            }
            continue;
        }
        if (!d.meter.started) {
            const std::int8_t sample = s[taken++];
            d.meter = CycleMeter{true, sample, 1, size_of(sample), false};
            d.cycle_start = d.position++;
            continue;
        }
        taken = run_cycles(d, s, taken, count, event);
        if (event != Event::none) return taken;
    }
    return taken;
}

Event decoder_finish(TapeDecoder& d) {
    if (d.block_done || d.phase != Phase::data) return Event::none;
    return end_block(d, BlockEnd::input_end, 0, d.cycle_start);
}

double pilot_mean_length(const TapeDecoder& d) {
    return d.pilot_cycles == 0 ? 0.0 : static_cast<double>(d.pilot_samples) / static_cast<double>(d.pilot_cycles);
}

}  // namespace decoder
