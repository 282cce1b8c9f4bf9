// The tape signal decoder: cycles, pilot tone, sync and bytes, fed samples by whoever has them.
#include "cycle_decoder.h"

#include <cstdlib>

namespace decoder {
namespace {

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

// One measured cycle in the phase at hand.
Event take_cycle(TapeDecoder& d, std::uint8_t length, std::uint8_t amplitude, std::uint64_t start) {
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
                d.sync_reference = sample_polarity(d.meter.previous);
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

// measure_cycle itself, inlined into the decoder's loop over every sample.
inline int meter_sample(CycleMeter& meter, std::int8_t sample, std::uint8_t& length, std::uint8_t& amplitude) {
    const auto size = static_cast<std::uint8_t>(std::abs(static_cast<int>(sample)));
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

}  // namespace

int measure_cycle(CycleMeter& meter, std::int8_t sample, std::uint8_t& length, std::uint8_t& amplitude) {
    return meter_sample(meter, sample, length, amplitude);
}

int classify_cycle(std::uint8_t length) {
    const int signed_length = static_cast<std::int8_t>(length);
    if (signed_length >= bit0_reference - reference_tolerance && signed_length <= bit0_reference + reference_tolerance)
        return 0;
    if (signed_length >= bit1_reference - reference_tolerance && signed_length <= bit1_reference + reference_tolerance)
        return 1;
    return -1;
}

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
    std::size_t taken = 0;
    while (taken < samples.size()) {
        if (d.block_done) next_block(d);
        const std::int8_t sample = samples[taken++];
        ++d.position;
        if (d.phase == Phase::sync_skip) {
            if (sample_polarity(sample) != d.sync_reference) {
                d.phase = Phase::data;
                d.data_start = d.position;
                event = Event::data_started;
                return taken;
            }
            continue;
        }
        if (!d.meter.started) d.cycle_start = d.position - 1;
        const std::uint64_t start = d.cycle_start;
        std::uint8_t length = 0, amplitude = 0;
        if (meter_sample(d.meter, sample, length, amplitude) != 0) continue;
        d.cycle_start = d.position - 1;  // the closing sample
        event = take_cycle(d, length, amplitude, start);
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
