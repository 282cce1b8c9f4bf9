// The block monitor: the samples written to the SMP decoded as they come, each block listed as it ends.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cycle_decoder.h"
#include "line_input.h"

namespace tramula {

// A standard ROM save's pilot: 2168 T-states a half-cycle at 3.5 MHz.
inline constexpr double standard_pilot_hz = 3500000.0 / (2 * 2168);

struct BlockMonitor {
    std::vector<std::uint8_t> block_buffer;
    decoder::TapeDecoder decoder;
    double sample_rate = 0;      // the card's rate: samples of the SMP per second
    std::uint32_t blocks = 0;    // blocks listed so far
    std::uint32_t failed = 0;    // of those, blocks whose check failed
    // The pilots that the line input measured before correcting the speed: the recorded samples show
    // the corrected tape, these its real speed. None when the correction is off.
    const std::vector<SpeedMark>* marks = nullptr;
    // How the correction stretched the recording, to tell each block's time on the tape's own clock.
    // None: the recording is the deck's playing time.
    const std::vector<ClockPoint>* clock = nullptr;
    // What the line takes of a source's channels now, for a block that no measured pilot tells of;
    // none (or mono) says nothing.
    const ChannelUse* channels = nullptr;
    std::uint64_t block_from = 0;  // where the listed block's search began
    std::uint64_t searched_to = 0; // where the next block's search begins
};

// Ready to decode a recording taken at sample_rate.
void monitor_start(BlockMonitor& m, double sample_rate);

// Takes samples until a block ends (ended set, the block counted) or all are taken; returns how
// many it took. The ended block stays readable in m.decoder until the next call.
std::size_t monitor_feed(BlockMonitor& m, std::span<const std::int8_t> samples, bool& ended);

// The recording has ended; true when a block was cut off by it (counted, and readable as above).
bool monitor_finish(BlockMonitor& m);

// The ended block's line: where it began on the tape (its own time at its true speed, from where the
// recording began), what it is, its length, its check,
// its pilot tone and the tape's speed against a standard save (as the line input measured it before
// its correction, when it did), and for a source of several channels what the line took of them.
std::string block_line(const BlockMonitor& m);

// The closing line: blocks read, blocks that failed.
std::string summary_line(const BlockMonitor& m);

}  // namespace tramula
