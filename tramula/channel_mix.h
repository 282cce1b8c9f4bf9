// A stereo head's two readings of the tape's one track made into the line input's one signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tramula {

// TRAMULA_CHANNEL: what the line takes from a source of two or more channels.
enum class ChannelSetting { automatic, left, right, mix };

// Reads TRAMULA_CHANNEL's value: "auto", "left", "right" or "mix". False when it is none of them.
bool parse_channel_setting(std::string_view text, ChannelSetting& setting);

// What the line is taking: for a mono source nothing to say.
struct ChannelUse {
    enum Kind : std::uint8_t { mono, both, left, right, mixed } kind = mono;
    double lag_ms = 0;  // both: how much later the right channel comes than the left (negative: earlier)
};

// The text the block monitor shows for it ("L+R 0.25 ms", "solo L"); empty for mono.
std::string_view channel_use_text(const ChannelUse& use, std::span<char> buffer);

// Combines the frames of a source with two or more channels (`left` and `right` their indices;
// every channel counts for `mix`). In automatic use it measures, on stretches of the audio with signal,
// how far apart the two channels are and how clean each is: it adds them once aligned (their hiss is
// their own, so the sum is cleaner than either), or takes one alone when the other is silent, carries
// hum alone or is much noisier.
struct ChannelMixer {
    ChannelSetting setting = ChannelSetting::automatic;
    std::size_t channels = 1, left = 0, right = 1;
    double rate = 0;
    std::size_t max_lag = 0;         // the search's reach either way, in frames
    std::size_t window = 0;          // frames measured at a time
    std::size_t every = 0;           // frames between two measurements, once the lag is known
    // The two channels' recent history, for the measurement and the alignment (`filled` frames of it
    // in use).
    std::vector<float> l, r;
    std::size_t filled = 0;          // frames in the history
    std::size_t since = 0;           // frames since the last measurement
    // What the measurements found, each a decaying sum over the windows with signal.
    std::vector<double> correlation; // of the left with the right `k - max_lag` frames later
    double energy_l = 0, energy_r = 0, slope_l = 0, slope_r = 0, hiss_l = 0, hiss_r = 0;
    double shared_highs = 0;          // the part of the highs' energy both channels carry
    bool measured = false;
    // What is applied: the right channel read `lag` frames later than the left (fractional).
    ChannelUse use;
    double lag = 0;
    double applied = 0;              // the lag in force, on its way to `lag`
};

// Ready for a source of `channels` channels at `rate`.
void mixer_start(ChannelMixer& m, ChannelSetting setting, std::size_t channels, std::size_t left, std::size_t right, double rate);

// The frames (interleaved) made into one signal, a sample for each frame.
void mixer_take(ChannelMixer& m, std::span<const float> frames, std::vector<float>& out);

}  // namespace tramula
