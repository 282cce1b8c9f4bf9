// Fuzz target: tramula's BLASTER parsing and the speed dialogue's replies.
// Input: one byte giving the length of the BLASTER value, that value, then the typed replies.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "capture.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    if (size == 0) return 0;
    const std::size_t blaster_length = std::min<std::size_t>(data[0], size - 1);
    tramula::Tramula t;
    const std::string_view blaster(reinterpret_cast<const char*>(data + 1), blaster_length);
    if (tramula::parse_blaster(blaster, t) == 0) {
        // Only settings that the card layer can serve get through.
        check(t.card_base >= 0x200 && t.card_base <= 0x290 && t.card_base % 16 == 0);
        check(t.card_irq >= 0 && t.card_irq <= 7);
        check(t.card_dma >= 0 && t.card_dma <= 3);
    }
    // The replies come from a pipe that ends after them, as a script's would.
    int fds[2];
    if (pipe(fds) != 0) return 0;
    const std::uint8_t* replies = data + 1 + blaster_length;
    const std::size_t replies_size = std::min<std::size_t>(size - 1 - blaster_length, 60000);
    if (replies_size > 0 && write(fds[1], replies, replies_size) != static_cast<ssize_t>(replies_size)) return 0;
    close(fds[1]);
    console::open_console(t.con, fds[0]);
    tramula::choose_speed(t);
    close(fds[0]);
    // Whatever was typed, the speed that stands is one the card can give.
    check(t.read_speed >= 550 && t.read_speed <= 8000);
    check(t.time_constant >= 11 && t.time_constant <= 240);
    return 0;
}
