// The Sound Blaster card: its jumpers, the DSP (reset handshake, time constant, 8-bit ADC, halt) and the mixer.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tramula {

// The card's jumpers: where it answers, and which interrupt line and DMA channel it uses.
struct CardJumpers {
    std::uint16_t base = 0x220;
    int irq = 5;
    int dma = 1;
};

// Reads TRAMULA_CARD's value, "A220 I5 D1" (fields in any order, blank-separated, each once): a port
// from 0x200 to 0x2F0 in steps of 16 (hex digits in either case), a line 0..7 of the master
// controller, an 8-bit channel 0..3.
bool parse_card_jumpers(std::string_view text, CardJumpers& jumpers);

// Ways a card can fail its reset, for tests of the detection.
enum class CardFault { none, never_ready, wrong_answer };

struct SoundCard {
    CardJumpers jumpers;
    CardFault fault = CardFault::none;
    bool in_reset = false;
    bool data_available = false;     // read-buffer status bit 7
    std::uint8_t read_data = 0xFF;
    std::uint8_t command = 0;        // command awaiting its bytes
    int bytes_expected = 0;
    std::array<std::uint8_t, 2> bytes{};
    int bytes_got = 0;
    std::uint8_t time_constant = 0;
    bool adc_running = false;
    std::uint32_t adc_remaining = 0; // samples left in the block being recorded
    bool irq_asserted = false;       // held until the read-status port is read
    std::uint8_t mixer_index = 0;
    std::array<std::uint8_t, 256> mixer{};
    std::uint64_t samples_lost = 0;  // taken while the DMA channel did not serve the card
};

namespace sound_card {

// The card answers on sixteen ports from its base; these are the offsets it decodes.
inline constexpr std::uint16_t port_count = 0x10;
inline constexpr std::uint16_t mixer_address = 0x04, mixer_data = 0x05, dsp_reset = 0x06, dsp_read_data = 0x0A,
                               dsp_write = 0x0C, dsp_read_status = 0x0E;

// DSP commands the card carries out; any other command byte is taken and ignored.
inline constexpr std::uint8_t set_time_constant = 0x40;  // then the time constant
inline constexpr std::uint8_t adc_single_cycle = 0x24;   // 8-bit single-cycle DMA input, then length - 1, low byte first
inline constexpr std::uint8_t halt_dma = 0xD0;           // halt 8-bit DMA
inline constexpr std::uint8_t continue_dma = 0xD4;       // continue 8-bit DMA
// What the DSP puts in its read buffer once it is out of reset.
inline constexpr std::uint8_t ready_answer = 0xAA;
// Bit 7 of the status ports: read status, data waiting; write port, buffer busy.
inline constexpr std::uint8_t status_bit = 0x80;

// Mixer registers: writing the reset register restores every register's power-on value.
inline constexpr std::uint8_t mixer_reset = 0x00;
inline constexpr std::uint8_t input_setting = 0x0C;  // recording source in bits 1 and 2 (both set: line input)
inline constexpr std::uint8_t line_level = 0x2E;     // left level in the high nibble, right in the low one

// What a write started, for the machine to follow up.
enum class Event { none, adc_started };

// The card at power-on with its jumpers.
void reset(SoundCard& card, const CardJumpers& jumpers);
std::uint8_t read(SoundCard& card, std::uint16_t offset);
Event write(SoundCard& card, std::uint16_t offset, std::uint8_t value);

// How much of the line input the ADC hears: 0 unless the mixer records from the line input.
float line_gain(const SoundCard& card);
// The DMA channel took one sample of the running block; true when that was its last, which stops the ADC.
bool sample_taken(SoundCard& card);
// The card raises its interrupt line at the end of a block; true when that is a new edge. The line is
// edge-triggered and stays up until the read-status port is read, so an unacknowledged block gives no edge.
bool assert_irq(SoundCard& card);

}  // namespace sound_card
}  // namespace tramula
