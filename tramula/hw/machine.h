// The virtual PC under the card driver: its devices, the routing of ports and interrupts, the CPU's idle loop.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dma8237.h"
#include "dos_memory.h"
#include "line_input.h"
#include "pic8259.h"
#include "sound_card.h"

namespace tramula {

// Code the machine can enter on an interrupt; context is how the routine reaches its program's variables.
using InterruptRoutine = void (*)(void* context);

struct PortWrite {
    std::uint16_t port;
    std::uint8_t value;
    bool operator==(const PortWrite&) const = default;
};

struct Machine {
    SoundCard card;
    DmaController dma;
    InterruptController pic;
    DosMemory dos;
    LineInput line;
    bool interrupts_enabled = true;
    struct Entry {
        InterruptRoutine routine;
        void* context;
    };
    std::vector<Entry> entries;
    bool logging = false;
    std::vector<PortWrite> port_log;
};

// A machine at power-on with its card at the jumpers' settings, listening to source.
// speed_on: the line input corrects the tape's speed from each pilot tone (the program's default).
void machine_reset(Machine& m, const CardJumpers& jumpers, std::unique_ptr<SampleSource> source, const FilterSetting& filter,
                   bool speed_on = false);

// Machine primitives, all that the card driver reaches besides the DOS services of dos_memory.h.
std::uint8_t port_in(Machine& m, std::uint16_t port);
void port_out(Machine& m, std::uint16_t port, std::uint8_t value);
void wait_ms(Machine& m, int ms);
void disable_interrupts(Machine& m);
void enable_interrupts(Machine& m);           // delivers what the controller held back meanwhile
// A far pointer that, set as a vector, makes the machine call routine with context.
FarPointer code_entry(Machine& m, InterruptRoutine routine, void* context);

// The CPU waits (a HLT): the card samples its line input meanwhile. Returns true as soon as an interrupt
// was taken, the line's later audio left waiting for the next wait; false after wait_ms without one.
bool machine_idle(Machine& m, int wait_ms);

// The DOS keyboard's stand-in for a file source: the file has been played to its end.
inline bool machine_input_ended(const Machine& m) { return line_input_ended(m.line); }

}  // namespace tramula
