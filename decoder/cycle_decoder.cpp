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

// A word of up to 64 samples as bits: bit j of negative is set when sample j is below 0, of strong
// when its size reaches minimum_amplitude. The decoder finds cycles from these words rather than
// sample by sample, so that its per-sample cost is a few vector instructions.
struct SampleBits {
    std::uint64_t negative = 0;
    std::uint64_t strong = 0;
};

SampleBits bits_of_some(const std::int8_t* s, std::size_t count) {
    SampleBits bits;
    for (std::size_t j = 0; j < count; ++j) {
        bits.negative |= std::uint64_t{s[j] < 0} << j;
        bits.strong |= std::uint64_t{size_of(s[j]) >= minimum_amplitude} << j;
    }
    return bits;
}

#if defined(__SSE2__)
// Bits 16 * q.. of a word: the sign bits, and a size of at least minimum_amplitude as a signed
// compare: sample - 127 wraps -1, 0 and 1 to -128..-126 and every other sample above them.
inline void bits_of_16(const std::int8_t* s, int q, SampleBits& bits) {
    static_assert(minimum_amplitude == 2);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * q));
    const __m128i strong = _mm_cmpgt_epi8(_mm_add_epi8(v, _mm_set1_epi8(-127)), _mm_set1_epi8(-126));
    bits.negative |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))} << (16 * q);
    bits.strong |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(strong))} << (16 * q);
}
#endif

SampleBits bits_of_64(const std::int8_t* s) {
#if defined(__SSE2__)
    SampleBits bits;
    bits_of_16(s, 0, bits);
    bits_of_16(s, 1, bits);
    bits_of_16(s, 2, bits);
    bits_of_16(s, 3, bits);
    return bits;
#else
    return bits_of_some(s, 64);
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

// The cycle meter over a stretch of samples from `from` while the meter is running: each second
// change of polarity closes a cycle, which goes to take_cycle. The meter's state lives in locals
// and goes back into d only at the end, so that the loop keeps it in registers. Returns at an
// event, at a cycle that stops the meter (a long sync, a block's end) or at the end of the
// samples, with how many samples have been taken.
std::size_t run_cycles(TapeDecoder& d, const std::int8_t* s, std::size_t from, std::size_t count, Event& event) {
    const std::uint64_t first = d.position - from;  // position of s[0]
    std::uint64_t start = d.cycle_start;
    bool changed = d.meter.changed;
    // Whether the cycle has a strong sample before the word at hand; the cycle always began
    // before the word, since the meter is running when a word is taken.
    bool strong = d.meter.amplitude >= minimum_amplitude;
    std::uint64_t was_negative = d.meter.previous < 0 ? 1 : 0;
    ByteAssembler assembler = d.assembler;
    for (std::size_t word = from; word < count; word += 64) {
        const std::size_t in_word = std::min<std::size_t>(64, count - word);
        const SampleBits bits = in_word == 64 ? bits_of_64(s + word) : bits_of_some(s + word, in_word);
        std::uint64_t changes = bits.negative ^ ((bits.negative << 1) | was_negative);
        if (in_word < 64) changes &= ~(~std::uint64_t{0} << in_word);
        was_negative = (bits.negative >> (in_word - 1)) & 1;
        // Every second change closes a cycle: those where the count of changes so far, the one
        // the meter has already seen included, is even.
        const std::uint64_t odd = prefix_parity(changes);
        std::uint64_t closes = changes & (changed ? odd : ~odd);
        changed = changed != ((odd >> 63) != 0);
        const std::uint64_t word_position = first + word;
        while (closes != 0) {
            const auto j = static_cast<unsigned>(__builtin_ctzll(closes));  // closes is not 0
            closes &= closes - 1;
            // Sample j closes the cycle, its size counted in, and begins the next one. It is
            // nearly always strong itself; otherwise the cycle's earlier samples are looked at.
            const std::uint64_t close = word_position + j;
            bool cycle_strong = ((bits.strong >> j) & 1) != 0;
            if (!cycle_strong) {
                const std::uint64_t up_to_j = bits.strong << (63 - j) >> (63 - j);
                cycle_strong = start >= word_position ? (up_to_j >> (start - word_position)) != 0 : strong || up_to_j != 0;
            }
            const auto length = static_cast<std::uint8_t>(std::min<std::uint64_t>(close - start, 255));
            const std::uint64_t cycle_begin = start;
            start = close;
            // Most cycles are a bit within a byte: read_tape_byte's byte_pending, taken here.
            if (d.phase == Phase::data && cycle_strong && assembler.bits < 7) {
                const int bit = bit_of_length[length];
                if (bit >= 0) {
                    assembler.value = assembler.value * 2 + bit;
                    ++assembler.bits;
                    continue;
                }
            }
            d.position = close + 1;
            d.assembler = assembler;
            event = take_cycle(d, length, cycle_strong ? minimum_amplitude : 0, cycle_begin, s[word + j]);
            assembler = d.assembler;
            if (event != Event::none || d.phase == Phase::sync_skip || d.block_done) {
                d.cycle_start = close;
                d.meter = CycleMeter{d.phase != Phase::sync_skip, s[word + j], 1, size_of(s[word + j]), false};
                return word + j + 1;
            }
        }
        // The samples of the word that belong to the cycle still open.
        strong = start >= word_position ? (bits.strong >> (start - word_position)) != 0 : strong || bits.strong != 0;
    }
    // Only whether the cycle has reached minimum_amplitude matters to the decoder.
    d.position = first + count;
    d.cycle_start = start;
    d.assembler = assembler;
    d.meter = CycleMeter{true, s[count - 1], static_cast<std::uint8_t>(std::min<std::uint64_t>(d.position - start, 255)),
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
