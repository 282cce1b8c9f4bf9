// BRIMOLT: decodes an SMP recording of a tape into blocks and appends the accepted ones to a TAP file.
#include "decoding_flow.h"

int main() {
    static brimolt::Brimolt state;
    if (!brimolt::start_up(state)) {
        brimolt::close_files(state);
        return 1;
    }
    brimolt::run_block_loop(state);
    return brimolt::close_files(state);
}
