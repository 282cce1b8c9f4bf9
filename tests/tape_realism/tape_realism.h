// A worn cassette path of our own: standard ROM saves rendered to audio with the faults of real decks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace realism {

// The faults of one deck and tape. Fractions are of the nominal value; levels in dB below the signal.
struct Deck {
    const char* name;
    double speed_error;   // +0.08: the deck runs 8 % fast
    double wow;           // slow speed swing (under 1 Hz), peak
    double flutter;       // fast speed swing (about 10 Hz), peak
    double jitter;        // random error of each half-cycle's length, standard deviation
    double rolloff_hz;    // the head's high-frequency loss (two poles); 0 for none
    double hiss_db;       // white noise; 0 for none
    double hum_db;        // 50 Hz mains hum; 0 for none
    int dropouts;         // short losses of level
    bool clipped;         // the recording overdriven into its limits
    std::uint32_t seed;
};

using Block = std::vector<std::uint8_t>;  // flag, data, check byte: as a TAP record holds it

// Three programs, a header and a data block each, with runs of equal bytes (long runs of 1-bits
// look like a pilot tone to a careless detector) and pseudo-random bytes.
std::vector<Block> sample_blocks(std::uint32_t seed);

// The TAP file of the blocks.
std::vector<std::uint8_t> tap_file(std::span<const Block> blocks);

// The blocks saved with standard ROM timings and played on the deck, mono at `rate`.
std::vector<float> render(std::span<const Block> blocks, const Deck& deck, double rate);

// A stereo head reading the deck's one track twice: the right channel `right_late_ms` after the
// left (a head not square to the tape), each channel with its own hiss, the right one
// `right_noisier_db` noisier; `dead` 'L' or 'R' for a channel that reads nothing, 0 for none.
struct Head {
    double right_late_ms = 0;
    double right_noisier_db = 0;
    char dead = 0;
};

// The blocks played on the deck through that head: interleaved left and right at `rate`. The left
// channel is render()'s mono signal.
std::vector<float> render_stereo(std::span<const Block> blocks, const Deck& deck, double rate, const Head& head);

// 16-bit PCM WAV, `channels` interleaved.
bool write_wav(const std::filesystem::path& path, std::span<const float> samples, double rate, int channels = 1);

// The table of decks, from clean to worn beyond repair. The capture takes the first `decoded_whole`
// whole at the default settings (speed errors of 8 % either way, wow 1 %, jitter 4 %, hiss 20 dB
// below the signal, a head's roll-off at 1.5 kHz); the rest (all the faults at once, 12 % fast,
// jitter 6 %, hiss 14 dB) may lose blocks: the benchmark shows how many.
std::span<const Deck> decks();
inline constexpr std::size_t decoded_whole = 8;

}  // namespace realism
