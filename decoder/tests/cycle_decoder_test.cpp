// Cycle measurement, classification, byte assembly and whole blocks on small sample sequences.
#include "cycle_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Samples = std::vector<std::int8_t>;

Samples square(int high, int low, int level, int cycles) {
    Samples s;
    for (int c = 0; c < cycles; ++c) {
        s.insert(s.end(), high, static_cast<std::int8_t>(level));
        s.insert(s.end(), low, static_cast<std::int8_t>(-level));
    }
    return s;
}

// Cycles of the given lengths, half high and half low, closed by one more high sample.
Samples cycles(std::initializer_list<int> lengths, int level = 20) {
    Samples s;
    for (int n : lengths) {
        Samples c = square(n / 2, n - n / 2, level, 1);
        s.insert(s.end(), c.begin(), c.end());
    }
    s.push_back(static_cast<std::int8_t>(level));
    return s;
}

struct Measured {
    int closed = 0;  // cycles closed
    int length = 0;
    int amplitude = 0;
};

Measured measure_all(decoder::CycleMeter& meter, const Samples& samples) {
    Measured m;
    for (std::int8_t s : samples) {
        std::uint8_t length = 0, amplitude = 0;
        if (decoder::measure_cycle(meter, s, length, amplitude) == 0) {
            ++m.closed;
            m.length = length;
            m.amplitude = amplitude;
        }
    }
    return m;
}

TEST(MeasureCycle, LengthsAmplitudesAndTheClosingSample) {
    struct Case {
        const char* what;
        Samples samples;
        int closed;
        int length;
        int amplitude;
    };
    const Case cases[] = {
        {"3 and 3", square(3, 3, 5, 1), 0, 0, 0},
        {"3 and 3, closed", cycles({6}, 5), 1, 6, 5},
        {"6 and 6", square(6, 6, 5, 2), 1, 12, 5},
        {"7 and 7", square(7, 7, 5, 2), 1, 14, 5},
        {"zero counts as positive", {0, 0, 0, -5, -5, -5, 0}, 1, 6, 5},
        {"closing sample counts toward amplitude", {1, 1, -1, -1, 9}, 1, 4, 9},
        {"-128 has amplitude 128", {-128, 1, -1}, 1, 2, 128},
        {"no sample", {}, 0, 0, 0},
        {"ends before the second change", {5, 5, -5, -5}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        decoder::CycleMeter meter;
        const Measured m = measure_all(meter, c.samples);
        EXPECT_EQ(m.closed, c.closed);
        if (c.closed > 0) {
            EXPECT_EQ(m.length, c.length);
            EXPECT_EQ(m.amplitude, c.amplitude);
        }
    }
}

TEST(MeasureCycle, ClosingSampleBeginsTheNextCycle) {
    decoder::CycleMeter meter;
    const Measured m = measure_all(meter, {1, 1, -1, -1, 9, 9, 9, -3, -3, 2});
    EXPECT_EQ(m.closed, 2);
    EXPECT_EQ(m.length, 5);
    EXPECT_EQ(m.amplitude, 9);
}

TEST(MeasureCycle, LongCycleStaysOutOfTheBitWindows) {
    // 262 samples would wrap to 6, a bit 0, in an 8-bit count.
    decoder::CycleMeter meter;
    const Measured m = measure_all(meter, square(131, 131, 50, 2));
    ASSERT_EQ(m.closed, 1);
    EXPECT_EQ(m.length, 255);
    EXPECT_EQ(decoder::classify_cycle(static_cast<std::uint8_t>(m.length)), -1);
}

TEST(ClassifyCycle, Windows) {
    const std::pair<int, int> cases[] = {{3, -1}, {4, 0}, {6, 0}, {8, 0}, {9, -1}, {10, 1},
                                         {12, 1}, {14, 1}, {15, -1}, {128, -1}, {255, -1}};
    for (auto [length, bit] : cases) EXPECT_EQ(decoder::classify_cycle(static_cast<std::uint8_t>(length)), bit) << length;
}

TEST(ReadTapeByte, BytesAndFailures) {
    struct Case {
        const char* what;
        std::vector<int> lengths;
        int amplitude;
        int result;
    };
    const Case cases[] = {
        {"129", {12, 6, 6, 6, 6, 6, 6, 12}, 20, 129},
        {"0", {6, 6, 6, 6, 6, 6, 6, 6}, 20, 0},
        {"255", {12, 12, 12, 12, 12, 12, 12, 12}, 20, 255},
        {"weak cycle", {6}, 1, decoder::weak_cycle},
        {"length 9", {6, 9}, 20, decoder::no_bit},
        {"length 15", {15}, 20, decoder::no_bit},
        {"seven cycles", {6, 6, 6, 6, 6, 6, 6}, 20, decoder::byte_pending},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        decoder::ByteAssembler assembler;
        int result = decoder::byte_pending;
        for (int length : c.lengths)
            result = decoder::read_tape_byte(assembler, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(c.amplitude));
        EXPECT_EQ(result, c.result);
    }
}

// A whole block as a ROM save lays it out, in samples at 11111 Hz.
struct Tape {
    Samples samples;
    void pilot(int n) { append(square(7, 7, 40, n)); }
    void sync() { append(square(2, 3, 40, 1)); }
    void byte(std::uint8_t value) {
        for (int bit = 7; bit >= 0; --bit) append((value >> bit) & 1 ? square(6, 6, 40, 1) : square(3, 3, 40, 1));
    }
    void append(const Samples& s) { samples.insert(samples.end(), s.begin(), s.end()); }
};

struct Events {
    std::vector<decoder::Event> seen;
    std::vector<std::uint64_t> where;  // at each event: position, pilot start, cycles and samples, data start
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<decoder::TapeDecoder> at_end;  // the decoder as each block ended
};

// Feeds the samples in pieces of `piece` samples, then ends the input.
Events decode(const Samples& samples, std::size_t piece) {
    std::vector<std::uint8_t> buffer(65536);
    decoder::TapeDecoder d;
    decoder::decoder_reset(d, buffer);
    Events e;
    auto note = [&](decoder::Event event) {
        e.seen.push_back(event);
        e.where.insert(e.where.end(), {d.position, d.pilot_start, d.pilot_cycles, d.pilot_samples, d.data_start});
        if (event == decoder::Event::block_ended) {
            e.blocks.emplace_back(buffer.begin(), buffer.begin() + d.tape_block_length);
            e.at_end.push_back(d);
        }
    };
    for (std::size_t at = 0; at < samples.size(); at += piece) {
        std::span<const std::int8_t> rest = std::span(samples).subspan(at, std::min(piece, samples.size() - at));
        while (!rest.empty()) {
            decoder::Event event = decoder::Event::none;
            rest = rest.subspan(decoder::decoder_feed(d, rest, event));
            if (event != decoder::Event::none) note(event);
        }
    }
    const decoder::Event last = decoder::decoder_finish(d);
    if (last != decoder::Event::none) note(last);
    return e;
}

TEST(TapeDecoder, BlocksPositionsAndEndsWhateverThePieces) {
    Tape t;
    t.append(Samples(100, 0));
    t.pilot(300);
    t.sync();
    for (std::uint8_t b : {0x00, 0x5A, 0x5A}) t.byte(b);
    t.append(square(10, 10, 40, 1));  // a 20-sample cycle ends the block
    t.append(Samples(50, 0));
    const std::size_t second_pilot = t.samples.size();
    t.pilot(300);
    t.sync();
    t.byte(0xFF);
    t.byte(0x81);  // the recording stops within the next byte
    t.append(square(3, 3, 40, 3));

    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        SCOPED_TRACE(piece);
        const Events e = decode(t.samples, piece);
        using decoder::Event;
        const std::vector<Event> expected = {Event::pilot_found, Event::data_started, Event::block_ended,
                                             Event::pilot_found, Event::data_started, Event::block_ended};
        EXPECT_EQ(e.seen, expected);
        ASSERT_EQ(e.blocks.size(), 2u);
        EXPECT_EQ(e.blocks[0], (std::vector<std::uint8_t>{0x00, 0x5A, 0x5A}));
        EXPECT_EQ(e.blocks[1], (std::vector<std::uint8_t>{0xFF, 0x81}));

        const decoder::TapeDecoder& first = e.at_end[0];
        EXPECT_EQ(first.block_xor, 0);
        EXPECT_EQ(first.end, decoder::BlockEnd::no_bit);
        EXPECT_EQ(first.end_cycle_length, 20);
        // The 100 samples of silence count as one cycle's first half with the pilot's first high half.
        EXPECT_EQ(first.pilot_start, 114u);
        EXPECT_DOUBLE_EQ(decoder::pilot_mean_length(first), 14.0);
        EXPECT_EQ(first.data_start, 100u + 300 * 14 + 5);
        EXPECT_EQ(first.end_cycle_start, first.data_start + 48 + 72 + 72);
        EXPECT_EQ(first.block_end, first.data_start + 48 + 72 + 72 + 20 + 1);

        const decoder::TapeDecoder& second = e.at_end[1];
        EXPECT_EQ(second.block_xor, 0x7E);
        EXPECT_EQ(second.end, decoder::BlockEnd::input_end);
        EXPECT_EQ(second.data_start, second_pilot + 300 * 14 + 5);
        // Two bits of the unfinished byte closed; the third cycle never did.
        EXPECT_EQ(second.end_cycle_start, second.data_start + 96 + 60 + 12);
        EXPECT_EQ(second.block_end, t.samples.size());
    }
}

// The decoder takes its samples 64 at a time where it can, one by one at the end of a piece:
// on a rough signal (jittered and weak cycles, near-silence, long runs, full-scale samples, a
// weak sample closing a strong cycle) every way of cutting the input gives the same blocks,
// events and positions.
TEST(TapeDecoder, RoughSignalWhateverThePieces) {
    std::mt19937 random(1234);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Samples s;
    auto half = [&](int n, int sign, int level) {
        for (int i = 0; i < n; ++i) {
            // Now and then a weak sample inside a half, or opening it, so closing a cycle.
            const bool weak = pick(0, i == 0 ? 4 : 9) == 0;
            if (sign > 0) s.push_back(static_cast<std::int8_t>(weak ? pick(0, 1) : std::min(level, 127)));
            else s.push_back(static_cast<std::int8_t>(weak ? -1 : -std::max(level, 1)));
        }
    };
    auto cycle = [&](int length, int level) {
        half(length / 2, 1, level);
        half(length - length / 2, -1, level);
    };
    int blocks = 0;
    while (s.size() < 400000) {
        const int level = pick(0, 5) == 0 ? pick(0, 2) : pick(2, 128);
        switch (pick(0, 5)) {
            case 0:  // noise and silence
                for (int i = pick(1, 600); i > 0; --i) s.push_back(static_cast<std::int8_t>(pick(-2, 2)));
                break;
            case 1:  // a long run of one polarity
                half(pick(200, 400), pick(0, 1) ? 1 : -1, level);
                break;
            default: {  // a block: pilot, sync, bytes of jittered bit cycles, maybe a bad cycle
                for (int i = pick(5, 60); i > 0; --i) cycle(pick(12, 16), level);
                cycle(pick(4, 9), level);
                for (int i = pick(0, 40) * 8; i > 0; --i) cycle(pick(0, 1) ? pick(4, 8) : pick(10, 14), level);
                if (pick(0, 1)) cycle(pick(1, 30), level);
                ++blocks;
            }
        }
    }
    const Events whole = decode(s, 1);
    EXPECT_GT(std::count(whole.seen.begin(), whole.seen.end(), decoder::Event::block_ended), blocks / 4);
    for (std::size_t piece : {std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{1000}, std::size_t{65536}}) {
        SCOPED_TRACE(piece);
        const Events e = decode(s, piece);
        EXPECT_EQ(e.seen, whole.seen);
        EXPECT_EQ(e.where, whole.where);
        EXPECT_EQ(e.blocks, whole.blocks);
        ASSERT_EQ(e.at_end.size(), whole.at_end.size());
        for (std::size_t i = 0; i < e.at_end.size(); ++i) {
            EXPECT_EQ(e.at_end[i].end, whole.at_end[i].end);
            EXPECT_EQ(e.at_end[i].end_cycle_length, whole.at_end[i].end_cycle_length);
            EXPECT_EQ(e.at_end[i].end_cycle_start, whole.at_end[i].end_cycle_start);
            EXPECT_EQ(e.at_end[i].block_end, whole.at_end[i].block_end);
            EXPECT_EQ(e.at_end[i].block_xor, whole.at_end[i].block_xor);
        }
    }
}

TEST(TapeDecoder, WeakCycleAndLengthLimitEndABlock) {
    {
        Tape t;
        t.pilot(20);
        t.sync();
        t.byte(0x12);
        t.append(square(3, 3, 1, 2));  // too weak to be signal
        const Events e = decode(t.samples, 4096);
        ASSERT_EQ(e.blocks.size(), 1u);
        EXPECT_EQ(e.at_end[0].end, decoder::BlockEnd::weak_cycle);
        EXPECT_EQ(e.at_end[0].end_cycle_start, e.at_end[0].data_start + 6 * 6 + 2 * 12);
        EXPECT_EQ(e.blocks[0], std::vector<std::uint8_t>{0x12});
    }
    {
        Tape t;
        t.pilot(20);
        t.sync();
        for (std::uint32_t i = 0; i < decoder::longest_block + 3; ++i) t.byte(0);
        const Events e = decode(t.samples, 65536);
        ASSERT_EQ(e.blocks.size(), 1u);
        EXPECT_EQ(e.blocks[0].size(), decoder::longest_block);
        EXPECT_EQ(e.at_end[0].end, decoder::BlockEnd::length_limit);
        EXPECT_EQ(e.at_end[0].end_cycle_start, e.at_end[0].data_start + std::uint64_t{decoder::longest_block} * 8 * 6);
        EXPECT_EQ(e.at_end[0].block_end, e.at_end[0].end_cycle_start + 1);
    }
}

// A cycle is signal when any of its samples reaches minimum_amplitude, one high sample of 2 among
// lows of -1 included; at 1 it is not.
TEST(TapeDecoder, SignalFromTheMinimumAmplitudeOn) {
    for (int high : {2, 1}) {
        SCOPED_TRACE(high);
        Samples s;
        auto cycle = [&](int n) {
            s.insert(s.end(), n / 2, static_cast<std::int8_t>(high));
            s.insert(s.end(), n - n / 2, static_cast<std::int8_t>(-1));
        };
        for (int i = 0; i < 20; ++i) cycle(14);
        cycle(5);
        for (int bit = 7; bit >= 0; --bit) cycle((0x12 >> bit) & 1 ? 12 : 6);
        cycle(20);
        s.push_back(static_cast<std::int8_t>(high));
        const Events e = decode(s, 4096);
        if (high == 2) {
            ASSERT_EQ(e.blocks.size(), 1u);
            EXPECT_EQ(e.blocks[0], std::vector<std::uint8_t>{0x12});
        } else {
            EXPECT_TRUE(e.seen.empty());
        }
    }
}

TEST(TapeDecoder, NoBlockWithoutAByte) {
    Tape t;
    t.pilot(20);
    t.sync();
    t.append(square(10, 10, 40, 2));  // not a bit
    t.pilot(9);                       // too short a pilot
    t.append(Samples(10, 0));
    const Events e = decode(t.samples, 4096);
    EXPECT_EQ(e.seen, (std::vector<decoder::Event>{decoder::Event::pilot_found, decoder::Event::data_started}));
}

}  // namespace
