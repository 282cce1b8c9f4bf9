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
// A lag within this of a whole number of frames is read as that whole number: two copies of a tone
// 10 us apart add up to within 0.07 dB of their sum aligned up to 4 kHz, less than the reading between
// samples itself takes off the highs, and the sum then reads one sample of the earlier channel, not two.
constexpr float fine_lag_s = 10e-6f;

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

inline Floats load(const float* p) {
    Floats x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

inline double total(Floats x) { return double(x[0]) + x[1] + x[2] + x[3]; }

double dot(const float* a, const float* b, std::size_t n) {
    Floats sum{};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) sum += load(a + i) * load(b + i);
    double result = total(sum);
    for (; i < n; ++i) result += double(a[i]) * b[i];
    return result;
}

// Each lag's correlation decayed and the window's sum of a[n] b[n + k] added: four lags at a time,
// so that each load of `a` serves four products.
void correlate(const float* a, const float* b, std::size_t w, std::vector<double>& correlation) {
    const std::size_t k_count = correlation.size();
    std::size_t k = 0;
    for (; k + 4 <= k_count; k += 4) {
        Floats s0{}, s1{}, s2{}, s3{};
        const float* bk = b + k;
        std::size_t n = 0;
        for (; n + 4 <= w; n += 4) {
            const Floats x = load(a + n);
            s0 += x * load(bk + n);
            s1 += x * load(bk + n + 1);
            s2 += x * load(bk + n + 2);
            s3 += x * load(bk + n + 3);
        }
        double t[4] = {total(s0), total(s1), total(s2), total(s3)};
        for (; n < w; ++n)
            for (std::size_t j = 0; j < 4; ++j) t[j] += double(a[n]) * bk[n + j];
        for (std::size_t j = 0; j < 4; ++j) correlation[k + j] = correlation[k + j] * memory + t[j];
    }
    for (; k < k_count; ++k) correlation[k] = correlation[k] * memory + dot(a, b + k, w);
}

// The third difference: white hiss keeps 20 times its power, the tape's tones well under one.
inline Floats third(const float* p) { return load(p) - 3 * load(p - 1) + 3 * load(p - 2) - load(p - 3); }
inline float third1(const float* p) { return p[0] - 3 * p[-1] + 3 * p[-2] - p[-3]; }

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
    // Each window's sums four frames at a time, in floats: a window's few thousand terms lose nothing
    // that matters; the sums over windows are kept in doubles.
    Floats vel{}, ver{}, vsl{}, vsr{}, vhl{}, vhr{};
    std::size_t n = 0;
    for (; n + 4 <= w; n += 4) {
        const float* lp = l + n;
        const float* rp = r + reach + n;
        const Floats xl = load(lp), xr = load(rp);
        vel += xl * xl;
        ver += xr * xr;
        const Floats dl = xl - load(lp - 1), dr = xr - load(rp - 1);
        vsl += dl * dl;
        vsr += dr * dr;
        const Floats tl = third(lp), tr = third(rp);
        vhl += tl * tl;
        vhr += tr * tr;
    }
    double el = total(vel), er = total(ver), sl = total(vsl), sr = total(vsr), hl = total(vhl), hr = total(vhr);
    for (; n < w; ++n) {
        const float* lp = l + n;
        const float* rp = r + reach + n;
        el += double(lp[0]) * lp[0];
        er += double(rp[0]) * rp[0];
        const float dl = lp[0] - lp[-1], dr = rp[0] - rp[-1];
        sl += double(dl) * dl;
        sr += double(dr) * dr;
        const float tl = third1(lp), tr = third1(rp);
        hl += double(tl) * tl;
        hr += double(tr) * tr;
    }
    const double quiet = quiet_rms * quiet_rms * static_cast<double>(w);
    if (el < quiet && er < quiet) return;
    // Each lag's sum in floats: the measurement's whole cost.
    correlate(l, r, w, m.correlation);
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
    const float* rk = r + reach + k;
    Floats vhighs{};
    n = 0;
    for (; n + 4 <= w; n += 4) vhighs += third(l + n) * third(rk + n);
    double highs = total(vhighs);
    for (; n < w; ++n) highs += double(third1(l + n)) * third1(rk + n);
    m.shared_highs = m.shared_highs * memory + std::max(0.0, highs);
    decide(m, lag, agreement);
}

// The channels `left` and `right` of `count` interleaved frames of `c` channels, each on its own.
void deinterleave(const float* frames, std::size_t c, std::size_t left, std::size_t right, std::size_t count,
                  float* __restrict l, float* __restrict r) {
    std::size_t i = 0;
    if (c == 2 && left == 0 && right == 1) {
        // Four frames at a time: two loads, two shuffles.
        for (; i + 4 <= count; i += 4) {
            const Floats a = load(frames + 2 * i), b = load(frames + 2 * i + 4);
#if defined(__clang__)  // the same shuffle under each compiler's own name (the fuzz targets build with clang)
            const Floats even = __builtin_shufflevector(a, b, 0, 2, 4, 6), odd = __builtin_shufflevector(a, b, 1, 3, 5, 7);
#else
            using Index = std::int32_t __attribute__((vector_size(16)));
            const Floats even = __builtin_shuffle(a, b, Index{0, 2, 4, 6}), odd = __builtin_shuffle(a, b, Index{1, 3, 5, 7});
#endif
            std::memcpy(l + i, &even, sizeof even);
            std::memcpy(r + i, &odd, sizeof odd);
        }
    }
    for (; i < count; ++i) {
        l[i] = frames[i * c + left];
        r[i] = frames[i * c + right];
    }
}

// out[i] = the earlier channel read `part` of a frame before early[i] (between early[i - 1] and
// early[i]), then, when `Late`, with late[i] added and halved. No branch inside: four frames at a time.
template <bool Late>
void add_delayed(const float* early, float part, const float* late, std::size_t count, float* out) {
    std::size_t i = 0;
    if (part == 0) {
        if constexpr (!Late) {
            std::copy(early, early + count, out);
        } else {
            for (; i + 4 <= count; i += 4) {
                const Floats y = 0.5f * (load(early + i) + load(late + i));
                std::memcpy(out + i, &y, sizeof y);
            }
            for (; i < count; ++i) out[i] = 0.5f * (early[i] + late[i]);
        }
        return;
    }
    for (; i + 4 <= count; i += 4) {
        const Floats a = load(early + i), b = load(early + i - 1);
        Floats y = a + part * (b - a);
        if constexpr (Late) y = 0.5f * (y + load(late + i));
        std::memcpy(out + i, &y, sizeof y);
    }
    for (; i < count; ++i) {
        const float a = early[i], b = early[i - 1];
        const float y = a + part * (b - a);
        if constexpr (Late) out[i] = 0.5f * (y + late[i]);
        else out[i] = y;
    }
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
    // Each channel into its history, once: everything after reads the history.
    float* l = m.l.data();
    float* r = m.r.data();
    deinterleave(frames.data(), c, m.left, m.right, count, l + from, r + from);
    // The earlier channel waits for the later one. A new lag is reached gradually, as a slight change
    // of speed over a few milliseconds: a jump would cut a cycle short or repeat part of one.
    const bool left_alone = m.use.kind == K::left, right_alone = m.use.kind == K::right;
    double applied = m.applied;
    std::size_t i = 0;
    for (; i < count && applied != m.lag; ++i) {
        const std::size_t at = from + i;
        applied = applied < m.lag ? std::min(m.lag, applied + lag_glide) : std::max(m.lag, applied - lag_glide);
        const double wait_l = std::max(applied, 0.0), wait_r = std::max(-applied, 0.0);
        const auto whole_l = static_cast<std::size_t>(wait_l), whole_r = static_cast<std::size_t>(wait_r);
        const float a = delayed(l, at, whole_l, static_cast<float>(wait_l - static_cast<double>(whole_l)));
        const float b = delayed(r, at, whole_r, static_cast<float>(wait_r - static_cast<double>(whole_r)));
        out[i] = left_alone ? a : right_alone ? b : 0.5f * (a + b);
    }
    // The lag in force, for the rest of the frames: only the earlier channel is read between samples,
    // its whole frames an offset and its fraction one weight for all of them.
    const bool right_late = applied >= 0;
    const double wait = std::fabs(applied);
    auto whole = static_cast<std::size_t>(wait);
    auto part = static_cast<float>(wait - static_cast<double>(whole));
    if (part * static_cast<float>(1 / m.rate) < fine_lag_s) part = 0;
    else if ((1 - part) * static_cast<float>(1 / m.rate) < fine_lag_s) part = 0, ++whole;
    const float* early = (right_late ? l : r) + from + i - whole;
    const float* late = (right_late ? r : l) + from + i;
    const bool early_alone = right_late ? left_alone : right_alone, late_alone = right_late ? right_alone : left_alone;
    float* o = out.data() + i;
    const std::size_t rest = count - i;
    if (late_alone) std::copy(late, late + rest, o);
    else if (early_alone) add_delayed<false>(early, part, nullptr, rest, o);
    else add_delayed<true>(early, part, late, rest, o);
    m.applied = applied;
    m.since += count;
    const std::size_t history = m.window + 2 * m.max_lag + 4;
    if (m.since >= (m.measured ? m.every : m.window) && m.filled >= history) {
        m.since = 0;
        measure(m);
    }
    // The history keeps what the next measurement and the delays reach back to, moved back to the
    // start of its buffer once that holds several reads (under 200 kB a channel): a copy every second or two.
    if (m.filled > 16 * history) {
        const auto drop = static_cast<std::ptrdiff_t>(m.filled - history);
        std::copy(m.l.begin() + drop, m.l.begin() + static_cast<std::ptrdiff_t>(m.filled), m.l.begin());
        std::copy(m.r.begin() + drop, m.r.begin() + static_cast<std::ptrdiff_t>(m.filled), m.r.begin());
        m.filled = history;
    }
}

}  // namespace tramula
