// The timing-learning reader on square-wave recordings of blocks at several speeds and timings.
#include "learning_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tape_fixtures.h"

namespace {

using testsupport::Bytes;

// Half-pulse lengths in T-states of the 3.5 MHz clock.
struct Timing {
    double pilot, sync1, sync2, bit0, bit1;
    int pulses;
};
constexpr Timing rom_data = {2168, 667, 735, 855, 1710, 3223};
// Samples per T-state at 11111 samples per second.
constexpr double per_tstate = 11111.0 / 3500000.0;

Timing at_speed(const Timing& t, double speed) {
    return {t.pilot / speed, t.sync1 / speed, t.sync2 / speed, t.bit0 / speed, t.bit1 / speed, t.pulses};
}

// A square-wave recording whose edges fall at fractional times, each sample at the level of the
// half-pulse it lies in, as a sampled tape gives them; silence is 0.
struct Tape {
    std::vector<std::int8_t> samples;
    double time = 0;  // in samples
    int level = 60;
    void pulse(double tstates) {
        time += tstates * per_tstate;
        while (static_cast<double>(samples.size()) < time) samples.push_back(static_cast<std::int8_t>(level));
        level = -level;
    }
    void silence(int count) {
        samples.insert(samples.end(), static_cast<std::size_t>(count), 0);
        time = static_cast<double>(samples.size());
    }
    // Pilot start, data start and end, in samples.
    struct Places {
        double pilot, data, end;
    };
    Places block(const Timing& t, const Bytes& bytes) {
        Places p{time, 0, 0};
        for (int i = 0; i < t.pulses; ++i) pulse(t.pilot);
        pulse(t.sync1);
        pulse(t.sync2);
        p.data = time;
        for (std::uint8_t byte : bytes)
            for (int bit = 7; bit >= 0; --bit) {
                pulse((byte >> bit) & 1 ? t.bit1 : t.bit0);
                pulse((byte >> bit) & 1 ? t.bit1 : t.bit0);
            }
        p.end = time;
        return p;
    }
};

std::vector<decoder::LearntBlock> read_all(const std::vector<std::int8_t>& samples) {
    decoder::LearningReader r;
    std::vector<decoder::LearntBlock> blocks;
    std::span<const std::int8_t> rest(samples);
    while (!rest.empty()) {
        bool ready = false;
        rest = rest.subspan(decoder::learning_feed(r, rest, ready));
        if (ready) blocks.push_back(r.block);
    }
    while (decoder::learning_finish(r)) blocks.push_back(r.block);
    return blocks;
}

struct Case {
    const char* name;
    Timing timing;
};

// Every length learnt within 2 % (the syncs, single pulses, within a sample), the bytes whole.
void expect_learnt(const decoder::LearntBlock& b, const Timing& t, const Bytes& bytes, const Tape::Places& p) {
    EXPECT_EQ(b.bytes, bytes);
    EXPECT_EQ(b.check, 0);
    EXPECT_NEAR(b.pilot_half, t.pilot * per_tstate, 0.02 * t.pilot * per_tstate);
    EXPECT_NEAR(b.pilot_pulses, t.pulses, 2);
    EXPECT_NEAR(b.sync1, t.sync1 * per_tstate, 1.0);
    EXPECT_NEAR(b.sync2, t.sync2 * per_tstate, 1.0);
    EXPECT_NEAR(b.bit0_half, t.bit0 * per_tstate, 0.02 * t.bit0 * per_tstate);
    EXPECT_NEAR(b.bit1_half, t.bit1 * per_tstate, 0.02 * t.bit1 * per_tstate);
    EXPECT_NEAR(static_cast<double>(b.pilot_start), p.pilot, 2 * t.pilot * per_tstate + 1);
    EXPECT_NEAR(static_cast<double>(b.data_start), p.data, 1.0);
    EXPECT_NEAR(static_cast<double>(b.end), p.end, 2.0);  // a last cycle cut by silence is judged by its first half
}

TEST(LearningReader, LearnsEachBlocksTimingsAndReadsItsBytes) {
    const Case cases[] = {
        {"ROM timings at 0.6", at_speed(rom_data, 0.6)},
        {"ROM timings", rom_data},
        {"ROM timings at 1.4", at_speed(rom_data, 1.4)},
        {"ROM timings at 1.6", at_speed(rom_data, 1.6)},
        {"pilot 10 % faster, short, bits of its own", {2168 / 1.1, 520, 560, 540, 1080, 900}},
        {"fast bits under a ROM pilot", {2168, 667, 735, 570, 1140, 3223}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = testsupport::tape_block(0xFF, testsupport::pseudo_random(300, 7));
        Tape tape;
        tape.silence(3000);
        const Tape::Places p = tape.block(c.timing, bytes);
        tape.silence(3000);
        const auto blocks = read_all(tape.samples);
        ASSERT_EQ(blocks.size(), 1u);
        expect_learnt(blocks[0], c.timing, bytes, p);
    }
}

// A header and a faster data block, with a loader's clicks between them and no pause after the
// data: both are read, in order, and the clicks are no block.
TEST(LearningReader, ReadsBlocksInOrderPastClicksAndAtTheInputsEnd) {
    const Bytes header = testsupport::header_block(3, "turbo", 200, 32768);
    const Bytes data = testsupport::tape_block(0xFF, testsupport::pseudo_random(200, 3));
    const Timing header_timing = {2168, 667, 735, 855, 1710, 8063};
    const Timing data_timing = at_speed(rom_data, 1.4);
    Tape tape;
    tape.silence(500);
    const Tape::Places ph = tape.block(header_timing, header);
    tape.silence(2000);
    for (int i = 0; i < 40; ++i) {
        tape.pulse(300 + 97 * (i % 7));
        tape.pulse(5000);
    }
    tape.silence(2000);
    const Tape::Places pd = tape.block(data_timing, data);
    const auto blocks = read_all(tape.samples);
    ASSERT_EQ(blocks.size(), 2u);
    expect_learnt(blocks[0], header_timing, header, ph);
    expect_learnt(blocks[1], data_timing, data, pd);
}

}  // namespace
