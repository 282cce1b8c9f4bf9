// The virtual PC under the card layer: Sound Blaster DSP and mixer, 8237, 8259, vectors, DOS memory.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "line_input.h"

namespace tramula {

// The card's jumpers: where it answers, and which interrupt line and DMA channel it uses.
struct CardJumpers {
    std::uint16_t base = 0x220;
    int irq = 5;
    int dma = 1;
};

// Reads TRAMULA_CARD's value, "A220 I5 D1" (fields in any order, blank-separated): a port from 0x200
// to 0x2F0 in steps of 16, a line 0..7 of the master controller, an 8-bit channel 0..3.
bool parse_card_jumpers(std::string_view text, CardJumpers& jumpers);

// Ways a card can fail its reset, for tests of the detection.
enum class CardFault { none, never_ready, wrong_answer };

struct VirtualCard {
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

struct InterruptController {
    std::uint8_t mask = 0xB8;        // a DOS PC at rest: timer, keyboard, cascade, COM1/2 and floppy open
    std::uint8_t request = 0;
    std::uint8_t in_service = 0;
};

// A real-mode far pointer as the vector table holds it.
struct FarPointer {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
    bool operator==(const FarPointer&) const = default;
};

// Code the machine can enter on an interrupt; context is how the routine reaches its program's variables.
using InterruptRoutine = void (*)(void* context);

struct PortWrite {
    std::uint16_t port;
    std::uint8_t value;
    bool operator==(const PortWrite&) const = default;
};

struct MemoryBlock {
    std::uint16_t segment;
    std::uint16_t paragraphs;
};

struct Machine {
    VirtualCard card;
    DmaController dma;
    InterruptController pic;
    LineInput line;
    bool interrupts_enabled = true;
    std::array<FarPointer, 256> vectors{};
    struct Entry {
        InterruptRoutine routine;
        void* context;
    };
    std::vector<Entry> entries;
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(1 << 20);
    std::uint16_t arena_start = 0x1C00;  // first paragraph above DOS and the program
    std::uint16_t arena_end = 0xA000;    // the 640 KB line
    std::vector<MemoryBlock> blocks;
    bool logging = false;
    std::vector<PortWrite> port_log;
};

// A machine at power-on with its card at the jumpers' settings, listening to source.
void machine_reset(Machine& m, const CardJumpers& jumpers, std::unique_ptr<SampleSource> source, const FilterSetting& filter);

// Machine primitives, all that the card layer reaches.
std::uint8_t port_in(Machine& m, std::uint16_t port);
void port_out(Machine& m, std::uint16_t port, std::uint8_t value);
void wait_ms(Machine& m, int ms);
void disable_interrupts(Machine& m);
void enable_interrupts(Machine& m);           // delivers what the controller held back meanwhile
FarPointer dos_get_vector(Machine& m, std::uint8_t vector);
void dos_set_vector(Machine& m, std::uint8_t vector, FarPointer target);
FarPointer code_entry(Machine& m, InterruptRoutine routine, void* context);

// DOS memory. Result 0, or the DOS error code: 8 not enough memory, 9 not a block.
int dos_allocate(Machine& m, std::uint16_t paragraphs, std::uint16_t& segment);
int dos_free(Machine& m, std::uint16_t segment);
// Placement rule: both 32000-byte blocks of a 4096-paragraph buffer at this paragraph stay in their 64 KB pages.
bool placement_ok(std::uint16_t paragraph);
std::span<std::uint8_t> dos_memory(Machine& m, std::uint16_t paragraph, std::size_t bytes);

// The CPU waits (a HLT): the card samples its line input meanwhile. Returns true as soon as an interrupt
// was taken, after any backlog of a real-time line has been caught up; false after wait_ms without one.
bool machine_idle(Machine& m, int wait_ms);

// The DOS keyboard's stand-in for a file source: the file has been played to its end.
inline bool machine_input_ended(const Machine& m) { return line_input_ended(m.line); }

}  // namespace tramula
