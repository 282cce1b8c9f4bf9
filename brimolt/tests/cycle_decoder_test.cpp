// Cycle measurement, classification and byte decoding on small sample sequences.
#include "cycle_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

using Samples = std::vector<std::int8_t>;

// A decoder reading the given samples from an in-memory stream.
struct Fixture {
    // Writes the samples to a temporary file, rewinds it so reading starts at the first sample,
    // and gives the file to the decoder's stream.
    explicit Fixture(const Samples& samples) {
        std::FILE* f = std::tmpfile();
        if (!samples.empty()) std::fwrite(samples.data(), 1, samples.size(), f);
        std::rewind(f);
        decoder.stream.file.reset(f);
    }
    brimolt::CycleDecoder decoder;
};

// `cycles` cycles, each of `high` samples at +level followed by `low` samples at -level.
Samples square(int high, int low, int level, int cycles) {
    Samples s;
    for (int c = 0; c < cycles; ++c) {
        s.insert(s.end(), high, static_cast<std::int8_t>(level));
        s.insert(s.end(), low, static_cast<std::int8_t>(-level));
    }
    return s;
}

TEST(MeasureCycle, LengthsAmplitudesAndTheHeldSample) {
    struct Case {
        const char* what;
        Samples samples;
        int result;
        int length;
        int amplitude;
    };
    // A result of 0 means a whole cycle was measured; -1 means the samples ran out before its
    // second change of sign. A zero sample counts as positive. The sample that closes a cycle
    // still raises its amplitude, as 9 does after a cycle of length 4.
    const Case cases[] = {
        {"3 and 3", square(3, 3, 5, 2), 0, 6, 5},
        {"6 and 6", square(6, 6, 5, 2), 0, 12, 5},
        {"7 and 7", square(7, 7, 5, 2), 0, 14, 5},
        {"zero counts as positive", {0, 0, 0, -5, -5, -5, 0}, 0, 6, 5},
        {"closing sample counts toward amplitude", {1, 1, -1, -1, 9}, 0, 4, 9},
        {"-128 has amplitude 128", {-128, 1, -1}, 0, 2, 128},
        {"no sample", {}, -1, 0, 0},
        {"one sample", {5}, -1, 0, 0},
        {"ends before the second change", {5, 5, -5, -5}, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.samples);
        std::uint8_t length = 0, amplitude = 0;
        EXPECT_EQ(brimolt::measure_cycle(f.decoder, length, amplitude), c.result);
        if (c.result == 0) {
            EXPECT_EQ(length, c.length);
            EXPECT_EQ(amplitude, c.amplitude);
            // The closing sample is held, not dropped, so that it can begin the next cycle.
            EXPECT_TRUE(f.decoder.sample_held);
        }
    }
}

TEST(MeasureCycle, HeldSampleBeginsTheNextCycle) {
    Fixture f({1, 1, -1, -1, 9, 9, 9, -3, -3, 2});
    std::uint8_t length = 0, amplitude = 0;
    ASSERT_EQ(brimolt::measure_cycle(f.decoder, length, amplitude), 0);
    // The second cycle begins at the held 9. Its samples 9, 9, 9, -3, -3 are closed by the 2,
    // which gives length 5 and amplitude 9.
    ASSERT_EQ(brimolt::measure_cycle(f.decoder, length, amplitude), 0);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(amplitude, 9);
}

TEST(MeasureCycle, LongCycleStaysOutOfTheBitWindows) {
    // 262 samples would wrap to 6, a bit 0, in an 8-bit count.
    Fixture f(square(131, 131, 50, 2));
    std::uint8_t length = 0, amplitude = 0;
    ASSERT_EQ(brimolt::measure_cycle(f.decoder, length, amplitude), 0);
    // The count stops at 255 instead of wrapping, so the cycle falls outside both bit windows.
    EXPECT_EQ(length, 255);
    EXPECT_EQ(brimolt::classify_cycle(length), -1);
}

TEST(ClassifyCycle, Windows) {
    // Lengths 4 to 8 give a 0 and 10 to 14 give a 1. Everything else, including 9, is no bit.
    const std::pair<int, int> cases[] = {{3, -1}, {4, 0}, {6, 0}, {8, 0}, {9, -1}, {10, 1},
                                         {12, 1}, {14, 1}, {15, -1}, {128, -1}, {255, -1}};
    for (auto [length, bit] : cases) EXPECT_EQ(brimolt::classify_cycle(static_cast<std::uint8_t>(length)), bit) << length;
}

TEST(ReadTapeByte, BytesAndFailures) {
    auto cycles = [](std::initializer_list<int> lengths, int level = 20) {
        Samples s;
        for (int n : lengths) {
            // Each cycle splits its n samples as n/2 high and the rest low; 9, for example,
            // becomes 4 and 5.
            Samples c = square(n / 2, n - n / 2, level, 1);
            s.insert(s.end(), c.begin(), c.end());
        }
        // This sample begins what would be the next cycle, and so closes the last one.
        s.push_back(static_cast<std::int8_t>(level));  // closes the last cycle
        return s;
    };
    struct Case {
        const char* what;
        Samples samples;
        int result;
    };
    const Case cases[] = {
        {"129", cycles({12, 6, 6, 6, 6, 6, 6, 12}), 129},
        {"0", cycles({6, 6, 6, 6, 6, 6, 6, 6}), 0},
        {"255", cycles({12, 12, 12, 12, 12, 12, 12, 12}), 255},
        {"weak cycle", cycles({6, 6, 6, 6, 6, 6, 6, 6}, 1), brimolt::weak_cycle},
        {"length 9", cycles({6, 9, 6, 6, 6, 6, 6, 6}), brimolt::no_bit},
        {"length 15", cycles({15}), brimolt::no_bit},
        {"ends in the fifth cycle", [] {
             // Four cycles of 6 samples, then two samples that never change sign, so the fifth
             // cycle is not closed.
             Samples s = square(3, 3, 20, 4);
             s.insert(s.end(), {20, 20});
             return s;
         }(), brimolt::input_end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.samples);
        EXPECT_EQ(brimolt::read_tape_byte(f.decoder), c.result);
    }
}

}  // namespace
