// The card's line input: the tone filter's setting and effect, resampling, files of any layout.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

#include "line_input.h"
#include "testsupport.h"

namespace tramula {
namespace {

TEST(FilterSetting, ParsesOffOrACutOff) {
    struct Case {
        const char* text;
        bool ok, on;
        double cutoff;
    } cases[] = {{"off", true, false, 1500}, {"1500", true, true, 1500}, {"1300.5", true, true, 1300.5},
                 {"100", true, true, 100}, {"5555", true, true, 5555},
                 {"0", false, true, 1500}, {"-5", false, true, 1500}, {"6000", false, true, 1500},
                 {"12k", false, true, 1500}, {"OFF", false, true, 1500},
                 // Cut-offs that would leave a flat, silent recording, and no numbers at all.
                 {"0.001", false, true, 1500}, {"1e-300", false, true, 1500}, {"99.9", false, true, 1500},
                 {"5555.5", false, true, 1500}, {"1e300", false, true, 1500}, {"nan", false, true, 1500},
                 {"inf", false, true, 1500}, {"-inf", false, true, 1500}, {"", false, true, 1500}};
    for (const Case& c : cases) {
        FilterSetting s;
        EXPECT_EQ(parse_filter_setting(c.text, s), c.ok) << c.text;
        EXPECT_EQ(s.on, c.on) << c.text;
        EXPECT_DOUBLE_EQ(s.cutoff_at_1500, c.cutoff) << c.text;
    }
}

TEST(SpeedSetting, ParsesOffOrOn) {
    for (auto [text, ok, on] : {std::tuple{"off", true, false}, {"on", true, true}, {"OFF", false, true}, {"0", false, true}}) {
        bool value = true;
        EXPECT_EQ(parse_speed_setting(text, value), ok) << text;
        EXPECT_EQ(value, on) << text;
    }
}

TEST(FilterSetting, CutOffFollowsTheCardsRate) {
    FilterSetting s;
    const double a = 1 - std::exp(-2 * std::numbers::pi * 1500.0 / 11111.0);
    EXPECT_DOUBLE_EQ(filter_coefficient(s, 11111.0), a);
    EXPECT_DOUBLE_EQ(filter_coefficient(s, 2 * 11111.0), a);  // 3000 Hz at twice the rate: the same filter
    s.on = false;
    EXPECT_EQ(filter_coefficient(s, 11111.0), 1.0);
}

// Peak-to-peak of the ADC's output for a sine written to a file at the file's rate.
int swing_through_line_input(double tone_hz, double file_rate, int channels, const FilterSetting& filter) {
    testsupport::ScratchDir dir;
    const auto path = (dir / "tone.wav").string();
    const int frames = static_cast<int>(file_rate);  // one second
    std::vector<float> data(static_cast<std::size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[static_cast<std::size_t>(i * channels + c)] = static_cast<float>(0.8 * std::sin(2 * std::numbers::pi * tone_hz * i / file_rate));
    SF_INFO info{};
    info.samplerate = static_cast<int>(file_rate);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_writef_float(f, data.data(), frames);
    sf_close(f);

    std::string error;
    LineInput line;
    line.source = open_file_source(path, error);
    EXPECT_TRUE(line.source) << error;
    if (!line.source) return -1;
    line.filter = filter;
    line_input_start(line, 1000000.0 / 90);
    std::vector<std::uint8_t> samples(10000);
    EXPECT_EQ(line_input_take(line, samples, 1.0f, 0), samples.size());
    EXPECT_FALSE(line_input_ended(line));
    // Skip the filter's settling; measure the middle of the second.
    auto [lo, hi] = std::minmax_element(samples.begin() + 2000, samples.begin() + 9000);
    // Past the file's end the line gives silence and says so.
    samples.resize(2000);
    EXPECT_EQ(line_input_take(line, samples, 1.0f, 0), samples.size());
    EXPECT_TRUE(line_input_ended(line));
    EXPECT_NEAR(samples.back(), 128, 1);
    return *hi - *lo;
}

// The tape's own time of an output sample: back through the correction's steps to the deck's playing
// time, then each stretch at the speed its pilot showed, the stretch before the first pilot at the first's.
TEST(TapeTime, UndoesTheCorrectionAndTheDecksSpeed) {
    const double fast = standard_pilot_cycle / 1.08, slow = standard_pilot_cycle / 0.95;
    const std::vector<ClockPoint> clock = {{1000, 1000, 0.9}};
    const std::vector<SpeedMark> one = {{0, fast, 0, 500, {}}}, two = {{0, fast, 0, 500, {}}, {0, slow, 0, 1500, {}}};
    struct Case {
        const char* what;
        const std::vector<ClockPoint>* clock;
        const std::vector<SpeedMark>* marks;
        std::uint64_t n;
        double time;
    } cases[] = {
        {"nothing measured: the recording's own count", nullptr, nullptr, 2000, 2000},
        {"the correction's steps undone", &clock, nullptr, 2000, 1000 + 1000 * 0.9},
        {"before the first step", &clock, nullptr, 700, 700},
        {"a fast deck, before its pilot too", &clock, &one, 2000, 1900 * 1.08},
        {"each stretch at its own pilot's speed", &clock, &two, 2000, 1500 * 1.08 + 400 * 0.95},
        {"before the second pilot", &clock, &two, 1200, 1180 * 1.08},
    };
    for (const Case& c : cases) {
        const auto points = c.clock ? std::span(*c.clock) : std::span<const ClockPoint>();
        const auto marks = c.marks ? std::span(*c.marks) : std::span<const SpeedMark>();
        EXPECT_NEAR(tape_time(points, marks, c.n), c.time, 1e-6) << c.what;
    }
}

TEST(LineInput, FilterDullsHissButKeepsTheTapesTones) {
    FilterSetting on, off;
    off.on = false;
    const int full = 2 * 102;  // 0.8 of the ADC's range either way
    // The tape's tones (pilot about 800 Hz, bits 1 and 2 kHz) keep most of their swing.
    EXPECT_NEAR(swing_through_line_input(800, 44100, 1, off), full, 3);
    EXPECT_GT(swing_through_line_input(1000, 44100, 1, on), full * 8 / 10);
    // Hiss-like highs lose most of theirs.
    EXPECT_LT(swing_through_line_input(4500, 44100, 1, on), full / 2);
    EXPECT_GT(swing_through_line_input(4500, 44100, 1, off), full * 9 / 10);
}

TEST(LineInput, AnyRateAndStereoFile) {
    FilterSetting off;
    off.on = false;
    for (double rate : {8000.0, 22050.0, 48000.0, 96000.0}) {
        EXPECT_NEAR(swing_through_line_input(900, rate, 2, off), 2 * 102, 4) << rate;
    }
}

}  // namespace
}  // namespace tramula
