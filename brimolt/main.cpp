// BRIMOLT: decodes an SMP recording of a tape into blocks and appends the accepted ones to a TAP file.
#include <cstdio>
#include <new>

#include "decoding_flow.h"
#include "errors.h"
#include "options.h"
#include "report.h"
#include "texts.h"

namespace {

constexpr console::OptionSpec options[] = {{"report", true}, {"tzx", true}};
constexpr console::CommandLine command_line = {"brimolt", brimolt::texts::usage, nullptr,
                                               nullptr, options, false};

}  // namespace

int main(int argc, char** argv) {
    console::Arguments args;
    if (const int status = console::parse_command_line(argc, argv, command_line, args); status >= 0) return status;
    static brimolt::Brimolt state;
    if (const std::string* dir = args.value("report")) state.report.dir = *dir;
    if (const std::string* tzx = args.value("tzx")) state.tzx_path = *tzx;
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
