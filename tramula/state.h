// TRAMULA's program-wide state: card settings and ports, the capture variables, the dialogue's settings, the output.
#pragma once

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "console.h"
#include "files.h"
#include "live_display.h"
#include "hw/machine.h"

namespace tramula {

inline constexpr std::uint16_t default_read_speed = 1500;
inline constexpr std::uint16_t default_sample_rate = 11111;
inline constexpr std::uint32_t capture_block_length = 32000;
inline constexpr std::uint16_t buffer_paragraphs = 4096;
inline constexpr std::uint16_t half_distance = 2048;  // paragraphs between the two halves


struct Tramula {
    Machine* machine = nullptr;
    console::Console con;

    // Card settings from BLASTER, and the ports derived from card_base.
    std::uint16_t card_base = 0;
    std::int16_t card_irq = 0;
    std::int16_t card_dma = 0;
    std::uint16_t mixer_address_port = 0, mixer_data_port = 0, reset_port = 0;
    std::uint16_t read_data_port = 0, write_port = 0, read_status_port = 0;

    // Reading speed and the card's rate.
    std::uint16_t read_speed = default_read_speed;
    std::uint16_t sample_rate = default_sample_rate;
    std::uint8_t time_constant = 166;

    // Shared with capture_interrupt; the handler runs only while the CPU waits or enables interrupts.
    std::uint16_t current_half = 0;
    std::uint8_t half_toggle = 0;
    std::uint8_t block_ready = 0;
    std::uint16_t blocks_lost = 0;   // blocks that completed while the previous one was still unconverted
    FarPointer saved_vector{};

    // The capture buffer and the SMP file.
    std::uint16_t capture_buffer = 0;
    bool buffer_allocated = false;
    std::string file_name;
    std::string port_log;  // TRAMULA_PORT_LOG, written at power-off; empty for none
    console::FilePtr output;
    std::uint32_t total_bytes = 0;
    std::uint32_t saved_bytes = 0;  // of those, the ones in the file (a block that failed to write is not)
    bool write_failed = false;

    // The level and the blocks as they come, at a terminal.
    LiveDisplay display;
    std::string lost_reason;  // why the audio input stopped delivering, when it did

    // What Ctrl-C and SIGTERM did before the capture took them over.
    struct sigaction saved_int{}, saved_term{};
};

}  // namespace tramula
