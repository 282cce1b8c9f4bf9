// TRAMULA's card driver: Sound Blaster DSP and mixer, 8237 channel, 8259 line, the card's vector.
#pragma once

#include <cstdint>

#include "state.h"

namespace tramula {

// Computes the card's ports from card_base.
void derive_ports(Tramula& t);

// 0 if a DSP answered its reset, -1 if not; on success the mixer records from the line input at full level.
int detect_card(Tramula& t);
void dsp_write(Tramula& t, std::uint8_t value);
void mixer_write(Tramula& t, std::uint8_t reg, std::uint8_t value);
// DSP command 0x40 with the time constant of sample_rate.
void set_time_constant(Tramula& t);
// Sets the DMA channel up for one block into the paragraph.
void program_dma(Tramula& t, std::uint16_t paragraph);
// Records one block of capture_block_length samples.
void start_block(Tramula& t);
void halt_dma(Tramula& t);
void install_handler(Tramula& t);
void remove_handler(Tramula& t);
void unmask_irq(Tramula& t);
// Stops the card, the channel and the line, and restores the vector, with interrupts disabled.
void end_capture(Tramula& t);

// The card's end-of-block interrupt: points the DMA at the other half, restarts the card, flags the block.
void capture_interrupt(void* context);

}  // namespace tramula
