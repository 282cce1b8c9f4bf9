// The PC's master 8259 interrupt controller: requests, mask, lines in service, non-specific end of interrupt.
#pragma once

#include <cstdint>

namespace tramula {

struct InterruptController {
    std::uint8_t mask = 0xB8;        // a DOS PC at rest: timer, keyboard, cascade, COM1/2 and floppy open
    std::uint8_t request = 0;
    std::uint8_t in_service = 0;
};

namespace pic8259 {

// The master controller answers at 0x20 (command, OCW2) and 0x21 (interrupt mask register).
inline constexpr std::uint16_t base_port = 0x20, port_count = 2;
inline constexpr std::uint16_t command = 0x00, mask_register = 0x01;
// OCW2 for a non-specific end of interrupt: the highest-priority line in service is done.
inline constexpr std::uint8_t end_of_interrupt = 0x20;
// The BIOS programs the master's lines 0..7 onto vectors 8..15.
inline constexpr std::uint8_t vector_base = 0x08;

void reset(InterruptController& pic);
std::uint8_t read(InterruptController& pic, std::uint16_t offset);
// A write; true when it set the mask, which may open a request that waits.
bool write(InterruptController& pic, std::uint16_t offset, std::uint8_t value);

// An edge on a line: the request waits until the CPU takes it.
void raise(InterruptController& pic, int line);
// The highest-priority request that is open and not held back by a line in service at its priority or
// above (line 0 is the highest), or -1.
int pending(const InterruptController& pic);
// The CPU takes the request of a line, which is in service from now on; the vector the controller hands over.
std::uint8_t acknowledge(InterruptController& pic, int line);

}  // namespace pic8259
}  // namespace tramula
