// A worn cassette path: standard ROM timings, then speed errors, jitter, head and coupling filters,
// hum, hiss, dropouts and clipping, all from fixed seeds.
#include "tape_realism.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <random>

namespace realism {
namespace {

constexpr double clock_hz = 3500000.0;
constexpr int pilot_t = 2168, sync1_t = 667, sync2_t = 735, bit0_t = 855, bit1_t = 1710;
constexpr int header_pilot = 8063, data_pilot = 3223;  // half-cycles
constexpr double pause_s = 1.0, lead_s = 0.5, last_level_s = 0.001;
constexpr double level = 0.5;

constexpr std::array<Deck, 12> table{{
    {"clean", 0, 0, 0, 0, 0, 0, 0, 0, false, 1},
    {"mild", 0.03, 0.003, 0.001, 0.01, 6000, 40, 50, 0, false, 2},
    {"fast 8 %", 0.08, 0.005, 0.002, 0.02, 4000, 30, 0, 0, false, 3},
    {"slow 8 %", -0.08, 0.005, 0.002, 0.02, 4000, 30, 0, 0, false, 4},
    {"wow 1 %", 0.04, 0.01, 0.003, 0.03, 5000, 30, 40, 0, false, 5},
    {"jitter 4 %", 0.06, 0.005, 0.002, 0.04, 5000, 30, 0, 0, false, 6},
    {"hiss 20 dB", -0.05, 0.005, 0.002, 0.03, 5000, 20, 30, 0, false, 7},
    {"dull 1.5 kHz", 0.05, 0.005, 0.002, 0.02, 1500, 35, 0, 0, false, 8},
    {"worn", -0.07, 0.01, 0.003, 0.04, 2500, 20, 35, 2, true, 9},
    {"fast 12 %", 0.12, 0.01, 0.003, 0.04, 4000, 25, 0, 2, false, 10},
    {"jitter 6 %", 0.04, 0.01, 0.003, 0.06, 3000, 20, 0, 0, false, 11},
    {"hiss 14 dB", 0.04, 0.01, 0.003, 0.03, 3000, 14, 30, 3, true, 12},
}};

Block make_block(std::uint8_t flag, std::span<const std::uint8_t> data) {
    Block b(data.size() + 1);
    b[0] = flag;
    std::copy(data.begin(), data.end(), b.begin() + 1);
    std::uint8_t check = 0;
    for (std::uint8_t x : b) check ^= x;
    b.push_back(check);
    return b;
}

struct HalfCycles {
    std::vector<int> t_states;  // 0 marks a pause
    void add(int t, int count = 1) { t_states.insert(t_states.end(), static_cast<std::size_t>(count), t); }
};

}  // namespace

std::span<const Deck> decks() { return table; }

std::vector<Block> sample_blocks(std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Block> blocks;
    const std::array<std::size_t, 3> lengths{120, 700, 1400};
    for (std::size_t p = 0; p < lengths.size(); ++p) {
        std::vector<std::uint8_t> data(lengths[p]);
        for (auto& x : data) x = static_cast<std::uint8_t>(random());
        // Runs of 0xFF (512 one-bits), of zeros, and a screen-like stripe.
        std::fill_n(data.begin() + 10, 64, 0xFF);
        std::fill_n(data.begin() + 80, 32, 0x00);
        std::array<std::uint8_t, 17> header{3};  // code
        char name[11];
        std::snprintf(name, sizeof name, "prog%-6zu", p);
        std::copy_n(name, 10, header.begin() + 1);
        header[11] = static_cast<std::uint8_t>(lengths[p]);
        header[12] = static_cast<std::uint8_t>(lengths[p] >> 8);
        header[13] = 0x00;
        header[14] = 0x80;
        blocks.push_back(make_block(0x00, header));
        blocks.push_back(make_block(0xFF, data));
    }
    return blocks;
}

std::vector<std::uint8_t> tap_file(std::span<const Block> blocks) {
    std::vector<std::uint8_t> tap;
    for (const Block& b : blocks) {
        tap.push_back(static_cast<std::uint8_t>(b.size()));
        tap.push_back(static_cast<std::uint8_t>(b.size() >> 8));
        tap.insert(tap.end(), b.begin(), b.end());
    }
    return tap;
}

namespace {

// The tape as the head reads it, before the line's own noise: `delay` seconds later than the
// reference, with the same deck (the same random speed and jitter) whatever the delay.
struct Path {
    std::vector<float> out;
    std::mt19937 random;
    std::normal_distribution<double> normal{0.0, 1.0};
};

Path render_path(std::span<const Block> blocks, const Deck& deck, double rate, double delay) {
    HalfCycles h;
    for (const Block& b : blocks) {
        h.add(pilot_t, b[0] < 0x80 ? header_pilot : data_pilot);
        h.add(sync1_t);
        h.add(sync2_t);
        for (std::uint8_t byte : b)
            for (int bit = 7; bit >= 0; --bit) h.add((byte >> bit) & 1 ? bit1_t : bit0_t, 2);
        h.add(0);
    }
    Path path{{}, std::mt19937(deck.seed)};
    std::mt19937& random = path.random;
    std::normal_distribution<double>& normal = path.normal;
    std::uniform_real_distribution<double> phase(0.0, 2 * std::numbers::pi);
    const double wow_phase = phase(random), flutter_phase = phase(random);

    // Edges in playback time; the tape's own time runs at the deck's (varying) speed.
    std::vector<float>& out = path.out;
    out.assign(static_cast<std::size_t>(lead_s * rate), 0.0f);
    double t = lead_s;
    double v = level;
    auto fill = [&](double from, double to, double value) {
        // Each output sample holds the mean of the signal over its period: edges fall between samples.
        const double a = (from + delay) * rate, b = (to + delay) * rate;
        const auto last = static_cast<std::size_t>(b) + 1;
        if (out.size() < last + 1) out.resize(last + 1, 0.0f);
        for (auto i = static_cast<std::size_t>(a); i < last; ++i) {
            const double lo = std::max(a, static_cast<double>(i)), hi = std::min(b, static_cast<double>(i + 1));
            if (hi > lo) out[i] += static_cast<float>(value * (hi - lo));
        }
    };
    for (int ts : h.t_states) {
        const double speed = (1 + deck.speed_error) *
                             (1 + deck.wow * std::sin(2 * std::numbers::pi * 0.6 * t + wow_phase) +
                              deck.flutter * std::sin(2 * std::numbers::pi * 9.0 * t + flutter_phase));
        if (ts == 0) {
            // The ROM leaves the output at the level after the block's last edge; that level holds
            // (as a tape player holds it for 1 ms) before the line rests for the pause.
            fill(t, t + last_level_s, v);
            t += pause_s;
            v = level;
            continue;
        }
        const double d = ts / clock_hz * std::max(0.2, 1 + deck.jitter * normal(random)) / speed;
        fill(t, t + d, v);
        t += d;
        v = -v;
    }
    out.resize(static_cast<std::size_t>((t + lead_s) * rate), 0.0f);

    // The head's roll-off (two poles), then the AC coupling of the line (one pole at 20 Hz).
    if (deck.rolloff_hz > 0) {
        const double a = 1 - std::exp(-2 * std::numbers::pi * deck.rolloff_hz / rate);
        double y1 = 0, y2 = 0;
        for (float& x : out) {
            y1 += a * (x - y1);
            y2 += a * (y1 - y2);
            x = static_cast<float>(y2);
        }
    }
    const double hp = std::exp(-2 * std::numbers::pi * 20.0 / rate);
    double last_in = 0, y = 0;
    for (float& x : out) {
        y = hp * (y + x - last_in);
        last_in = x;
        x = static_cast<float>(y);
    }
    // Dropouts: the level falls to a third for 10 to 40 ms.
    std::uniform_real_distribution<double> where(lead_s, t);
    for (int i = 0; i < deck.dropouts; ++i) {
        const auto from = static_cast<std::size_t>(where(random) * rate);
        const auto length = static_cast<std::size_t>((0.01 + 0.03 * (i % 2)) * rate);
        for (std::size_t n = from; n < std::min(out.size(), from + length); ++n) out[n] *= 0.33f;
    }
    return path;
}

// The line's own hum and hiss (and the clipping after them), drawn from the path's generator.
// `noisier` dB more hiss than the deck's (at least 40 dB under the signal, from a deck without any).
void add_noise(std::vector<float>& out, const Deck& deck, double rate, std::mt19937& random, std::normal_distribution<double>& normal,
               double noisier = 0) {
    const double hum = deck.hum_db > 0 ? level * std::pow(10.0, -deck.hum_db / 20) : 0;
    const double hiss_db = noisier > 0 ? (deck.hiss_db > 0 ? deck.hiss_db : 40) - noisier : deck.hiss_db;
    const double hiss = deck.hiss_db > 0 || noisier > 0 ? level * std::pow(10.0, -hiss_db / 20) : 0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        double x = out[n] + hum * std::sin(2 * std::numbers::pi * 50.0 * n / rate) + hiss * normal(random);
        if (deck.clipped) x = std::clamp(x * 2.0, -0.8, 0.8);
        out[n] = static_cast<float>(x);
    }
}

}  // namespace

std::vector<float> render(std::span<const Block> blocks, const Deck& deck, double rate) {
    Path path = render_path(blocks, deck, rate, 0);
    add_noise(path.out, deck, rate, path.random, path.normal);
    return path.out;
}

std::vector<float> render_stereo(std::span<const Block> blocks, const Deck& deck, double rate, const Head& head) {
    Path left = render_path(blocks, deck, rate, 0);
    Path right = render_path(blocks, deck, rate, head.right_late_ms / 1000);
    right.out.resize(left.out.size(), 0.0f);
    // Each channel's own hiss: the right one from a generator of its own.
    add_noise(left.out, deck, rate, left.random, left.normal);
    std::mt19937 random(deck.seed + 1000);
    add_noise(right.out, deck, rate, random, right.normal, head.right_noisier_db);
    if (head.dead != 0) {
        // A channel that reads nothing: the line's faint hiss alone, 60 dB under the tape.
        std::vector<float>& dead = head.dead == 'L' ? left.out : right.out;
        std::normal_distribution<double> normal(0.0, level / 1000);
        for (float& x : dead) x = static_cast<float>(normal(random));
    }
    std::vector<float> out(left.out.size() * 2);
    for (std::size_t n = 0; n < left.out.size(); ++n) {
        out[2 * n] = left.out[n];
        out[2 * n + 1] = right.out[n];
    }
    return out;
}

bool write_wav(const std::filesystem::path& path, std::span<const float> samples, double rate, int channels) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f) return false;
    const auto r = static_cast<std::uint32_t>(rate), bytes = static_cast<std::uint32_t>(samples.size() * 2);
    const auto c = static_cast<std::uint32_t>(channels);
    auto u32 = [&](std::uint32_t x) { for (int i = 0; i < 4; ++i) std::fputc(static_cast<int>(x >> (8 * i) & 0xFF), f.get()); };
    auto u16 = [&](std::uint32_t x) { for (int i = 0; i < 2; ++i) std::fputc(static_cast<int>(x >> (8 * i) & 0xFF), f.get()); };
    std::fputs("RIFF", f.get());
    u32(36 + bytes);
    std::fputs("WAVEfmt ", f.get());
    u32(16);
    u16(1);
    u16(c);
    u32(r);
    u32(r * 2 * c);
    u16(2 * c);
    u16(16);
    std::fputs("data", f.get());
    u32(bytes);
    for (float x : samples) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767))));
    return std::ferror(f.get()) == 0;
}

}  // namespace realism
