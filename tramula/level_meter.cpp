// The input level as a terminal line: a bar and the peak in dB below full scale, clipping marked.
#include "level_meter.h"

#include <cmath>
#include <cstdio>

#include "texts.h"

namespace tramula {

// Keeps the largest magnitude, scaled by gain, across calls; clipped stays set until meter_line
// resets the meter.
void meter_take(LevelMeter& meter, std::span<const float> samples, float gain) {
    float peak = 0;
    for (float s : samples) peak = std::fmax(peak, std::fabs(s));
    meter.peak = std::fmax(meter.peak, peak * gain);
    if (meter.peak >= clip_level) meter.clipped = true;
}

std::string meter_line(LevelMeter& meter, int bar_width) {
    // The peak is capped at 1, so the level is at most 0 dB; a zero peak lands below the floor and
    // takes the silent branch.
    const double db = meter.peak > 0 ? 20.0 * std::log10(std::fmin(meter.peak, 1.0f)) : meter_floor_db - 1;
    // For example, -12 dB fills (-12 + 48) / 48 = 0.75 of the bar, which lround makes 23 of 30
    // marks.
    const double fill = db <= meter_floor_db ? 0.0 : (db - meter_floor_db) / -meter_floor_db;
    const int filled = static_cast<int>(std::lround(fill * bar_width));
    std::string bar(static_cast<std::size_t>(bar_width), '.');
    bar.replace(0, static_cast<std::size_t>(filled), static_cast<std::size_t>(filled), '#');
    char line[120];
    if (db <= meter_floor_db) {
        std::snprintf(line, sizeof line, texts::meter_silent, bar.c_str());
    } else {
        const char* mark = meter.clipped ? texts::meter_clipped : db > high_level_db ? texts::meter_high : "";
        std::snprintf(line, sizeof line, texts::meter_level, bar.c_str(), db, mark);
    }
    // Reading the meter clears it for the next period.
    meter = LevelMeter{};
    return line;
}

}  // namespace tramula
