// QUENDAR: appends the data of the accepted blocks of a TAP file to a BIN file.
#include "extraction.h"
#include "errors.h"
#include "options.h"
#include "texts.h"

int main(int argc, char** argv) {
    if (console::handle_standard_options(argc, argv, "quendar", quendar::texts::usage))
        return console::check_output() ? 0 : 1;
    static quendar::Quendar state;
    if (!quendar::start_up(state)) {
        quendar::close_files(state);
        return 1;
    }
    quendar::run_block_loop(state);
    return quendar::close_files(state);
}
