// Line input of the virtual card: resampling with libsoxr, a one-pole tone filter, 8-bit quantisation.
#include "line_input.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <numbers>
#include <string>

namespace tramula {
namespace {

constexpr double rate_at_1500_baud = 11111.0;
constexpr std::size_t read_chunk = 4096;

// The ADC: -1..1 around 0x80, clipped like the converter's range.
std::uint8_t quantise(double v) {
    long q = std::lround(v * 127.0) + 128;
    return static_cast<std::uint8_t>(std::clamp(q, 0L, 255L));
}

void append_resampled(LineInput& line, const float* in, std::size_t count) {
    if (line.pending_position == line.pending.size()) {
        line.pending.clear();
        line.pending_position = 0;
    }
    if (!line.resampler) {  // the source already runs at the card's rate
        if (in) line.pending.insert(line.pending.end(), in, in + count);
        return;
    }
    // soxr keeps what it cannot give out yet; room for the ratio's worth plus its tail is enough per call.
    const double ratio = line.card_rate / line.source->rate();
    std::size_t consumed = 0;
    for (;;) {
        std::size_t room = static_cast<std::size_t>(static_cast<double>(count - consumed) * ratio) + 1024;
        std::size_t old = line.pending.size();
        line.pending.resize(old + room);
        std::size_t used = 0, made = 0;
        soxr_process(line.resampler.get(), in ? in + consumed : nullptr, in ? count - consumed : 0, &used,
                     line.pending.data() + old, room, &made);
        line.pending.resize(old + made);
        consumed += used;
        if (in ? consumed >= count : made == 0) break;
    }
}

// A run of this many pilot cycles sets the correction: their mean is then good to a fraction of a per cent.
constexpr std::uint32_t pilot_run_needed = 256;
// A pilot cycle within 20 % of a standard save's at the reading speed; the correction stays as close.
constexpr double pilot_tolerance = 0.2;
constexpr double step_limit = 0.2;
// A block's cycles (sync and bits) are 0.3 to 0.8 of its pilot; a gap, or hiss in one, breaks that.
constexpr double block_shortest = 0.25, block_longest = 1.6;
// The pilot's brightness (below) under which the path is already dull and the filter stays off: it
// would only stretch the short cycles out of their window (a head's roll-off at 1.5 kHz gives 1.05).
// A clean square tone gives about 1.5 and recordings with tape hiss 1.7 to 1.9: the filter stays on
// for those, as it costs a clean signal nothing and a live line through the audio server needs it.
constexpr double dull_brightness = 1.25;
// The hysteresis, against the measuring copy's recent peak, and how fast that peak falls (per sample).
constexpr double hysteresis = 0.3;
constexpr double envelope_fall = 0.995;

// A full cycle measured: a pilot run sets the correction (and chooses the filter); a block keeps it.
void speed_cycle(LineInput& line, double cycle, std::uint64_t out_index, double rise) {
    SpeedMeter& s = line.speed;
    if (s.in_block) {
        if (cycle >= block_shortest * s.pilot && cycle <= block_longest * s.pilot) return;
        s.in_block = false;
    }
    if (std::fabs(cycle - standard_pilot_cycle) > pilot_tolerance * standard_pilot_cycle) {
        s.in_block = s.run >= pilot_run_needed;
        s.run = 0;
        s.run_sum = 0;
        s.power = s.slope_power = 0;
        return;
    }
    ++s.run;
    s.run_sum += cycle;
    if (s.run < pilot_run_needed) return;
    s.pilot = s.run_sum / s.run;
    if (line.speed_on) line.step = std::clamp(s.pilot / target_pilot_cycle, 1.0 - step_limit, 1.0 + step_limit);
    FilterSetting chosen = line.filter;
    if (line.filter.automatic) {
        // A pure tone's sample-to-sample steps have 2 sin(pi / cycle) times its RMS; the tape's square
        // edges and hiss add to that, a dull path has taken them away.
        const double brightness = std::sqrt(s.slope_power / s.power) / (2 * std::sin(std::numbers::pi / s.pilot));
        chosen.on = brightness > dull_brightness;
    }
    if (s.run == pilot_run_needed) line.marks.push_back({out_index, s.pilot, 0, rise - s.run_sum, line.mixer.use});
    SpeedMark& mark = line.marks.back();
    mark.pilot_cycle = s.pilot;
    mark.channels = line.mixer.use;
    const double cutoff = chosen.on ? chosen.cutoff_at_1500 : 0;
    if (mark.filter_cutoff != cutoff || s.run == pilot_run_needed) {
        mark.filter_cutoff = cutoff;
        line.a = filter_coefficient(chosen, line.card_rate);
    }
}

// Resampled samples as they arrive, ahead of their conversion: the measuring copy's crossings. `at` is
// about the output sample that the first of them becomes (the correction shifts it by a few per cent
// of a chunk). The state stays in locals through the loop, written back for each cycle measured.
void speed_measure(LineInput& line, std::span<const float> in, std::uint64_t at) {
    if (!line.speed_on && !line.filter.automatic) return;  // nothing needs the pilot's measure
    SpeedMeter s = line.speed;
    const double measure_a = line.measure_a;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const double x = in[i];
        const double slope = x - s.last_x;
        s.power += x * x;
        s.slope_power += slope * slope;
        s.last_x = x;
        const double before = s.smooth;
        s.smooth += measure_a * (x - s.smooth);
        s.time += 1;
        s.envelope = std::max(std::fabs(s.smooth), s.envelope * envelope_fall);
        const double threshold = hysteresis * s.envelope;
        if (s.arm == 0 && s.smooth > threshold) s.arm = 1;
        if (s.arm == 1 && s.smooth < -threshold) s.arm = 2;
        if (s.arm == 2 && before < 0 && s.smooth >= 0) {
            const double rise = s.time - 1 + before / (before - s.smooth);
            if (s.last_rise >= 0) {
                line.speed = s;
                speed_cycle(line, rise - s.last_rise, at + i, rise);
                s = line.speed;
            }
            s.last_rise = rise;
            s.arm = 0;
        }
    }
    line.speed = s;
}

// The source's samples resampled to the card's rate and measured on their way in; `at` is the
// output sample that the line input is at.
void take_in(LineInput& line, const float* in, std::size_t count, std::uint64_t at) {
    const std::size_t waiting = line.pending.size() - line.pending_position;
    append_resampled(line, in, count);
    const std::size_t fresh = line.pending_position + waiting;
    speed_measure(line, std::span(line.pending).subspan(fresh), at + waiting);
}

// Output samples from the resampled ones at hand, each read at its position between two neighbours
// (the speed correction's step apart), through the tone filter into the converter. Stops when the
// output is full or the neighbours run out. out_index is the output sample that out begins with.
std::size_t convert(LineInput& line, std::span<std::uint8_t> out, float gain, std::uint64_t out_index) {
    // The step changes only between calls (the measurement runs ahead of the conversion).
    if (line.step != (line.clock.empty() ? 1.0 : line.clock.back().step))
        line.clock.push_back({out_index, static_cast<double>(line.consumed) - 2 + line.position, line.step});
    const float* in = line.pending.data();
    const std::size_t end = line.pending.size();
    std::size_t next = line.pending_position, made = 0;
    double position = line.position, y = line.y;
    float older = line.older, newer = line.newer, peak = 0;
    while (made < out.size()) {
        if (position > 1.0) {
            if (next == end) break;
            const float x = in[next++];
            older = newer;
            newer = x;
            position -= 1.0;
            continue;
        }
        // With a step of 1 the position stays whole and the output is the input itself.
        const float x = (older + static_cast<float>(position) * (newer - older)) * gain;
        position += line.step;
        peak = std::max(peak, std::fabs(x));
        y += line.a * (static_cast<double>(x) - y);
        out[made++] = quantise(y);
    }
    line.consumed += next - line.pending_position;
    line.pending_position = next;
    line.position = position;
    line.y = y;
    line.older = older;
    line.newer = newer;
    meter_take(line.meter, std::span(&peak, 1));  // the batch's loudest stands for it
    return made;
}

}  // namespace

double tape_time(std::span<const ClockPoint> clock, std::span<const SpeedMark> marks, std::uint64_t n) {
    double x = static_cast<double>(n);
    const auto after = std::upper_bound(clock.begin(), clock.end(), n, [](std::uint64_t v, const ClockPoint& p) { return v < p.out; });
    if (after != clock.begin()) {
        const ClockPoint& p = *std::prev(after);
        x = p.in + static_cast<double>(n - p.out) * p.step;
    }
    auto speed = [](const SpeedMark& m) { return m.pilot_cycle > 0 ? standard_pilot_cycle / m.pilot_cycle : 1.0; };
    double time = 0, from = 0, k = marks.empty() ? 1.0 : speed(marks.front());
    for (const SpeedMark& m : marks) {
        if (m.in_from >= x) break;
        if (m.in_from > from) {
            time += (m.in_from - from) * k;
            from = m.in_from;
        }
        k = speed(m);
    }
    return time + (x - from) * k;
}

bool parse_speed_setting(std::string_view text, bool& on) {
    if (text != "off" && text != "on") return false;
    on = text == "on";
    return true;
}

bool parse_filter_setting(std::string_view text, FilterSetting& setting) {
    if (text == "off") {
        setting.on = false;
        setting.automatic = false;
        return true;
    }
    double hz = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), hz);
    // Above half the card's rate the one-pole no longer models anything meaningful; below the
    // lowest cut-off the tape's 2 kHz tone would come out more than 26 dB down, a few steps of the
    // 8-bit converter, and a lower one leaves a flat, silent recording. nan fails both tests.
    if (ec != std::errc() || end != text.data() + text.size() || !(hz >= lowest_filter_cutoff) || hz >= rate_at_1500_baud / 2)
        return false;
    setting.on = true;
    setting.cutoff_at_1500 = hz;
    setting.automatic = false;
    return true;
}

double filter_coefficient(const FilterSetting& setting, double card_rate) {
    if (!setting.on) return 1.0;
    const double cutoff = setting.cutoff_at_1500 * card_rate / rate_at_1500_baud;
    return 1.0 - std::exp(-2.0 * std::numbers::pi * cutoff / card_rate);
}

void line_input_start(LineInput& line, double card_rate) {
    if (!line.started) {
        line.started = true;
        line.source->start();
        const SampleSource& s = *line.source;
        if (s.channels() > 1) mixer_start(line.mixer, line.mixer.setting, s.channels(), s.left_channel(), s.right_channel(), s.rate());
    }
    if (line.card_rate == card_rate) return;
    line.card_rate = card_rate;
    line.a = filter_coefficient(line.filter, card_rate);
    line.measure_a = filter_coefficient(FilterSetting{}, card_rate);
    line.pending.clear();
    line.pending_position = 0;
    line.resampler.reset();
    if (line.source->rate() == card_rate) return;
    soxr_error_t error = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
    line.resampler.reset(soxr_create(line.source->rate(), card_rate, 1, &error, &io, &quality, nullptr));
}

std::size_t line_input_take(LineInput& line, std::span<std::uint8_t> samples, float gain, int wait_ms) {
    const bool realtime = line.source->realtime();
    std::size_t made = 0;
    while (made < samples.size()) {
        std::size_t ready = line.pending.size() - line.pending_position;
        if (line.position <= 1.0 || ready > 0) {
            made += convert(line, samples.subspan(made), gain, line.produced + made);
            continue;
        }
        if (line.flushed) {
            // After a file's end the line is quiet; the filter lets its last charge die away.
            for (; made < samples.size(); ++made) {
                line.y -= line.a * line.y;
                samples[made] = quantise(line.y);
            }
            break;
        }
        if (line.source_ended) {
            take_in(line, nullptr, 0, line.produced + made);
            line.flushed = true;
            continue;
        }
        const std::size_t channels = line.source->channels();
        line.raw.resize(read_chunk * channels);
        std::size_t got = line.source->read(line.raw, made == 0 ? wait_ms : 0);
        std::string why;
        if (got == 0 && line.source->lost(why)) break;
        if (got == 0) {
            if (realtime) break;
            line.source_ended = true;
            continue;
        }
        if (channels == 1) {
            take_in(line, line.raw.data(), got, line.produced + made);
        } else {
            mixer_take(line.mixer, std::span(line.raw).first(got * channels), line.combined);
            take_in(line, line.combined.data(), got, line.produced + made);
        }
    }
    line.produced += made;
    return made;
}

std::size_t line_input_listen(LineInput& line, float gain, int wait_ms) {
    if (!line.source || !line.source->realtime() || line.started) return 0;
    const std::size_t channels = line.source->channels();
    line.raw.resize(read_chunk * channels);
    const std::size_t got = line.source->read(line.raw, wait_ms);
    meter_take(line.meter, std::span(line.raw).first(got * channels), gain);
    return got;
}

}  // namespace tramula
