// The timing-learning reader: blocks of any loader, their pilot, sync and bit lengths learnt from
// each block itself, fed samples by whoever has them.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "cycle_decoder.h"

namespace decoder {

// Half-pulses of one length that make a pilot tone: shorter runs occur inside data (bytes of
// equal bits), and the shortest loader pilots are still several hundred.
inline constexpr std::uint32_t learnt_pilot_needed = 256;
// A half-pulse belongs to the pilot within this fraction of its mean, plus one sample for the
// quantisation of a short half-pulse.
inline constexpr double pilot_spread = 0.2;
// The sync's first half-pulse is clearly shorter than the pilot's: below this fraction of it.
inline constexpr double sync_fraction = 0.75;
// A data half-pulse longer than this many pilot half-pulses is no bit: the block has ended.
inline constexpr double data_longest = 2.0;
// Data cycles that the two bit lengths are learnt from.
inline constexpr std::size_t learning_cycles = 512;

// One stretch between two changes of polarity, its ends placed between samples by interpolation.
struct HalfPulse {
    double start = 0;  // in samples from 0
    double length = 0;
    std::uint8_t amplitude = 0;  // largest size of its samples
    bool high = false;           // its samples are 0 and above
};

// A block as the reader learnt and decoded it. Lengths are in samples, averaged over the block.
struct LearntBlock {
    std::vector<std::uint8_t> bytes;
    std::uint8_t check = 0;  // XOR of all bytes: 0 for a block that loaded correctly
    double pilot_half = 0;
    std::uint32_t pilot_pulses = 0;  // half-pulses of the pilot tone
    double sync1 = 0;
    double sync2 = 0;
    double bit0_half = 0;
    double bit1_half = 0;
    std::uint64_t pilot_start = 0;  // first sample of the pilot tone
    std::uint64_t data_start = 0;   // first sample of the data
    std::uint64_t end = 0;          // sample after the block's last cycle
};

enum class LearnPhase : std::uint8_t { pilot_search, sync2, data };

struct LearningReader {
    // The half-pulse being measured.
    std::uint64_t position = 0;  // samples taken so far
    bool started = false;
    std::int8_t previous = 0;
    double last_crossing = 0;
    std::uint8_t amplitude = 0;
    bool flushed = false;  // the input has ended and its last half-pulse was taken
    // Half-pulses measured and not yet looked at: what followed a block's last cycle is searched again.
    std::deque<HalfPulse> pending;
    // The block being found.
    LearnPhase phase = LearnPhase::pilot_search;
    std::uint32_t run = 0;
    double run_sum = 0;
    double run_high_sum = 0;  // the pilot's half-pulses above 0, apart: a signal off centre
    std::uint32_t run_high = 0;  // lengthens one polarity and shortens the other
    double run_start = 0;
    double sync1 = 0;
    double sync2 = 0;
    std::vector<HalfPulse> data;
    LearntBlock block;  // valid once a feed or the finish said a block is ready
};

// Takes samples until a block is ready or all are taken; returns how many were taken. The block
// is in r.block until the next call.
std::size_t learning_feed(LearningReader& r, std::span<const std::int8_t> samples, bool& block_ready);

// The input has ended: true when a block is ready (one being read ends there with at least one
// byte); call it again until it says false.
bool learning_finish(LearningReader& r);

}  // namespace decoder
