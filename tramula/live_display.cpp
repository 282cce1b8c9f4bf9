// What a user at a terminal sees while recording: the input level, and each block as it comes.
#include "live_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tramula {
namespace {

constexpr char erase_to_end[] = "\033[K";

// As much of the unsent text as the terminal takes now. An error other than a full terminal hands the
// text back to standard output, whose error the program reports at its end.
void send(LiveDisplay& d) {
    while (!d.unsent.empty()) {
        const ssize_t n = ::write(d.terminal, d.unsent.data(), d.unsent.size());
        if (n > 0) {
            d.unsent.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            ::close(d.terminal);
            d.terminal = -1;
            std::fputs(d.unsent.c_str(), stdout);
            std::fflush(stdout);
            d.unsent.clear();
        }
    }
}

// Text for the terminal after what stdio holds; kept for later when the terminal has no room.
void emit(LiveDisplay& d, const std::string& text) {
    std::fflush(stdout);
    if (d.terminal < 0) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        return;
    }
    d.unsent += text;
    send(d);
}

// Everything unsent written, waiting for the terminal: before the dialogue writes to it again.
void drain(LiveDisplay& d) {
    while (d.terminal >= 0 && !d.unsent.empty()) {
        pollfd p{d.terminal, POLLOUT, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) break;
        send(d);
    }
    if (d.terminal < 0 && !d.unsent.empty()) {
        std::fputs(d.unsent.c_str(), stdout);
        std::fflush(stdout);
        d.unsent.clear();
    }
}

// Carriage return, the status, the level, and the rest of the line erased. A terminal still behind
// with earlier text skips the level: the next one shows it.
void draw(LiveDisplay& d, LevelMeter& meter) {
    d.next_meter = std::chrono::steady_clock::now() + meter_period;
    if (d.terminal >= 0) send(d);
    if (!d.unsent.empty()) return;
    const std::string level = meter_line(meter);
    emit(d, "\r" + d.status + (d.status.empty() ? "" : "  ") + level + erase_to_end);
    d.drawn = true;
}

}  // namespace

void display_start(LiveDisplay& d, double card_rate, const std::vector<SpeedMark>* marks, const std::vector<ClockPoint>* clock,
                   const ChannelUse* channels) {
    d.on = isatty(STDOUT_FILENO) != 0;
    if (d.on && d.terminal < 0) {
        const char* name = ttyname(STDOUT_FILENO);
        if (name) d.terminal = ::open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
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
        emit(d, std::string("\r") + erase_to_end + block_line(d.monitor));
        draw(d, meter);
    }
}

void display_clear(LiveDisplay& d) {
    if (!d.on) return;
    drain(d);
    if (!d.drawn) return;
    std::printf("\r%s%s\r", d.status.c_str(), erase_to_end);
    std::fflush(stdout);
    d.drawn = false;
}

void display_last_block(LiveDisplay& d) {
    if (!d.on) return;
    drain(d);
    if (!monitor_finish(d.monitor)) return;
    std::printf("\r%s%s%s", erase_to_end, block_line(d.monitor).c_str(), d.status.c_str());
    std::fflush(stdout);
    d.drawn = false;
}

void display_summary(LiveDisplay& d) {
    if (!d.on) return;
    drain(d);
    std::printf("%s", summary_line(d.monitor).c_str());
}

}  // namespace tramula
