// TRAMULA: records a cassette's line signal through the (virtual) Sound Blaster into an SMP file.
#include "capture.h"
#include "errors.h"
#include "options.h"
#include "platform.h"
#include "texts.h"

namespace {

// Runs the session's steps in order and returns 1 at the first failing step, so later steps can
// rely on earlier ones: the card is found before the line source opens, and the port log is
// checked only once the source exists, since that check needs the source's file descriptor.
int capture(tramula::Tramula& t) {
    using namespace tramula;
    console::open_console(t.con);
    print_banner();
    if (!read_card_settings(t) || !find_card(t) || !open_line_source(*t.machine) || !check_port_log(*t.machine, t.port_log))
        return 1;
    choose_speed(t);
    if (!open_output(t) || !allocate_buffer(t)) return 1;
    wait_start_key(t);
    start_capture(t);
    const LoopEnd end = run_block_loop(t);
    return finish_capture(t, end);
}

}  // namespace

int main(int argc, char** argv) {
    const console::CommandLine command_line = {"tramula", tramula::texts::usage, nullptr, nullptr, {}, false};
    console::Arguments args;
    // A non-negative status from parsing ends the program with it; a negative one lets it go on.
    if (const int status = console::parse_command_line(argc, argv, command_line, args); status >= 0) return status;
    static tramula::Machine machine;
    static tramula::Tramula state;
    if (!tramula::set_up_machine(machine, state.port_log)) return 1;
    state.machine = &machine;
    int status = capture(state);
    // Power-off runs even after a failed capture, so the source is always stopped and the log
    // written; a failure there, or in console output, makes the status 1.
    if (!tramula::power_off(machine, state.port_log)) status = 1;
    if (!console::check_output(state.con.output_error)) status = 1;
    tramula::leave_on_signal();
    return status;
}
