// MIRTOLA: converts 48K snapshots between the SP and Z80 formats, in either direction.
#include "console.h"
#include "conversion.h"
#include "errors.h"
#include "options.h"
#include "texts.h"

namespace {

int convert(mirtola::MirtolaState& state, console::Console& con) {
    using namespace mirtola;
    print_banner();
    ask_file_names(state, con);
    choose_direction(state);
    if (!open_files(state)) return 1;
    const Outcome outcome = state.source_is_z80 ? convert_z80_to_sp(state) : convert_sp_to_z80(state);
    return finish_run(state, outcome);
}

}  // namespace

int main(int argc, char** argv) {
    // The banner's own version stays as it always was; --version gives both.
    const console::CommandLine command_line = {"mirtola", mirtola::texts::usage, nullptr,
                                               mirtola::texts::version_note, {}, false};
    console::Arguments args;
    if (const int status = console::parse_command_line(argc, argv, command_line, args); status >= 0) return status;
    console::Console con;
    console::open_console(con);
    mirtola::MirtolaState state;
    int status = convert(state, con);
    // A dialogue that never reached its reader is no finished run, whatever the files say.
    if (!console::check_output(con.output_error)) status = 1;
    return status;
}
