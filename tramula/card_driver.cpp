// The card driver over the machine primitives; every port, command and value here is the hardware's own.
#include "card_driver.h"

#include <array>

#include "hw/time_constant.h"

namespace tramula {
namespace {

// 8237 ports of channels 0..3: page, address and count registers.
struct DmaPorts {
    std::uint16_t page, address, count;
};
constexpr std::array<DmaPorts, 4> dma_port_table{{{0x87, 0x00, 0x01}, {0x83, 0x02, 0x03}, {0x81, 0x04, 0x05}, {0x82, 0x06, 0x07}}};

constexpr std::uint16_t dma_mask_port = 0x0A, dma_mode_port = 0x0B, dma_flip_flop_port = 0x0C;
constexpr std::uint16_t pic_command_port = 0x20, pic_mask_port = 0x21;
constexpr std::uint8_t end_of_interrupt = 0x20;
// DSP commands: set the time constant; 8-bit single-cycle DMA input (ADC); halt 8-bit DMA.
constexpr std::uint8_t dsp_time_constant = 0x40, dsp_adc_single_cycle = 0x24, dsp_halt_dma = 0xD0;
// DSP status bit 7: write buffer busy at the write port, data waiting at the read-status port.
constexpr std::uint8_t dsp_status_bit = 0x80;
constexpr std::uint8_t dsp_ready_answer = 0xAA;
// DMA mode: single transfer, address increment, no auto-initialisation, write (card to memory).
constexpr std::uint8_t dma_mode_single_write = 0x44;
// DSP and DMA both take the block length minus one.
constexpr std::uint16_t block_count = capture_block_length - 1;

std::uint8_t card_vector(const Tramula& t) { return static_cast<std::uint8_t>(8 + t.card_irq); }

}  // namespace

void derive_ports(Tramula& t) {
    t.mixer_address_port = static_cast<std::uint16_t>(t.card_base + 0x04);
    t.mixer_data_port = static_cast<std::uint16_t>(t.card_base + 0x05);
    t.reset_port = static_cast<std::uint16_t>(t.card_base + 0x06);
    t.read_data_port = static_cast<std::uint16_t>(t.card_base + 0x0A);
    t.write_port = static_cast<std::uint16_t>(t.card_base + 0x0C);
    t.read_status_port = static_cast<std::uint16_t>(t.card_base + 0x0E);
}

void dsp_write(Tramula& t, std::uint8_t value) {
    while (port_in(*t.machine, t.write_port) & dsp_status_bit) {
    }
    port_out(*t.machine, t.write_port, value);
}

void mixer_write(Tramula& t, std::uint8_t reg, std::uint8_t value) {
    port_out(*t.machine, t.mixer_address_port, reg);
    port_out(*t.machine, t.mixer_data_port, value);
}

int detect_card(Tramula& t) {
    Machine& m = *t.machine;
    port_out(m, t.reset_port, 1);
    wait_ms(m, 10);
    port_out(m, t.reset_port, 0);
    wait_ms(m, 10);
    if (!(port_in(m, t.read_status_port) & dsp_status_bit)) return -1;
    if (port_in(m, t.read_data_port) != dsp_ready_answer) return -1;
    mixer_write(t, 0x00, 0x00);  // mixer reset
    mixer_write(t, 0x0C, 0x0E);  // record from the line input
    mixer_write(t, 0x2E, 0xFF);  // line level at maximum on both channels
    return 0;
}

void set_time_constant(Tramula& t) {
    t.time_constant = time_constant_for(t.sample_rate);
    dsp_write(t, dsp_time_constant);
    dsp_write(t, t.time_constant);
}

void program_dma(Tramula& t, std::uint16_t paragraph) {
    Machine& m = *t.machine;
    const auto c = static_cast<std::uint8_t>(t.card_dma);
    const DmaPorts& ports = dma_port_table[c & 3];
    const std::uint32_t address = static_cast<std::uint32_t>(paragraph) * 16;
    port_out(m, dma_mask_port, static_cast<std::uint8_t>(c + 4));
    port_out(m, dma_flip_flop_port, 0x00);
    port_out(m, dma_mode_port, static_cast<std::uint8_t>(c + dma_mode_single_write));
    port_out(m, ports.address, static_cast<std::uint8_t>(address));
    port_out(m, ports.address, static_cast<std::uint8_t>(address >> 8));
    port_out(m, ports.page, static_cast<std::uint8_t>((address >> 16) & 0x0F));
    port_out(m, ports.count, static_cast<std::uint8_t>(block_count));
    port_out(m, ports.count, static_cast<std::uint8_t>(block_count >> 8));
    port_out(m, dma_mask_port, c);
}

void start_block(Tramula& t) {
    dsp_write(t, dsp_adc_single_cycle);
    dsp_write(t, static_cast<std::uint8_t>(block_count));
    dsp_write(t, static_cast<std::uint8_t>(block_count >> 8));
}

void halt_dma(Tramula& t) { dsp_write(t, dsp_halt_dma); }

void install_handler(Tramula& t) {
    t.saved_vector = dos_get_vector(t.machine->dos, card_vector(t));
    dos_set_vector(t.machine->dos, card_vector(t), code_entry(*t.machine, capture_interrupt, &t));
}

void remove_handler(Tramula& t) { dos_set_vector(t.machine->dos, card_vector(t), t.saved_vector); }

void unmask_irq(Tramula& t) {
    const std::uint8_t mask = port_in(*t.machine, pic_mask_port);
    port_out(*t.machine, pic_mask_port, static_cast<std::uint8_t>(mask & ~(1u << t.card_irq)));
}

void end_capture(Tramula& t) {
    Machine& m = *t.machine;
    disable_interrupts(m);
    halt_dma(t);
    port_out(m, dma_mask_port, static_cast<std::uint8_t>(t.card_dma + 4));
    port_out(m, pic_mask_port, static_cast<std::uint8_t>(port_in(m, pic_mask_port) | (1u << t.card_irq)));
    port_out(m, pic_command_port, end_of_interrupt);
    remove_handler(t);
    enable_interrupts(m);
}

void capture_interrupt(void* context) {
    Tramula& t = *static_cast<Tramula*>(context);
    port_in(*t.machine, t.read_status_port);  // acknowledges the card's interrupt
    if (t.half_toggle == 0) {
        t.current_half = static_cast<std::uint16_t>(t.current_half + half_distance);
        t.half_toggle = 1;
    } else {
        t.current_half = static_cast<std::uint16_t>(t.current_half - half_distance);
        t.half_toggle = 0;
    }
    program_dma(t, t.current_half);
    start_block(t);
    // A block still flagged means the loop has not taken it yet: the card is now refilling its half.
    if (t.block_ready) ++t.blocks_lost;
    t.block_ready = 1;
    port_out(*t.machine, pic_command_port, end_of_interrupt);
}

}  // namespace tramula
