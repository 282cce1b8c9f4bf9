// The PC's first 8237 DMA controller, channels 0 to 3, with the page registers that extend it to 20 bits.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tramula {

struct DmaChannel {
    std::uint16_t base_address = 0, current_address = 0;
    std::uint16_t base_count = 0, current_count = 0;
    std::uint8_t page = 0;
    std::uint8_t mode = 0;
    bool masked = true;
};

struct DmaController {
    std::array<DmaChannel, 4> channels{};
    bool flip_flop = false;          // false: the next address or count byte is the low one
};

namespace dma8237 {

// The 8237 sits at port 0, so its offsets are its ports: channel c's address register at 2c, its count
// register at 2c + 1, then these. The page registers of channels 0..3 are ports of their own.
inline constexpr std::uint16_t controller_ports = 0x10, channel_registers = 0x08;
inline constexpr std::uint16_t single_mask = 0x0A, mode = 0x0B, clear_flip_flop = 0x0C, master_clear = 0x0D;
inline constexpr std::array<std::uint16_t, 4> page_ports{0x87, 0x83, 0x81, 0x82};

// Single-channel mask register: the channel in bits 0 and 1, bit 2 set to mask it, clear to unmask it.
inline constexpr std::uint8_t channel_bits = 0x03, mask_bit = 0x04;
// Mode register: the channel in bits 0 and 1, the transfer type in bits 2 and 3, then these.
inline constexpr int transfer_shift = 2;
inline constexpr std::uint8_t write_transfer = 1;  // from the device into memory
inline constexpr std::uint8_t auto_initialise = 0x10, address_decrement = 0x20;
// A PC's page registers hold four bits: addresses are 20 bits wide.
inline constexpr std::uint8_t page_bits = 0x0F;

void reset(DmaController& dma);
// True for the controller's own ports and its channels' page registers.
bool decodes(std::uint16_t port);
std::uint8_t read(DmaController& dma, std::uint16_t port);
void write(DmaController& dma, std::uint16_t port, std::uint8_t value);

// One byte from the device on a channel into memory, the 1 MB address space; false when the channel does
// not serve the device now (masked, or not set for a write transfer).
bool transfer(DmaController& dma, int channel, std::span<std::uint8_t> memory, std::uint8_t byte);

}  // namespace dma8237
}  // namespace tramula
