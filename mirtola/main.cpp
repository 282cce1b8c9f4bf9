// MIRTOLA: converts 48K snapshots between the SP and Z80 formats, in either direction.
#include "console.h"
#include "conversion.h"
#include "options.h"
#include "texts.h"

int main(int argc, char** argv) {
    using namespace mirtola;
    if (console::handle_standard_options(argc, argv, "mirtola", texts::usage)) return 0;
    console::Console con;
    console::open_console(con);
    MirtolaState state;
    print_banner();
    ask_file_names(state, con);
    choose_direction(state);
    if (!open_files(state)) return 1;
    const Outcome outcome = state.source_is_z80 ? convert_z80_to_sp(state) : convert_sp_to_z80(state);
    return finish_run(state, outcome);
}
