// Line input of the virtual card: resampling with libsoxr, a one-pole tone filter, 8-bit quantisation.
#include "line_input.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

}  // namespace

bool parse_filter_setting(std::string_view text, FilterSetting& setting) {
    if (text == "off") {
        setting.on = false;
        return true;
    }
    double hz = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), hz);
    // Above half the card's rate the one-pole no longer models anything meaningful.
    if (ec != std::errc() || end != text.data() + text.size() || !(hz > 0) || hz >= rate_at_1500_baud / 2) return false;
    setting.on = true;
    setting.cutoff_at_1500 = hz;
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
    }
    if (line.card_rate == card_rate) return;
    line.card_rate = card_rate;
    line.a = filter_coefficient(line.filter, card_rate);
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
        if (ready > 0) {
            std::size_t n = std::min(ready, samples.size() - made);
            const float* in = line.pending.data() + line.pending_position;
            double y = line.y;
            const double a = line.a;
            meter_take(line.meter, std::span(in, n), gain);
            for (std::size_t i = 0; i < n; ++i) {
                y += a * (static_cast<double>(in[i] * gain) - y);
                samples[made + i] = quantise(y);
            }
            line.y = y;
            line.pending_position += n;
            made += n;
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
            append_resampled(line, nullptr, 0);
            line.flushed = true;
            continue;
        }
        line.raw.resize(read_chunk);
        std::size_t got = line.source->read(line.raw, made == 0 ? wait_ms : 0);
        std::string why;
        if (got == 0 && line.source->lost(why)) break;
        if (got == 0) {
            if (realtime) break;
            line.source_ended = true;
            continue;
        }
        append_resampled(line, line.raw.data(), got);
    }
    line.produced += made;
    return made;
}

std::size_t line_input_listen(LineInput& line, float gain, int wait_ms) {
    if (!line.source || !line.source->realtime() || line.started) return 0;
    line.raw.resize(read_chunk);
    const std::size_t got = line.source->read(line.raw, wait_ms);
    meter_take(line.meter, std::span(line.raw).first(got), gain);
    return got;
}

}  // namespace tramula
