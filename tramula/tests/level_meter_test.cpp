// The level meter's line for signals of known peaks.
#include "level_meter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LevelMeter, BarPeakHighAndClipping) {
    struct Case {
        const char* what;
        std::vector<float> samples;
        const char* line;
    };
    const Case cases[] = {
        {"silence", {0, 0, 0}, "Nivel [..............................]  sin senal"},
        {"-6 dB", {0.1f, -0.5f, 0.2f}, "Nivel [##########################....]  -6.0 dB"},
        {"-24 dB, half the bar", {0.0631f}, "Nivel [###############...............] -24.0 dB"},
        {"full scale clips", {0.3f, -1.0f}, "Nivel [##############################]   0.0 dB  SATURADO: baje el volumen"},
        // Above -3 dB, short of clipping: too little room left for a louder stretch of tape.
        {"-1.9 dB is high", {0.8f}, "Nivel [#############################.]  -1.9 dB  alto: baje un poco el volumen"},
        {"-3.1 dB is not", {0.7f}, "Nivel [############################..]  -3.1 dB"},
        {"below the floor", {0.001f}, "Nivel [..............................]  sin senal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tramula::LevelMeter meter;
        tramula::meter_take(meter, c.samples);
        EXPECT_EQ(tramula::meter_line(meter), c.line);
        // Reading the line starts the meter again.
        EXPECT_EQ(meter.peak, 0.0f);
        EXPECT_FALSE(meter.clipped);
    }
}

}  // namespace
