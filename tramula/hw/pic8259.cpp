// The 8259 interrupt controller: the mask register, priority among requests, the end of interrupt.
#include "pic8259.h"

namespace tramula::pic8259 {

void reset(InterruptController& pic) { pic = InterruptController{}; }

std::uint8_t read(InterruptController& pic, std::uint16_t offset) {
    // The request and in-service registers that OCW3 selects at the command port are not modelled.
    return offset == mask_register ? pic.mask : 0xFF;
}

bool write(InterruptController& pic, std::uint16_t offset, std::uint8_t value) {
    if (offset == mask_register) {
        pic.mask = value;
        return true;
    }
    if (offset == command && value == end_of_interrupt) {
        for (int line = 0; line < 8; ++line) {
            if (pic.in_service & (1 << line)) {
                pic.in_service &= static_cast<std::uint8_t>(~(1 << line));
                break;
            }
        }
    }
    return false;  // initialisation words and other commands are not modelled
}

void raise(InterruptController& pic, int line) { pic.request |= static_cast<std::uint8_t>(1 << line); }

int pending(const InterruptController& pic) {
    const std::uint8_t open = static_cast<std::uint8_t>(pic.request & ~pic.mask);
    if (!open) return -1;
    int line = 0;
    while (!(open & (1 << line))) ++line;
    const std::uint8_t bit = static_cast<std::uint8_t>(1 << line);
    if (pic.in_service & ((bit << 1) - 1)) return -1;  // that line or a higher one is still being served
    return line;
}

std::uint8_t acknowledge(InterruptController& pic, int line) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1 << line);
    pic.request &= static_cast<std::uint8_t>(~bit);
    pic.in_service |= bit;
    return static_cast<std::uint8_t>(vector_base + line);
}

}  // namespace tramula::pic8259
