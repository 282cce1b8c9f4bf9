// QUENDAR: appends the data of the accepted blocks of a TAP file to a BIN file.
#include "extraction.h"
#include "errors.h"
#include "options.h"
#include "texts.h"

int main(int argc, char** argv) {
    const console::CommandLine command_line = {"quendar", quendar::texts::usage, nullptr, nullptr, {}, false};
    console::Arguments args;
    if (const int status = console::parse_command_line(argc, argv, command_line, args); status >= 0) return status;
    static quendar::Quendar state;
    if (!quendar::start_up(state)) {
        quendar::close_files(state);
        return 1;
    }
    quendar::run_block_loop(state);
    return quendar::close_files(state);
}
