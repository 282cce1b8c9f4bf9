// Times the card's line input over a whole file with the tone filter on and off (the filter's own cost),
// and with the speed correction and the filter's choice as the program runs it.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "line_input.h"

namespace {

// CPU seconds to take every sample of the file through the line input, best of five.
double line_input_seconds(const char* path, bool filter_on, bool automatic) {
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        std::string error;
        tramula::LineInput line;
        line.source = tramula::open_file_source(path, error);
        if (!line.source) return -1;
        line.filter.on = filter_on;
        line.filter.automatic = automatic;
        line.speed_on = automatic;
        tramula::line_input_start(line, 1000000.0 / 90);
        std::vector<std::uint8_t> samples(32000);
        const std::clock_t start = std::clock();
        while (!tramula::line_input_ended(line)) tramula::line_input_take(line, samples, 1.0f, 0);
        best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const double on = line_input_seconds(argv[1], true, false), off = line_input_seconds(argv[1], false, false);
    const double automatic = line_input_seconds(argv[1], true, true);
    if (on < 0 || off < 0 || automatic < 0) return 1;
    std::printf("line input: filter on %.1f ms, off %.1f ms CPU; the filter costs %.1f ms\n", on * 1000, off * 1000, (on - off) * 1000);
    std::printf("line input with the speed correction and the filter's choice: %.1f ms CPU (%+.0f %% against the filter on alone)\n",
                automatic * 1000, (automatic - on) / on * 100);
    return 0;
}
