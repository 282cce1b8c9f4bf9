// A recording laid out as a tape file holds it: ROM blocks, other loaders' blocks, stretches kept
// as they are and silences, in the tape's order, with lengths in T-states of the 3.5 MHz clock.
#include "tape_layout.h"

#include <cmath>
#include <cstdlib>

namespace decoder {
namespace {

bool near(double measured, double reference, double tolerance) {
    return std::abs(measured - reference) <= tolerance * reference;
}

// The ROM block read where this learnt block's data begins, with the same bytes, or -1.
long rom_block_at(const LearntBlock& b, std::span<const RomBlockRead> rom) {
    for (std::size_t i = 0; i < rom.size(); ++i) {
        const auto d = static_cast<long long>(rom[i].data_start) - static_cast<long long>(b.data_start);
        if (std::llabs(d) <= 16 && rom[i].bytes == b.bytes) return static_cast<long>(i);
    }
    return -1;
}

bool has_rom_timings(const LearntBlock& b, double tstates_per_sample) {
    const double t = tstates_per_sample;
    const double pulses = b.bytes[0] < 128 ? rom_header_pulses : rom_data_pulses;
    return near(b.pilot_pulses, pulses, rom_tolerance) && near(b.bit0_half * t, rom_bit0, rom_tolerance) && near(b.bit1_half * t, rom_bit1, rom_tolerance) &&
           near((b.sync1 + b.sync2) * t, rom_sync1 + rom_sync2, 2 * rom_tolerance);
}

std::uint32_t tstates(double samples, double tstates_per_sample) {
    return static_cast<std::uint32_t>(std::lround(samples * tstates_per_sample));
}

std::uint32_t milliseconds(std::uint64_t samples, double tstates_per_sample) {
    return static_cast<std::uint32_t>(std::lround(static_cast<double>(samples) * tstates_per_sample / 3500.0));
}

// The time base of the ROM block nearest to `at`, or the nominal one.
double time_base_near(const std::vector<TapePiece>& blocks, std::uint64_t at) {
    double best = nominal_tstates_per_sample;
    std::uint64_t distance = UINT64_MAX;
    for (const TapePiece& p : blocks) {
        if (p.kind != PieceKind::standard) continue;
        const std::uint64_t d = at < p.start ? p.start - at : at >= p.end ? at - p.end : 0;
        if (d < distance) {
            distance = d;
            best = p.tstates_per_sample;
        }
    }
    return best;
}

// The stretch [from, to) between blocks as direct recordings and silences; a silence goes to the
// piece before it as its pause, or is a pause of its own at the tape's start.
void lay_out_gap(std::span<const std::int8_t> samples, std::uint64_t from, std::uint64_t to, double tstates_per_sample,
                 std::vector<TapePiece>& pieces) {
    const auto shortest_silence = static_cast<std::uint64_t>(shortest_pause_ms * 3500.0 / tstates_per_sample);
    // Stretches of signal, silences of at least shortest_silence between them. Signal is a change
    // of polarity beside a sample of silence_level or more: a level held off 0 is as silent as
    // one near it.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> signal;
    for (std::uint64_t i = from + 1; i < to; ++i) {
        const int a = samples[i - 1];
        const int s = samples[i];
        if (sample_polarity(samples[i - 1]) == sample_polarity(samples[i])) continue;
        if (std::abs(a) < silence_level && std::abs(s) < silence_level) continue;
        if (signal.empty() || i - signal.back().second >= shortest_silence) signal.push_back({i - 1, i});
        signal.back().second = i + 1;
    }
    std::uint64_t at = from;
    auto add_silence = [&](std::uint64_t until) {
        if (until <= at) return;
        const std::uint32_t ms = milliseconds(until - at, tstates_per_sample);
        if (!pieces.empty())
            pieces.back().pause_ms += ms;
        else if (ms > 0)
            pieces.push_back({PieceKind::pause, at, until, 0, {}, tstates_per_sample, ms});
        at = until;
    };
    for (const auto& [start, end] : signal) {
        if (end - start < shortest_direct) continue;  // counted in the silence around it
        add_silence(start);
        pieces.push_back({PieceKind::direct, start, end, 0, {}, tstates_per_sample, 0});
        at = end;
    }
    add_silence(to);
}

}  // namespace

std::vector<TapePiece> lay_out_tape(std::span<const std::int8_t> samples, std::span<const LearntBlock> learnt,
                                    std::span<const RomBlockRead> rom) {
    // The blocks first, each ROM block with its own time base, then the others against them.
    std::vector<TapePiece> blocks;
    for (std::size_t i = 0; i < learnt.size(); ++i) {
        const LearntBlock& b = learnt[i];
        TapePiece p{PieceKind::turbo, b.pilot_start, b.end, i, {}, 0, 0};
        const long r = rom_block_at(b, rom);
        const double own = rom_pilot / b.pilot_half;
        if (r >= 0 && has_rom_timings(b, own)) {
            p.kind = PieceKind::standard;
            p.block = static_cast<std::size_t>(r);
            p.tstates_per_sample = own;
        }
        blocks.push_back(p);
    }
    for (TapePiece& p : blocks) {
        if (p.kind != PieceKind::turbo) continue;
        const LearntBlock& b = learnt[p.block];
        const double t = time_base_near(blocks, p.start);
        p.tstates_per_sample = t;
        p.timing = {tstates(b.pilot_half, t), b.pilot_pulses, tstates(b.sync1, t), tstates(b.sync2, t),
                    tstates(b.bit0_half, t), tstates(b.bit1_half, t)};
    }
    std::vector<TapePiece> pieces;
    std::uint64_t at = 0;
    for (const TapePiece& p : blocks) {
        lay_out_gap(samples, at, p.start, time_base_near(blocks, p.start), pieces);
        pieces.push_back(p);
        at = p.end;
    }
    lay_out_gap(samples, at, samples.size(), time_base_near(blocks, at), pieces);
    return pieces;
}

}  // namespace decoder
