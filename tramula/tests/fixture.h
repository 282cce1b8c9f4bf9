// Test fixture: a virtual PC with a scripted line signal, and a TRAMULA state wired to it.
#pragma once

#include <deque>
#include <memory>

#include "capture.h"
#include "card_driver.h"
#include "hw/machine.h"
#include "state.h"

namespace tramula::testing {

// The card's default rate (time constant 166), so that samples reach the ADC without resampling.
inline constexpr double card_rate_166 = 1000000.0 / 90.0;

// A line signal that the test hands out: real-time, the card gets only what has "arrived".
struct ScriptedSource final : SampleSource {
    std::deque<float>* arrived;
    double source_rate;
    ScriptedSource(std::deque<float>* q, double r) : arrived(q), source_rate(r) {}
    double rate() const override { return source_rate; }
    bool realtime() const override { return true; }
    std::size_t read(std::span<float> out, int) override {
        std::size_t n = std::min(out.size(), arrived->size());
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = arrived->front();
            arrived->pop_front();
        }
        return n;
    }
};

struct VirtualPc {
    Machine machine;
    Tramula t;
    std::deque<float> arrived;

    explicit VirtualPc(CardJumpers jumpers = {}, const char* blaster = "A220 I5 D1") {
        FilterSetting off;
        off.on = false;
        machine_reset(machine, jumpers, std::make_unique<ScriptedSource>(&arrived, card_rate_166), off);
        machine.logging = true;
        t.machine = &machine;
        parse_blaster(blaster, t);
        derive_ports(t);
    }
    // The tape plays n more samples of one level.
    void play(std::size_t n, float level) { arrived.insert(arrived.end(), n, level); }
    // Set-up as the capture starts it, with the buffer from DOS.
    void start() {
        detect_card(t);
        std::uint16_t segment = 0;
        dos_allocate(machine.dos, buffer_paragraphs, segment);
        t.capture_buffer = t.current_half = segment;
        begin_recording(t);
        machine.port_log.clear();
    }
};

}  // namespace tramula::testing
