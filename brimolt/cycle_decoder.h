// Cycle measurement and bit decoding over an SMP sample stream.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace brimolt {

// Reference cycle lengths in samples at 11111 samples per second, each with a tolerance of 2.
inline constexpr std::int8_t pilot_reference = 14;
inline constexpr std::int8_t bit0_reference = 6;
inline constexpr std::int8_t bit1_reference = 12;
inline constexpr int reference_tolerance = 2;
// Cycles weaker than this are no signal.
inline constexpr std::uint8_t minimum_amplitude = 2;

// Results of read_tape_byte besides a byte value.
inline constexpr int input_end = -1;
inline constexpr int weak_cycle = -2;
inline constexpr int no_bit = -3;

// The SMP file read through a buffer of our own, so that one sample costs no library call.
struct SampleStream {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, std::fclose};
    std::array<std::int8_t, 1 << 16> buffer{};
    std::size_t filled = 0;
    std::size_t position = 0;
    bool read_failed = false;  // the stream reported an error, not just its end
    int read_errno = 0;
};

struct CycleDecoder {
    SampleStream stream;
    std::int8_t last_sample = 0;
    bool sample_held = false;
    bool input_ended = false;
};

bool refill(SampleStream& stream);

// Next sample; sets input_ended at the end of the stream (a read error ends it the same way).
inline std::int16_t read_sample(CycleDecoder& d) {
    if (d.sample_held) {
        d.sample_held = false;
        return d.last_sample;
    }
    SampleStream& s = d.stream;
    if (s.position == s.filled && !refill(s)) {
        d.input_ended = true;
        return d.last_sample;
    }
    d.last_sample = s.buffer[s.position++];
    return d.last_sample;
}

// +1 for 0 and above, -1 below; only the low 8 bits count.
inline int sample_polarity(std::int16_t sample) { return static_cast<std::int8_t>(sample) >= 0 ? 1 : -1; }

// Measures one cycle (two changes of polarity); 0, or -1 when the input ended first.
int measure_cycle(CycleDecoder& d, std::uint8_t& length, std::uint8_t& amplitude);

// 0 or 1 for a cycle length in a bit window, -1 for none.
int classify_cycle(std::uint8_t length);

// A byte from eight cycles, most significant bit first, or input_end, weak_cycle, no_bit.
int read_tape_byte(CycleDecoder& d);

}  // namespace brimolt
