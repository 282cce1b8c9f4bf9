// What a user at a terminal sees while recording: the input level, and each block as it comes.
#include "live_display.h"

#include <unistd.h>

#include <cstdio>

namespace tramula {
namespace {

constexpr char erase_to_end[] = "\033[K";

// Carriage return, the status, the level, and the rest of the line erased.
void draw(LiveDisplay& d, LevelMeter& meter) {
    const std::string level = meter_line(meter);
    std::printf("\r%s%s%s%s", d.status.c_str(), d.status.empty() ? "" : "  ", level.c_str(), erase_to_end);
    std::fflush(stdout);
    d.drawn = true;
    d.next_meter = std::chrono::steady_clock::now() + meter_period;
}

}  // namespace

void display_start(LiveDisplay& d, double card_rate, const std::vector<SpeedMark>* marks, const std::vector<ClockPoint>* clock,
                   const ChannelUse* channels) {
    d.on = isatty(STDOUT_FILENO) != 0;
    d.status.clear();
    d.drawn = false;
    monitor_start(d.monitor, card_rate);
    d.monitor.marks = marks;
    d.monitor.clock = clock;
    d.monitor.channels = channels;
}

void display_level(LiveDisplay& d, LevelMeter& meter) {
    if (!d.on || std::chrono::steady_clock::now() < d.next_meter) return;
    draw(d, meter);
}

void display_progress(LiveDisplay& d, const char* text, LevelMeter& meter) {
    if (!d.on) {
        std::printf("%s", text);
        return;
    }
    d.status = text;
    if (!d.status.empty() && d.status.back() == '\r') d.status.pop_back();
    draw(d, meter);
}

void display_samples(LiveDisplay& d, std::span<const std::int8_t> samples, LevelMeter& meter) {
    if (!d.on) return;
    while (!samples.empty()) {
        bool ended = false;
        samples = samples.subspan(monitor_feed(d.monitor, samples, ended));
        if (!ended) continue;
        std::printf("\r%s%s", erase_to_end, block_line(d.monitor).c_str());
        draw(d, meter);
    }
}

void display_clear(LiveDisplay& d) {
    if (!d.on || !d.drawn) return;
    std::printf("\r%s%s\r", d.status.c_str(), erase_to_end);
    std::fflush(stdout);
    d.drawn = false;
}

void display_last_block(LiveDisplay& d) {
    if (!d.on || !monitor_finish(d.monitor)) return;
    std::printf("\r%s%s%s", erase_to_end, block_line(d.monitor).c_str(), d.status.c_str());
    std::fflush(stdout);
    d.drawn = false;
}

void display_summary(LiveDisplay& d) {
    if (d.on) std::printf("%s", summary_line(d.monitor).c_str());
}

}  // namespace tramula
