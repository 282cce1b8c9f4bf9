// The input level as a terminal line: a bar and the peak in dB below full scale, clipping marked.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tramula {

// Below this the bar is empty; a tape deck's line output sits far above it.
inline constexpr double meter_floor_db = -48.0;
// A sample this close to full scale has been clipped, by the deck, the sound card or the card's gain.
inline constexpr float clip_level = 0.999f;
// Peaks above this leave too little room for a louder stretch of tape: the manual asks for less.
inline constexpr double high_level_db = -3.0;

struct LevelMeter {
    float peak = 0;        // the largest magnitude since the meter was last read, 0..1
    bool clipped = false;  // a sample since then reached clip_level
};

// Takes the line's samples (-1..1) as the card's converter sees them: times the mixer's gain.
void meter_take(LevelMeter& meter, std::span<const float> samples, float gain = 1.0f);

// The meter's line for what it took since it was last read, which starts it again.
std::string meter_line(LevelMeter& meter, int bar_width = 30);

}  // namespace tramula
