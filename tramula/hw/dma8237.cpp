// The 8237 DMA controller: the byte-pointer flip-flop, address, count, page, mask and mode registers, transfers.
#include "dma8237.h"

namespace tramula::dma8237 {
namespace {

// The channel whose page register answers at port, or -1.
int page_channel(std::uint16_t port) {
    for (std::size_t c = 0; c < page_ports.size(); ++c)
        if (port == page_ports[c]) return static_cast<int>(c);
    return -1;
}

}  // namespace

void reset(DmaController& dma) { dma = DmaController{}; }

bool decodes(std::uint16_t port) { return port < controller_ports || page_channel(port) >= 0; }

std::uint8_t read(DmaController& dma, std::uint16_t port) {
    if (const int c = page_channel(port); c >= 0) return dma.channels[static_cast<std::size_t>(c)].page;
    if (port >= channel_registers) return 0xFF;  // status and temporary registers are not modelled
    const DmaChannel& ch = dma.channels[port / 2];
    std::uint16_t v = (port & 1) ? ch.current_count : ch.current_address;
    std::uint8_t byte = dma.flip_flop ? static_cast<std::uint8_t>(v >> 8) : static_cast<std::uint8_t>(v);
    dma.flip_flop = !dma.flip_flop;
    return byte;
}

void write(DmaController& dma, std::uint16_t port, std::uint8_t value) {
    if (const int c = page_channel(port); c >= 0) {
        dma.channels[static_cast<std::size_t>(c)].page = value & page_bits;
        return;
    }
    if (port < channel_registers) {
        DmaChannel& ch = dma.channels[port / 2];
        bool is_count = port & 1;
        std::uint16_t& base = is_count ? ch.base_count : ch.base_address;
        base = dma.flip_flop ? static_cast<std::uint16_t>((base & 0x00FF) | value << 8)
                             : static_cast<std::uint16_t>((base & 0xFF00) | value);
        (is_count ? ch.current_count : ch.current_address) = base;
        dma.flip_flop = !dma.flip_flop;
        return;
    }
    switch (port) {
        case single_mask: dma.channels[value & channel_bits].masked = (value & mask_bit) != 0; break;
        case mode: dma.channels[value & channel_bits].mode = value; break;
        case clear_flip_flop: dma.flip_flop = false; break;
        case master_clear:
            for (auto& ch : dma.channels) ch.masked = true;
            dma.flip_flop = false;
            break;
        default: break;
    }
}

bool transfer(DmaController& dma, int channel, std::span<std::uint8_t> memory, std::uint8_t byte) {
    DmaChannel& ch = dma.channels[static_cast<std::size_t>(channel)];
    if (ch.masked || ((ch.mode >> transfer_shift) & 3) != write_transfer) return false;
    // The page register does not follow the 16-bit address counter: that is the placement rule's reason.
    memory[static_cast<std::size_t>(ch.page) << 16 | ch.current_address] = byte;
    ch.current_address = static_cast<std::uint16_t>(ch.current_address + ((ch.mode & address_decrement) ? -1 : 1));
    if (ch.current_count-- == 0) {
        if (ch.mode & auto_initialise) {
            ch.current_address = ch.base_address;
            ch.current_count = ch.base_count;
        } else {
            ch.masked = true;  // single cycle: the channel masks itself at terminal count
        }
    }
    return true;
}

}  // namespace tramula::dma8237
