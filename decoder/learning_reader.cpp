// The timing-learning reader: blocks of any loader, their pilot, sync and bit lengths learnt from
// each block itself, fed samples by whoever has them.
#include "learning_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace decoder {
namespace {

// A TAP record's worth of bytes, two half-pulses a bit, and the pulse that ended them.
constexpr std::size_t longest_data = longest_block * 16 + 1;

double pilot_mean(const LearningReader& r) { return r.run_sum / r.run; }

// How much longer the pilot's half-pulses above 0 are than those below, halved: a signal whose
// rest level is off 0 moves every change of polarity the same way, which the sync's two single
// half-pulses are corrected for (a whole cycle, as the pilot and the bits are measured, is not moved).
double polarity_skew(const LearningReader& r) {
    const std::uint32_t low = r.run - r.run_high;
    if (r.run_high == 0 || low == 0) return 0;
    return (r.run_high_sum / r.run_high - (r.run_sum - r.run_high_sum) / low) / 2;
}

double corrected(const HalfPulse& h, double skew) { return h.high ? h.length - skew : h.length + skew; }

std::uint64_t sample_at(double time) { return static_cast<std::uint64_t>(std::ceil(std::max(time, 0.0))); }

void start_search(LearningReader& r) {
    r.phase = LearnPhase::pilot_search;
    r.run = 0;
    r.run_sum = 0;
    r.data.clear();
}

// The two bit cycles' lengths: two means over the first data cycles, from their shortest and
// longest. A block whose first cycles are all of one length (bytes of equal bits) is placed by
// the pilot: a ROM bit 0 is 0.79 pilot half-pulses, a bit 1 1.58.
void learn_bits(const std::vector<double>& cycles, double pilot, double& c0, double& c1) {
    c0 = *std::min_element(cycles.begin(), cycles.end());
    c1 = *std::max_element(cycles.begin(), cycles.end());
    for (int round = 0; round < 8 && c1 >= 1.4 * c0; ++round) {
        double sum[2] = {0, 0};
        int count[2] = {0, 0};
        for (double c : cycles) {
            const int k = std::abs(c - c0) <= std::abs(c - c1) ? 0 : 1;
            sum[k] += c;
            ++count[k];
        }
        if (count[0] == 0 || count[1] == 0) break;
        c0 = sum[0] / count[0];
        c1 = sum[1] / count[1];
    }
    if (c1 >= 1.4 * c0) return;
    double mean = 0;
    for (double c : cycles) mean += c;
    mean /= static_cast<double>(cycles.size());
    if (mean < 1.2 * pilot) {
        c0 = mean;
        c1 = 2 * mean;
    } else {
        c1 = mean;
        c0 = mean / 2;
    }
}

// Decodes the data half-pulses gathered; what follows the last whole byte is searched again.
// Without at_end the last half-pulse is the one that stopped the gathering: it may close the
// block's last cycle, which silence after the block lengthens, so that cycle is then judged by
// its first half alone.
bool close_block(LearningReader& r, bool at_end) {
    const double pilot = pilot_mean(r);
    std::vector<HalfPulse> data;
    data.swap(r.data);
    const std::size_t usable = data.size() - (at_end || data.empty() ? 0 : 1);
    std::vector<double> cycles;
    for (std::size_t k = 0; k + 1 < usable && cycles.size() < learning_cycles; k += 2)
        cycles.push_back(data[k].length + data[k + 1].length);
    std::size_t consumed = 0;
    LearntBlock& b = r.block;
    b = LearntBlock{};
    if (!cycles.empty()) {
        double c0 = 0;
        double c1 = 0;
        learn_bits(cycles, pilot, c0, c1);
        const double spread = (c1 - c0) / 2;
        const double middle = (c0 + c1) / 2;
        double sum[2] = {0, 0};
        int count[2] = {0, 0};
        int value = 0;
        int bits = 0;
        for (std::size_t k = 0; k + 1 < data.size() && b.bytes.size() < longest_block; k += 2) {
            const bool closing = k + 1 >= usable;
            if (closing && bits != 7) break;
            const double cycle = closing ? 2 * data[k].length : data[k].length + data[k + 1].length;
            int bit = -1;
            if (cycle >= c0 - spread && cycle < middle) bit = 0;
            if (cycle >= middle && cycle <= c1 + spread) bit = 1;
            if (bit < 0) break;
            if (!closing) {
                sum[bit] += cycle;
                ++count[bit];
            }
            value = value * 2 + bit;
            if (++bits < 8) continue;
            b.bytes.push_back(static_cast<std::uint8_t>(value));
            b.check ^= static_cast<std::uint8_t>(value);
            value = 0;
            bits = 0;
            consumed = k + 2;
            b.end = sample_at(data[k].start + cycle);
        }
        b.bit0_half = count[0] != 0 ? sum[0] / count[0] / 2 : c0 / 2;
        b.bit1_half = count[1] != 0 ? sum[1] / count[1] / 2 : c1 / 2;
    }
    const bool ready = !b.bytes.empty();
    if (ready) {
        b.pilot_half = pilot;
        b.pilot_pulses = r.run;
        b.sync1 = r.sync1;
        b.sync2 = r.sync2;
        b.pilot_start = sample_at(r.run_start);
        b.data_start = sample_at(data.front().start);
    }
    for (std::size_t k = data.size(); k > consumed; --k) r.pending.push_front(data[k - 1]);
    start_search(r);
    return ready;
}

// One half-pulse in the phase at hand; true when it completed a block.
bool take_half(LearningReader& r, const HalfPulse& h) {
    const bool strong = h.amplitude >= minimum_amplitude;
    switch (r.phase) {
        case LearnPhase::pilot_search:
            if (r.run > 0 && strong) {
                const double mean = pilot_mean(r);
                if (std::abs(h.length - mean) <= pilot_spread * mean + 1.0) {
                    ++r.run;
                    r.run_sum += h.length;
                    if (h.high) {
                        ++r.run_high;
                        r.run_high_sum += h.length;
                    }
                    return false;
                }
                if (r.run >= learnt_pilot_needed && h.length < sync_fraction * mean) {
                    r.sync1 = corrected(h, polarity_skew(r));
                    r.phase = LearnPhase::sync2;
                    return false;
                }
            }
            r.run = strong ? 1 : 0;
            r.run_sum = strong ? h.length : 0;
            r.run_high = strong && h.high ? 1 : 0;
            r.run_high_sum = strong && h.high ? h.length : 0;
            r.run_start = h.start;
            return false;
        case LearnPhase::sync2:
            r.sync2 = corrected(h, polarity_skew(r));
            r.phase = LearnPhase::data;
            r.data.clear();
            return false;
        case LearnPhase::data:
            r.data.push_back(h);
            if (strong && h.length <= data_longest * pilot_mean(r) && r.data.size() < longest_data) return false;
            return close_block(r, false);
    }
    return false;
}

// Takes the half-pulses waiting, in order; true as soon as one completes a block.
bool take_pending(LearningReader& r) {
    while (!r.pending.empty()) {
        const HalfPulse h = r.pending.front();
        r.pending.pop_front();
        if (take_half(r, h)) return true;
    }
    return false;
}

std::uint8_t size_of(std::int8_t sample) { return static_cast<std::uint8_t>(std::abs(static_cast<int>(sample))); }

}  // namespace

std::size_t learning_feed(LearningReader& r, std::span<const std::int8_t> samples, bool& block_ready) {
    block_ready = take_pending(r);
    if (block_ready) return 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::int8_t s = samples[i];
        const std::uint64_t at = r.position++;
        if (!r.started) {
            r.started = true;
            r.previous = s;
            r.last_crossing = static_cast<double>(at);
            r.amplitude = size_of(s);
            continue;
        }
        if (sample_polarity(s) == sample_polarity(r.previous)) {
            r.amplitude = std::max(r.amplitude, size_of(s));
            r.previous = s;
            continue;
        }
        // The change of polarity placed where the line between the two samples crosses 0.
        const double crossing = static_cast<double>(at - 1) + r.previous / static_cast<double>(r.previous - s);
        const HalfPulse h{r.last_crossing, crossing - r.last_crossing, r.amplitude, r.previous >= 0};
        r.last_crossing = crossing;
        r.amplitude = size_of(s);
        r.previous = s;
        if (take_half(r, h) || take_pending(r)) {
            block_ready = true;
            return i + 1;
        }
    }
    return samples.size();
}

bool learning_finish(LearningReader& r) {
    if (take_pending(r)) return true;
    if (!r.flushed && r.started) {
        r.flushed = true;
        const HalfPulse h{r.last_crossing, static_cast<double>(r.position) - r.last_crossing, r.amplitude, r.previous >= 0};
        if (take_half(r, h) || take_pending(r)) return true;
    }
    if (r.phase != LearnPhase::data) return false;
    return close_block(r, true) || take_pending(r) || learning_finish(r);
}

}  // namespace decoder
