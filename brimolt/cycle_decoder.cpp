// Cycle measurement and bit decoding over an SMP sample stream.
#include "cycle_decoder.h"

#include <cerrno>
#include <cstdlib>

namespace brimolt {

// Reads up to a full buffer and puts position back to 0. Only a zero-byte read with the error flag
// set marks the stream failed, keeping errno; later calls then return false without reading.
bool refill(SampleStream& stream) {
    if (stream.file == nullptr || stream.read_failed) return false;
    stream.filled = std::fread(stream.buffer.data(), 1, stream.buffer.size(), stream.file.get());
    stream.position = 0;
    if (stream.filled == 0 && std::ferror(stream.file.get())) {
        stream.read_failed = true;
        stream.read_errno = errno;
    }
    return stream.filled > 0;
}

int measure_cycle(CycleDecoder& d, std::uint8_t& length, std::uint8_t& amplitude) {
    length = 1;
    int changes = 0;
    // Worked case: samples +5, +3, -2, -4, +1 count 1, 2, then 3 at the first change, then 4, and
    // return at +1 with length 4, holding +1 to start the next cycle.
    std::int16_t previous = read_sample(d);
    if (d.input_ended) return -1;
    amplitude = static_cast<std::uint8_t>(std::abs(previous));
    for (;;) {
        std::int16_t current = read_sample(d);
        if (d.input_ended) return -1;
        const auto size = static_cast<std::uint8_t>(std::abs(current));
        if (size > amplitude) amplitude = size;
        if (sample_polarity(current) != sample_polarity(previous)) {
            if (changes == 1) {
                d.sample_held = true;  // the closing sample begins the next cycle
                return 0;
            }
            changes = 1;
        }
        // A long cycle stays at 255 rather than wrapping into a bit window.
        if (length < 255) ++length;
        previous = current;
    }
}

int classify_cycle(std::uint8_t length) {
    // Read as signed, lengths 128 to 255 turn negative and fit no window. With tolerance 2,
    // lengths 4 to 8 give 0, 10 to 14 give 1, and 9 gives neither.
    const int signed_length = static_cast<std::int8_t>(length);
    if (signed_length >= bit0_reference - reference_tolerance && signed_length <= bit0_reference + reference_tolerance)
        return 0;
    if (signed_length >= bit1_reference - reference_tolerance && signed_length <= bit1_reference + reference_tolerance)
        return 1;
    return -1;
}

int read_tape_byte(CycleDecoder& d) {
    int value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        std::uint8_t length = 0, amplitude = 0;
        if (measure_cycle(d, length, amplitude) < 0) return input_end;
        // Amplitude is checked before length, so a weak cycle yields weak_cycle even when its
        // length fits a bit window.
        if (amplitude < minimum_amplitude) return weak_cycle;
        const int bit_value = classify_cycle(length);
        if (bit_value < 0) return no_bit;
        value = value * 2 + bit_value;
    }
    return value;
}

}  // namespace brimolt
