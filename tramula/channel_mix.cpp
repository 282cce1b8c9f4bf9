// A stereo head's two channels aligned and added, or the better one alone, by measurement.
#include "channel_mix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace tramula {
namespace {

// A head tilted far enough to matter is a fraction of a millisecond out; a pilot cycle is 1.24 ms,
// so a reach of 1 ms keeps the search short of the true lag's neighbours a whole cycle away on
// either side in most cases, and the nearer peak wins the rest (below).
constexpr double reach_s = 0.001;
// A window of a few thousand samples holds tens of the tape's cycles; measured once a second (and at
// every window until the first), the head's steady angle is followed at a small part of the audio's cost.
constexpr double window_s = 0.05, every_s = 1.0;
// Each measurement counts as much as all before it together: about two seconds of memory.
constexpr double memory = 0.5;
// Below this RMS a window holds the gaps between blocks, not the tape.
constexpr double quiet_rms = 0.003;
// A channel 30 dB under the other reads nothing; one 10 dB noisier than the other spoils the sum
// (hysteresis: back to both once less than 8 dB noisier); one whose energy lies mostly under 250 Hz
// carries hum, not the tape's tones; channels that share less than this correlation hold different things.
constexpr double dead_ratio = 1e-3, noisier_ratio = 10.0, noisier_back = 6.3, hum_hz = 250.0, shared = 0.2;
// Peaks within this fraction of the highest are a periodic tone's repeats: the nearest to 0 is taken.
constexpr double repeat_peak = 0.9;
// Hiss per unit of signal (in the third difference) under which a channel counts as clean.
constexpr double hiss_floor = 1e-4;
// A change of lag smaller than this (frames) is measurement noise, not worth a jump in the signal.
constexpr double lag_step = 0.25;
// How fast the applied lag moves toward a new one, frames per frame: 5 % of the speed.
constexpr double lag_glide = 0.05;

// The signal's sample at `at - delay` frames, between two history samples.
inline float delayed(const float* x, std::size_t at, std::size_t whole, float fraction) {
    const float a = x[at - whole], b = x[at - whole - 1];
    return a + fraction * (b - a);
}

// The lag where the accumulated correlation peaks, in frames (right later than left), and how much
// of the channels' energy it shares; the nearest to 0 of a periodic tone's repeats.
double find_lag(const ChannelMixer& m, double& agreement) {
    const std::size_t k_count = m.correlation.size();
    double best = 0;
    for (double c : m.correlation) best = std::max(best, c);
    // The local peaks within reach of the highest: the one nearest to 0.
    std::size_t peak = m.max_lag;
    bool found = false;
    for (std::size_t k = 0; k < k_count; ++k) {
        const double c = m.correlation[k];
        if (c < repeat_peak * best || c <= 0) continue;
        if (k > 0 && m.correlation[k - 1] > c) continue;
        if (k + 1 < k_count && m.correlation[k + 1] > c) continue;
        const auto distance = [&](std::size_t i) { return i > m.max_lag ? i - m.max_lag : m.max_lag - i; };
        if (!found || distance(k) < distance(peak)) peak = k;
        found = true;
    }
    double lag = static_cast<double>(peak) - static_cast<double>(m.max_lag);
    if (found && peak > 0 && peak + 1 < k_count) {
        // The parabola through the peak and its neighbours: the lag between samples.
        const double a = m.correlation[peak - 1], b = m.correlation[peak], c = m.correlation[peak + 1];
        const double curve = a - 2 * b + c;
        if (curve < 0) lag += std::clamp(0.5 * (a - c) / curve, -0.5, 0.5);
    }
    agreement = found ? m.correlation[peak] / std::sqrt(m.energy_l * m.energy_r) : 0;
    return lag;
}

using Floats = float __attribute__((vector_size(16)));

double dot(const float* a, const float* b, std::size_t n) {
    Floats sum{};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Floats x, y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        sum += x * y;
    }
    double total = double(sum[0]) + sum[1] + sum[2] + sum[3];
    for (; i < n; ++i) total += double(a[i]) * b[i];
    return total;
}

void decide(ChannelMixer& m, double lag, double agreement) {
    // Hiss per unit of signal: each channel's highs less the part the other shares (the tape's own
    // edges), scaled by their levels; below a floor, none.
    const double scale = std::sqrt(m.energy_l / m.energy_r);
    const double nsr_l = std::max(hiss_floor, (m.hiss_l - m.shared_highs * scale) / m.energy_l);
    const double nsr_r = std::max(hiss_floor, (m.hiss_r - m.shared_highs / scale) / m.energy_r);
    const double hum_slope = 4 * std::pow(std::sin(std::numbers::pi * hum_hz / m.rate), 2);
    const bool hum_l = m.slope_l < hum_slope * m.energy_l, hum_r = m.slope_r < hum_slope * m.energy_r;
    using K = ChannelUse::Kind;
    K kind = K::both;
    const bool was_l = m.use.kind == K::left, was_r = m.use.kind == K::right;
    if (m.energy_r < dead_ratio * m.energy_l || (hum_r && !hum_l)) kind = K::left;
    else if (m.energy_l < dead_ratio * m.energy_r || (hum_l && !hum_r)) kind = K::right;
    else if (nsr_r > (was_l ? noisier_back : noisier_ratio) * nsr_l) kind = K::left;
    else if (nsr_l > (was_r ? noisier_back : noisier_ratio) * nsr_r) kind = K::right;
    else if (agreement < shared) kind = nsr_l <= nsr_r ? K::left : K::right;
    // The alignment follows the channels whenever they agree, alone or not, so that a change between
    // them makes no jump: a channel alone keeps the timeline of the later one.
    if (agreement >= shared && std::fabs(lag - m.lag) >= lag_step) m.lag = lag;
    m.use.kind = kind;
    m.use.lag_ms = m.lag / m.rate * 1000;
    m.measured = true;
}

void measure(ChannelMixer& m) {
    const std::size_t w = m.window, reach = m.max_lag, end = m.filled;
    const float* l = m.l.data() + (end - reach - w);
    const float* r = m.r.data() + (end - 2 * reach - w);  // r[n + k] is the right channel k - reach frames after l[n]
    double el = 0, er = 0, sl = 0, sr = 0, hl = 0, hr = 0;
    for (std::size_t n = 0; n < w; ++n) {
        const float* lp = l + n;
        const float* rp = r + reach + n;
        el += double(lp[0]) * lp[0];
        er += double(rp[0]) * rp[0];
        const float dl = lp[0] - lp[-1], dr = rp[0] - rp[-1];
        sl += double(dl) * dl;
        sr += double(dr) * dr;
        // The third difference: white hiss keeps 20 times its power, the tape's tones well under one.
        const float tl = lp[0] - 3 * lp[-1] + 3 * lp[-2] - lp[-3], tr = rp[0] - 3 * rp[-1] + 3 * rp[-2] - rp[-3];
        hl += double(tl) * tl;
        hr += double(tr) * tr;
    }
    const double quiet = quiet_rms * quiet_rms * static_cast<double>(w);
    if (el < quiet && er < quiet) return;
    // Each lag's sum four products at a time, in floats: the measurement's whole cost.
    const std::size_t k_count = m.correlation.size();
    for (std::size_t k = 0; k < k_count; ++k) m.correlation[k] = m.correlation[k] * memory + dot(l, r + k, w);
    m.energy_l = m.energy_l * memory + el;
    m.energy_r = m.energy_r * memory + er;
    m.slope_l = m.slope_l * memory + sl;
    m.slope_r = m.slope_r * memory + sr;
    m.hiss_l = m.hiss_l * memory + hl;
    m.hiss_r = m.hiss_r * memory + hr;
    double agreement = 0;
    const double lag = find_lag(m, agreement);
    // The highs that the two channels share at that lag: the tape's, not the hiss.
    const auto k = static_cast<std::ptrdiff_t>(std::lround(lag));
    double highs = 0;
    for (std::size_t n = 0; n < w; ++n) {
        const float* lp = l + n;
        const float* rp = r + reach + n + k;
        const float tl = lp[0] - 3 * lp[-1] + 3 * lp[-2] - lp[-3], tr = rp[0] - 3 * rp[-1] + 3 * rp[-2] - rp[-3];
        highs += double(tl) * tr;
    }
    m.shared_highs = m.shared_highs * memory + std::max(0.0, highs);
    decide(m, lag, agreement);
}

}  // namespace

bool parse_channel_setting(std::string_view text, ChannelSetting& setting) {
    if (text == "auto") setting = ChannelSetting::automatic;
    else if (text == "left") setting = ChannelSetting::left;
    else if (text == "right") setting = ChannelSetting::right;
    else if (text == "mix") setting = ChannelSetting::mix;
    else return false;
    return true;
}

std::string_view channel_use_text(const ChannelUse& use, std::span<char> buffer) {
    switch (use.kind) {
        case ChannelUse::mono: return {};
        case ChannelUse::left: return "solo L";
        case ChannelUse::right: return "solo R";
        case ChannelUse::mixed: return "mezcla L+R";
        case ChannelUse::both: break;
    }
    // A lag that rounds to zero shows without a sign.
    const double ms = std::fabs(use.lag_ms) < 0.005 ? 0.0 : use.lag_ms;
    const int n = std::snprintf(buffer.data(), buffer.size(), "L+R %.2f ms", ms);
    return {buffer.data(), static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(buffer.size()) - 1))};
}

void mixer_start(ChannelMixer& m, ChannelSetting setting, std::size_t channels, std::size_t left, std::size_t right, double rate) {
    m = ChannelMixer{};
    m.setting = setting;
    m.channels = channels;
    m.left = left;
    m.right = right;
    m.rate = rate;
    m.max_lag = static_cast<std::size_t>(std::ceil(reach_s * rate));
    m.window = std::max<std::size_t>(64, static_cast<std::size_t>(window_s * rate));
    m.every = static_cast<std::size_t>(every_s * rate);
    m.correlation.assign(2 * m.max_lag + 1, 0.0);
    // Silence before the first frame, so that every delayed read and difference has its history.
    m.filled = m.max_lag + 4;
    m.l.assign(m.filled, 0.0f);
    m.r.assign(m.filled, 0.0f);
    using K = ChannelUse::Kind;
    m.use.kind = setting == ChannelSetting::left ? K::left : setting == ChannelSetting::right ? K::right
               : setting == ChannelSetting::mix ? K::mixed : K::both;
}

void mixer_take(ChannelMixer& m, std::span<const float> frames, std::vector<float>& out) {
    const std::size_t c = m.channels, count = frames.size() / c;
    out.resize(count);
    using K = ChannelUse::Kind;
    if (m.use.kind == K::mixed) {
        // As a mono source's mix-down always was: the channels' plain mean.
        for (std::size_t i = 0; i < count; ++i) {
            float sum = 0;
            for (std::size_t ch = 0; ch < c; ++ch) sum += frames[i * c + ch];
            out[i] = sum / static_cast<float>(c);
        }
        return;
    }
    if (m.setting != ChannelSetting::automatic) {
        const std::size_t ch = m.use.kind == K::left ? m.left : m.right;
        for (std::size_t i = 0; i < count; ++i) out[i] = frames[i * c + ch];
        return;
    }
    const std::size_t from = m.filled;
    m.filled += count;
    if (m.l.size() < m.filled) {
        m.l.resize(2 * m.filled);
        m.r.resize(2 * m.filled);
    }
    // The earlier channel waits for the later one. A new lag is reached gradually, as a slight change
    // of speed over a few milliseconds: a jump would cut a cycle short or repeat part of one.
    const bool left_alone = m.use.kind == K::left, right_alone = m.use.kind == K::right;
    float* l = m.l.data();
    float* r = m.r.data();
    double applied = m.applied;
    std::size_t i = 0;
    for (; i < count && applied != m.lag; ++i) {
        const std::size_t at = from + i;
        l[at] = frames[i * c + m.left];
        r[at] = frames[i * c + m.right];
        applied = applied < m.lag ? std::min(m.lag, applied + lag_glide) : std::max(m.lag, applied - lag_glide);
        const double wait_l = std::max(applied, 0.0), wait_r = std::max(-applied, 0.0);
        const auto whole_l = static_cast<std::size_t>(wait_l), whole_r = static_cast<std::size_t>(wait_r);
        const float a = delayed(l, at, whole_l, static_cast<float>(wait_l - static_cast<double>(whole_l)));
        const float b = delayed(r, at, whole_r, static_cast<float>(wait_r - static_cast<double>(whole_r)));
        out[i] = left_alone ? a : right_alone ? b : 0.5f * (a + b);
    }
    // The lag in force, for the rest of the frames: only the earlier channel is read between samples.
    const bool right_late = applied >= 0;
    const double wait = std::fabs(applied);
    const auto whole = static_cast<std::size_t>(wait);
    const auto part = static_cast<float>(wait - static_cast<double>(whole));
    const float* early = right_late ? l : r;
    const std::size_t el = right_late ? m.left : m.right, la = right_late ? m.right : m.left;
    const bool early_alone = right_late ? left_alone : right_alone, late_alone = right_late ? right_alone : left_alone;
    float* early_w = right_late ? l : r;
    float* late_w = right_late ? r : l;
    if (late_alone) {
        for (; i < count; ++i) {
            const std::size_t at = from + i;
            early_w[at] = frames[i * c + el];
            out[i] = late_w[at] = frames[i * c + la];
        }
    } else if (early_alone) {
        for (; i < count; ++i) {
            const std::size_t at = from + i;
            early_w[at] = frames[i * c + el];
            late_w[at] = frames[i * c + la];
            out[i] = delayed(early, at, whole, part);
        }
    } else {
        for (; i < count; ++i) {
            const std::size_t at = from + i;
            early_w[at] = frames[i * c + el];
            const float x = late_w[at] = frames[i * c + la];
            out[i] = 0.5f * (delayed(early, at, whole, part) + x);
        }
    }
    m.applied = applied;
    m.since += count;
    const std::size_t history = m.window + 2 * m.max_lag + 4;
    if (m.since >= (m.measured ? m.every : m.window) && m.filled >= history) {
        m.since = 0;
        measure(m);
    }
    // The history keeps what the next measurement and the delays reach back to.
    if (m.filled > 4 * history) {
        const auto drop = static_cast<std::ptrdiff_t>(m.filled - history);
        std::copy(m.l.begin() + drop, m.l.begin() + static_cast<std::ptrdiff_t>(m.filled), m.l.begin());
        std::copy(m.r.begin() + drop, m.r.begin() + static_cast<std::ptrdiff_t>(m.filled), m.r.begin());
        m.filled = history;
    }
}

}  // namespace tramula
