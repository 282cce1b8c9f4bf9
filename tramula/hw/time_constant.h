// The DSP's sampling clock: with time constant tc the card takes one sample every 256 - tc microseconds.
#pragma once

#include <cstdint>

namespace tramula {

// Microseconds between two samples.
constexpr std::uint32_t sample_period_us(std::uint8_t time_constant) { return 256u - time_constant; }

// The rate the card really samples at, in Hz.
constexpr double card_rate(std::uint8_t time_constant) { return 1000000.0 / (256.0 - time_constant); }

// The time constant for a wanted rate: the period in whole microseconds (the division truncates)
// taken from 256, modulo 256, as the DSP's 8-bit register holds it.
constexpr std::uint8_t time_constant_for(std::uint32_t rate) {
    return static_cast<std::uint8_t>((0u - 1000000u / rate) % 256u);
}

}  // namespace tramula
