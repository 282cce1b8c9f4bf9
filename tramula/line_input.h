// The virtual card's line input: the source resampled to the card's rate, the tone filter, the 8-bit ADC.
#pragma once

#include <soxr.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "channel_mix.h"
#include "level_meter.h"
#include "sample_source.h"

namespace tramula {

// The line input's one-pole low-pass, like a tape deck's tone control: real recordings carry hiss
// that adds zero crossings inside the tape's cycles. Its cut-off follows the card's rate, so that it
// stays at the same place relative to the tape's tones whatever the reading speed.
struct FilterSetting {
    bool on = true;
    double cutoff_at_1500 = 1500.0;  // Hz at the 11111 Hz of a 1500-baud reading
    // Chosen by measurement at each pilot tone (the program's default): a dull recording is not dulled
    // again, a hiss-laden one is filtered. Off when the setting was forced.
    bool automatic = false;
};

// The lowest cut-off TRAMULA_FILTER takes, Hz at 1500 baud.
inline constexpr double lowest_filter_cutoff = 100.0;

// Reads TRAMULA_FILTER's value: "off", or a cut-off in Hz at 1500 baud from lowest_filter_cutoff up
// to below half the card's rate at 1500 baud. False when it is neither.
bool parse_filter_setting(std::string_view text, FilterSetting& setting);

// Reads TRAMULA_SPEED's value: "off" or "on". False when it is neither.
bool parse_speed_setting(std::string_view text, bool& on);

// The cycle lengths, in samples at the card's rate, of a standard ROM save read at its own speed.
inline constexpr double standard_pilot_cycle = 11111.0 * 2 * 2168 / 3500000.0;  // 13.77
inline constexpr double standard_bit0_cycle = 11111.0 * 2 * 855 / 3500000.0;    // 5.43

// Where the correction puts a standard save's 0-bit cycle. The decoder counts whole samples, so a
// cycle of length L counts as floor(L) or ceil(L): its windows (bit 0 4..8, bit 1 10..14, pilot
// 12..16) take lengths in (3, 9), (9, 15) and (11, 17). Timing errors on tape scale with the cycle,
// so the room that counts is relative. With the 0-bit at x, the 1-bit at 2x and the pilot at 2.54x,
// the tightest edges are the 1-bit's lower one, (2x - 9) / 2x, and the pilot's upper one,
// (17 - 2.54x) / 2.54x; they are equal at x = (9/2 + 17/2.54) / 2 = 5.60, with 20 % room on each.
inline constexpr double target_bit0_cycle = (9.0 / 2 + 17.0 * 855 / 2168) / 2;
inline constexpr double target_pilot_cycle = target_bit0_cycle * 2168 / 855;  // 14.2

// A pilot tone the line input measured: from sample `at` of its output on, the tape's cycles were
// stretched by its step.
struct SpeedMark {
    std::uint64_t at = 0;          // output sample from which the correction applies
    double pilot_cycle = 0;        // the tape's pilot cycle as it came, in samples at the card's rate
    double filter_cutoff = 0;      // the tone filter in force for this block, Hz at 1500 baud; 0 for none
    double in_from = 0;            // input sample (at the card's rate) where the pilot's measured run began
    ChannelUse channels;           // what the line took of a source's channels for this block
};

// The correction's trail: from output sample `out` on, each output sample was read `step` input
// samples after the one before, the first of them at input position `in`. With it an output sample
// maps back to the deck's playing time, whatever the correction did to it.
struct ClockPoint {
    std::uint64_t out = 0;
    double in = 0;
    double step = 1.0;
};

// The tape's own time, in samples at the card's rate, from the recording's start to output sample n:
// the deck's playing time up to it, each stretch scaled by the speed that the pilot measured there
// (a standard pilot's cycle against the measured one) and the stretch before the first pilot by the
// first one's. Without a trail the output is the input itself; without marks the deck is taken as true.
double tape_time(std::span<const ClockPoint> clock, std::span<const SpeedMark> marks, std::uint64_t n);

// The speed correction's measurement, ahead of the correction itself: full cycles from one rising
// zero crossing to the next (interpolated between samples), on a low-passed copy of the signal with
// hysteresis, so that hiss neither adds nor moves crossings.
struct SpeedMeter {
    double smooth = 0;             // the measuring copy, low-passed
    double envelope = 0;           // its recent peak, for the hysteresis
    int arm = 0;                   // 0: wait above the threshold, 1: wait below it, 2: ready to rise
    double time = 0;               // input samples seen
    double last_rise = -1;
    std::uint32_t run = 0;         // consecutive cycles within 20 % of the expected pilot
    double run_sum = 0;
    bool in_block = false;         // a pilot was measured and its block's cycles still follow
    double pilot = 0;              // the pilot in force
    double power = 0, slope_power = 0, last_x = 0;  // of the unfiltered signal during the run, for the filter's choice
};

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
    double measure_a = 1;   // the speed measurement's own low-pass
    double y = 0;           // filter state: the capacitor's charge
    bool started = false;
    bool source_ended = false;
    bool flushed = false;   // the resampler has given out its tail after the source's end
    std::vector<float> raw;            // source frames read and not yet resampled
    ChannelMixer mixer;                // a source of several channels made into one signal (its setting
                                       // chosen before the line starts)
    std::vector<float> combined;       // the mixer's signal for the frames read
    std::vector<float> pending;        // resampled samples not yet taken by the ADC
    std::size_t pending_position = 0;
    LevelMeter meter;                  // the level at the converter's input, for the user
    std::uint64_t produced = 0;        // samples made at the card's rate since the recording started
    // The speed correction (off for a plain line; the program turns it on): each output sample is read
    // from the resampled signal at a position that advances by step (input samples per output sample),
    // interpolated between its two neighbours.
    bool speed_on = false;
    SpeedMeter speed;
    double step = 1.0;
    double position = 2.0;             // of the next output sample, past the older neighbour
    float older = 0, newer = 0;        // the neighbours
    std::uint64_t consumed = 0;        // resampled samples taken into the neighbours
    std::vector<SpeedMark> marks;      // one per pilot measured, in order
    std::vector<ClockPoint> clock;     // one per change of step, in order
};

// What the line is taking of the source's channels now.
inline const ChannelUse& line_input_channel_use(const LineInput& line) { return line.mixer.use; }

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
