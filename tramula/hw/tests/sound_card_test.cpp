// The Sound Blaster card on its own: the DSP's reset and answer, its command bytes, the mixer, the jumpers.
#include <gtest/gtest.h>

#include <vector>

#include "hw/sound_card.h"

namespace tramula {
namespace {

struct Write {
    std::uint16_t offset;
    std::uint8_t value;
};

// The fault is set after reset because reset replaces the whole card, fault included.
SoundCard card_after(const std::vector<Write>& writes, CardFault fault = CardFault::none) {
    SoundCard card;
    sound_card::reset(card, CardJumpers{});
    card.fault = fault;
    for (const Write& w : writes) sound_card::write(card, w.offset, w.value);
    return card;
}

// The read-status port gives 0xFF while a byte waits and 0x7F otherwise. A card held in reset, or
// never reset, reads the default 0xFF on the data port, while never_ready reads 0xAA there even
// though its status never shows a byte.
TEST(SoundCard, ResetPulseThenTheAnswer) {
    struct Case {
        const char* what;
        std::vector<Write> writes;
        CardFault fault;
        std::uint8_t status, data;  // the read-status port, then the read-data port
    } cases[] = {
        {"1 then 0: data waiting, 0xAA", {{0x06, 1}, {0x06, 0}}, CardFault::none, 0xFF, 0xAA},
        {"still held in reset", {{0x06, 1}}, CardFault::none, 0x7F, 0xFF},
        {"0 alone is no reset", {{0x06, 0}}, CardFault::none, 0x7F, 0xFF},
        {"a card that never gets ready", {{0x06, 1}, {0x06, 0}}, CardFault::never_ready, 0x7F, 0xAA},
        {"a card with the wrong answer", {{0x06, 1}, {0x06, 0}}, CardFault::wrong_answer, 0xFF, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundCard card = card_after(c.writes, c.fault);
        EXPECT_EQ(sound_card::read(card, 0x0E), c.status);
        EXPECT_EQ(sound_card::read(card, 0x0A), c.data);
        // Reading the data port clears the waiting flag in every case.
        EXPECT_EQ(sound_card::read(card, 0x0E), 0x7F) << "the answer has been read";
        EXPECT_EQ(sound_card::read(card, 0x0C), 0x7F) << "the write buffer is never busy";
    }
}

// Lengths are low byte first, plus one: 0x7C, 0x00 gives 0x7D. In the 0x40-as-data case the first
// 0x40 is the command and the second its parameter, and 0x24, 0x01, 0x00 then asks for 2 samples.
// After a reset drops a half-sent 0x40, 0x24 starts afresh and 0x00, 0x00 asks for 1.
TEST(SoundCard, CommandBytes) {
    struct Case {
        const char* what;
        std::vector<Write> writes;
        std::uint8_t time_constant;
        bool adc_running;
        std::uint32_t adc_remaining;
    } cases[] = {
        {"time constant", {{0x0C, 0x40}, {0x0C, 0xA6}}, 0xA6, false, 0},
        {"8-bit single-cycle ADC of 32000 samples", {{0x0C, 0x24}, {0x0C, 0xFF}, {0x0C, 0x7C}}, 0, true, 32000},
        {"length low byte first", {{0x0C, 0x24}, {0x0C, 0x7C}, {0x0C, 0x00}}, 0, true, 0x7D},
        {"halt", {{0x0C, 0x24}, {0x0C, 0xFF}, {0x0C, 0x7C}, {0x0C, 0xD0}}, 0, false, 32000},
        {"continue after a halt", {{0x0C, 0x24}, {0x0C, 0xFF}, {0x0C, 0x7C}, {0x0C, 0xD0}, {0x0C, 0xD4}}, 0, true, 32000},
        {"continue with nothing to continue", {{0x0C, 0xD4}}, 0, false, 0},
        {"an unknown command takes no bytes", {{0x0C, 0xE1}, {0x0C, 0x40}, {0x0C, 0x10}}, 0x10, false, 0},
        {"0x40 as a data byte is no command", {{0x0C, 0x40}, {0x0C, 0x40}, {0x0C, 0x24}, {0x0C, 0x01}, {0x0C, 0x00}}, 0x40, true, 2},
        {"bytes while in reset are lost", {{0x06, 1}, {0x0C, 0x40}, {0x0C, 0x10}}, 0, false, 0},
        {"a reset drops a half-sent command", {{0x0C, 0x40}, {0x06, 1}, {0x06, 0}, {0x0C, 0x24}, {0x0C, 0x00}, {0x0C, 0x00}}, 0, true, 1},
        {"a reset stops the ADC", {{0x0C, 0x24}, {0x0C, 0xFF}, {0x0C, 0x7C}, {0x06, 1}}, 0, false, 32000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SoundCard card = card_after(c.writes);
        EXPECT_EQ(card.time_constant, c.time_constant);
        EXPECT_EQ(card.adc_running, c.adc_running);
        EXPECT_EQ(card.adc_remaining, c.adc_remaining);
    }
}

TEST(SoundCard, OnlyTheLastByteOfAnAdcCommandStartsTheLine) {
    SoundCard card = card_after({});
    const std::uint8_t bytes[] = {0x40, 0xA6, 0x24, 0xFF, 0x7C, 0xD0, 0xD4};
    std::vector<bool> started;
    // Only the second length byte after 0x24 returns adc_started; 0xD4 resuming the halted block
    // returns none.
    for (std::uint8_t b : bytes) started.push_back(sound_card::write(card, 0x0C, b) == sound_card::Event::adc_started);
    EXPECT_EQ(started, (std::vector<bool>{false, false, false, false, true, false, false}));
}

// Source bits 1 and 2 of register 0x0C: 0x0E and 0x06 set both and select the line, while 0x02
// sets only bit 1. Levels add both nibbles over 30, so 0x88 gives 16/30 and 0xF0 gives 15/30.
TEST(SoundCard, MixerRegistersAndWhatTheAdcHears) {
    struct Case {
        const char* what;
        std::vector<Write> writes;
        float gain;
        std::uint8_t line_level;  // register 0x2E read back
    } cases[] = {
        {"power-on: the microphone", {}, 0.0f, 0x00},
        {"line input at full level", {{0x04, 0x0C}, {0x05, 0x0E}, {0x04, 0x2E}, {0x05, 0xFF}}, 1.0f, 0xFF},
        {"line input at half level", {{0x04, 0x0C}, {0x05, 0x06}, {0x04, 0x2E}, {0x05, 0x88}}, 16.0f / 30, 0x88},
        {"left channel only", {{0x04, 0x0C}, {0x05, 0x06}, {0x04, 0x2E}, {0x05, 0xF0}}, 0.5f, 0xF0},
        {"CD as the source", {{0x04, 0x0C}, {0x05, 0x02}, {0x04, 0x2E}, {0x05, 0xFF}}, 0.0f, 0xFF},
        {"the mixer reset undoes it", {{0x04, 0x0C}, {0x05, 0x0E}, {0x04, 0x2E}, {0x05, 0xFF}, {0x04, 0x00}, {0x05, 0x00}}, 0.0f, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundCard card = card_after(c.writes);
        EXPECT_FLOAT_EQ(sound_card::line_gain(card), c.gain);
        // Selecting 0x2E and reading the data port gives the stored level, which is 0 again after
        // the mixer reset.
        sound_card::write(card, 0x04, 0x2E);
        EXPECT_EQ(sound_card::read(card, 0x05), c.line_level);
    }
}

TEST(SoundCard, BlockEndsAfterItsLastSampleAndTheLineWaitsForTheStatusRead) {
    // Length bytes 0x02, 0x00 make a block of three samples.
    SoundCard card = card_after({{0x0C, 0x24}, {0x0C, 0x02}, {0x0C, 0x00}});
    EXPECT_FALSE(sound_card::sample_taken(card));
    EXPECT_FALSE(sound_card::sample_taken(card));
    EXPECT_TRUE(sound_card::sample_taken(card));
    EXPECT_FALSE(card.adc_running);
    EXPECT_TRUE(sound_card::assert_irq(card));
    EXPECT_FALSE(sound_card::assert_irq(card)) << "no new edge while the line is up";
    sound_card::read(card, 0x0E);
    EXPECT_TRUE(sound_card::assert_irq(card));
}

TEST(CardJumperSettings, ParsesTheCardsSettings) {
    struct Case {
        const char* text;
        bool ok;
        std::uint16_t base = 0;
        int irq = 0, dma = 0;
    } cases[] = {
        {"A220 I5 D1", true, 0x220, 5, 1}, {"D3 I7 A240", true, 0x240, 7, 3}, {"A2a0 I2 D0", true, 0x2A0, 2, 0},
        {"A2A0 I2 D0", true, 0x2A0, 2, 0}, {"A2F0 I5 D1", true, 0x2F0, 5, 1}, {"  A2e0   I5 D1 ", true, 0x2E0, 5, 1},
        {"A220 I5", false}, {"A220 I8 D1", false}, {"A220 I5 D4", false}, {"A330 I5 D1", false},
        {"A221 I5 D1", false}, {"A220 I5 D1 T3", false}, {"", false}, {"A2G0 I5 D1", false}, {"I5 D1 IA", false},
        // A field given twice is refused, even when both say the same.
        {"A220 A240 I5 D1", false}, {"A220 I5 I5 D1", false}, {"A220 I5 D1 D3", false}, {"A220 I5 D1 A220", false},
    };
    for (const Case& c : cases) {
        CardJumpers j;
        EXPECT_EQ(parse_card_jumpers(c.text, j), c.ok) << c.text;
        // Only successful cases are checked, since a failed parse leaves j as it was.
        if (c.ok) {
            EXPECT_EQ(j.base, c.base) << c.text;
            EXPECT_EQ(j.irq, c.irq) << c.text;
            EXPECT_EQ(j.dma, c.dma) << c.text;
        }
    }
}

}  // namespace
}  // namespace tramula
