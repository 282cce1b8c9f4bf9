// The virtual card's line input: the source resampled to the card's rate, the tone filter, the 8-bit ADC.
#pragma once

#include <soxr.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "level_meter.h"
#include "sample_source.h"

namespace tramula {

// The line input's one-pole low-pass, like a tape deck's tone control: real recordings carry hiss
// that adds zero crossings inside the tape's cycles. Its cut-off follows the card's rate, so that it
// stays at the same place relative to the tape's tones whatever the reading speed.
struct FilterSetting {
    bool on = true;
    double cutoff_at_1500 = 1500.0;  // Hz at the 11111 Hz of a 1500-baud reading
};

// Reads TRAMULA_FILTER's value: "off", or a cut-off in Hz at 1500 baud. False when it is neither.
bool parse_filter_setting(std::string_view text, FilterSetting& setting);

// Coefficient a of y += a * (x - y) for the setting at a card rate.
double filter_coefficient(const FilterSetting& setting, double card_rate);

struct SoxrDeleter {
    void operator()(soxr_t r) const { soxr_delete(r); }
};

struct LineInput {
    std::unique_ptr<SampleSource> source;
    FilterSetting filter;
    double card_rate = 0;
    std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter> resampler;
    double a = 0;           // filter coefficient at card_rate
    double y = 0;           // filter state: the capacitor's charge
    bool started = false;
    bool source_ended = false;
    bool flushed = false;   // the resampler has given out its tail after the source's end
    std::vector<float> raw;            // source samples read and not yet resampled
    std::vector<float> pending;        // resampled samples not yet taken by the ADC
    std::size_t pending_position = 0;
    LevelMeter meter;                  // the level at the converter's input, for the user
    std::uint64_t produced = 0;        // samples made at the card's rate since the recording started
};

// The card starts its ADC at a rate; the resampler follows a change of rate.
void line_input_start(LineInput& line, double card_rate);

// Fills samples with the ADC's unsigned 8-bit values (0x80 is the rest level), gain applied before
// the filter. Returns how many it made: all of them for a file (silence after its end); for a real-time
// source what has arrived, waiting at most wait_ms for it.
std::size_t line_input_take(LineInput& line, std::span<std::uint8_t> samples, float gain, int wait_ms);

// Before the recording: a real-time source's audio, waited for at most wait_ms, goes to the level
// meter alone. Returns how many source samples it took.
std::size_t line_input_listen(LineInput& line, float gain, int wait_ms);

// The file source has been read to its end (the program's cue for a simulated key press).
inline bool line_input_ended(const LineInput& line) { return line.source_ended; }

}  // namespace tramula
