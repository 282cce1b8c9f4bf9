// TRAMULA: records a cassette's line signal through the (virtual) Sound Blaster into an SMP file.
#include <string>

#include "capture.h"
#include "options.h"
#include "platform.h"
#include "texts.h"

namespace {

int capture(tramula::Tramula& t) {
    using namespace tramula;
    console::open_console(t.con);
    print_banner();
    if (!read_card_settings(t) || !find_card(t)) return 1;
    choose_speed(t);
    if (!open_output(t) || !allocate_buffer(t)) return 1;
    wait_start_key(t);
    start_capture(t);
    const LoopEnd end = run_block_loop(t);
    return finish_capture(t, end);
}

}  // namespace

int main(int argc, char** argv) {
    if (console::handle_standard_options(argc, argv, "tramula", tramula::texts::usage)) return 0;
    static tramula::Machine machine;
    static tramula::Tramula state;
    std::string log_path;
    if (!tramula::set_up_machine(machine, log_path)) return 1;
    state.machine = &machine;
    const int status = capture(state);
    tramula::power_off(machine, log_path);
    tramula::leave_on_signal();
    return status;
}
