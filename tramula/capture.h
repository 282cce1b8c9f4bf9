// The capture flow: BLASTER, the dialogue, the rate arithmetic, the block loop and the orderly end.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "state.h"

namespace tramula {

// BLASTER's value: 0 with card_base, card_irq and card_dma set, -1 when it cannot name a card that
// this program can serve (too short, no digit at 2, 6 or 9, a line above 7, a channel above 3).
int parse_blaster(std::string_view value, Tramula& t);

// sample_rate and time_constant for read_speed.
void compute_sample_rate(Tramula& t);
// The speed in baud that the card really gives with a time constant.
std::uint16_t real_speed(std::uint8_t time_constant);
// The card's unsigned samples become signed ones, in place.
void convert_block(std::span<std::uint8_t> block);

// The steps of the run, in order. Those returning bool have printed their message when false.
void print_banner();
bool read_card_settings(Tramula& t);
bool find_card(Tramula& t);
void choose_speed(Tramula& t);
bool open_output(Tramula& t);
bool allocate_buffer(Tramula& t);
void wait_start_key(Tramula& t);
// The card's set-up with interrupts disabled, in the order the handler relies on; the card
// then fills the first half.
void begin_recording(Tramula& t);
void start_capture(Tramula& t);

enum class LoopEnd { key, card_silent, signal, input_lost };
LoopEnd run_block_loop(Tramula& t);
// Ends the capture in order, closes the file, releases the buffer; the exit status.
int finish_capture(Tramula& t, LoopEnd end);
// After a capture stopped by Ctrl-C or SIGTERM: ends the program by that signal, its work in order.
void leave_on_signal();

}  // namespace tramula
