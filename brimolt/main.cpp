// BRIMOLT: decodes an SMP recording of a tape into blocks and appends the accepted ones to a TAP file.
#include <cstdio>
#include <new>

#include "decoding_flow.h"
#include "errors.h"
#include "options.h"
#include "report.h"
#include "texts.h"

int main(int argc, char** argv) {
    if (console::handle_standard_options(argc, argv, "brimolt", brimolt::texts::usage))
        return console::check_output() ? 0 : 1;
    static brimolt::Brimolt state;
    if (brimolt::find_report_option(argc, argv, state.report.dir) == brimolt::ReportOption::missing_dir) {
        console::report_error(brimolt::texts::report_missing_dir);
        return 1;
    }
    // Memory that runs short anywhere in the run, in the console and the listing too, ends it as
    // the dialogue says it, with the TAP records saved so far kept.
    try {
        if (!brimolt::start_up(state)) {
            brimolt::close_files(state);
            return 1;
        }
        brimolt::run_block_loop(state);
    } catch (const std::bad_alloc&) {
        std::printf("%s", brimolt::texts::no_memory);
        brimolt::drop_report(state.report);
        state.failed = true;
    }
    return brimolt::close_files(state);
}
