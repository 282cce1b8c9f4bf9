// What a user at a terminal sees while recording: the input level, and each block as it comes.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "block_monitor.h"
#include "level_meter.h"

namespace tramula {

// How often the level is redrawn.
inline constexpr std::chrono::milliseconds meter_period{100};

struct LiveDisplay {
    bool on = false;                  // standard output is a terminal; piped output stays as it was
    std::string status;               // the progress text that the meter line follows
    bool drawn = false;               // the current line shows the meter
    std::chrono::steady_clock::time_point next_meter{};
    BlockMonitor monitor;
    // The terminal opened again without blocking, so that a terminal that stops reading (Ctrl-S, a
    // paused session) never holds up the recording: the audio would pile up meanwhile and a stop key
    // would end it seconds of tape too soon. -1: standard output as it is. `unsent` waits for room.
    int terminal = -1;
    std::string unsent;
};

// Decides whether to show anything (standard output is a terminal) and readies the block monitor
// for a recording at the card's rate; marks and clock are the line input's pilot measurements and
// the trail of its speed correction, channels what it takes of the source's channels.
void display_start(LiveDisplay& d, double card_rate, const std::vector<SpeedMark>* marks, const std::vector<ClockPoint>* clock,
                   const ChannelUse* channels);

// Redraws the status line with the level once a meter period has passed since the last time.
void display_level(LiveDisplay& d, LevelMeter& meter);

// The dialogue's progress text ("Leidos N bytes \r"): as it stands when piped; at a terminal it
// becomes the start of the status line, which the level follows.
void display_progress(LiveDisplay& d, const char* text, LevelMeter& meter);

// Samples written to the SMP: every block that ends in them is listed above the status line.
void display_samples(LiveDisplay& d, std::span<const std::int8_t> samples, LevelMeter& meter);

// Takes the level off the status line, leaving the progress text, before a line of the dialogue.
void display_clear(LiveDisplay& d);

// The recording has ended: a block cut off by its end is listed above the status line, before the
// dialogue's closing line.
void display_last_block(LiveDisplay& d);

// After the dialogue's closing line: the count of blocks.
void display_summary(LiveDisplay& d);

}  // namespace tramula
