// The virtual PC: ports routed to the card, the 8237 and the 8259; the card's DMA and interrupt lines; idling.
#include "machine.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <thread>

#include "time_constant.h"

namespace tramula {
namespace {

// The segment where the machine keeps the entry points of our own interrupt routines.
constexpr std::uint16_t entry_segment = 0xC800;

using Clock = std::chrono::steady_clock;

enum class Device { none, card, dma, pic };

struct Route {
    Device device;
    std::uint16_t offset;  // from the device's base port
};

// The ISA bus decodes each port for at most one device.
Route route(const Machine& m, std::uint16_t port) {
    const std::uint16_t base = m.card.jumpers.base;
    if (port >= base && port < base + sound_card::port_count) return {Device::card, static_cast<std::uint16_t>(port - base)};
    if (dma8237::decodes(port)) return {Device::dma, port};
    if (port >= pic8259::base_port && port < pic8259::base_port + pic8259::port_count)
        return {Device::pic, static_cast<std::uint16_t>(port - pic8259::base_port)};
    return {Device::none, port};
}

void call_vector(Machine& m, std::uint8_t vector) {
    const FarPointer target = dos_get_vector(m.dos, vector);
    if (target.segment == entry_segment && target.offset < m.entries.size()) {
        const Machine::Entry& entry = m.entries[target.offset];
        entry.routine(entry.context);
    } else {
        // The BIOS's default routine.
        port_out(m, pic8259::base_port + pic8259::command, pic8259::end_of_interrupt);
    }
}

// The 8259 hands the highest-priority request that is open and not blocked to the CPU, which takes it
// with interrupts disabled until its return, as an interrupt gate does.
bool deliver_interrupts(Machine& m) {
    bool taken = false;
    while (m.interrupts_enabled) {
        const int line = pic8259::pending(m.pic);
        if (line < 0) break;
        const std::uint8_t vector = pic8259::acknowledge(m.pic, line);
        m.interrupts_enabled = false;
        call_vector(m, vector);
        m.interrupts_enabled = true;
        taken = true;
    }
    return taken;
}

// The ADC hands its samples to the DMA channel; true when it reached the end of its block.
bool card_deliver(Machine& m, std::span<const std::uint8_t> samples) {
    SoundCard& card = m.card;
    for (std::uint8_t s : samples) {
        if (!card.adc_running) break;
        if (!dma8237::transfer(m.dma, card.jumpers.dma, m.dos.memory, s)) {
            ++card.samples_lost;
            continue;
        }
        if (sound_card::sample_taken(card)) {
            if (sound_card::assert_irq(card)) pic8259::raise(m.pic, card.jumpers.irq);
            return true;
        }
    }
    return false;
}

}  // namespace

void machine_reset(Machine& m, const CardJumpers& jumpers, std::unique_ptr<SampleSource> source, const FilterSetting& filter,
                   bool speed_on) {
    sound_card::reset(m.card, jumpers);
    dma8237::reset(m.dma);
    pic8259::reset(m.pic);
    dos_reset(m.dos);
    m.line = LineInput{};
    m.line.source = std::move(source);
    m.line.filter = filter;
    m.line.speed_on = speed_on;
    m.interrupts_enabled = true;
    m.entries.clear();
    m.port_log.clear();
}

std::uint8_t port_in(Machine& m, std::uint16_t port) {
    const Route r = route(m, port);
    switch (r.device) {
        case Device::card: return sound_card::read(m.card, r.offset);
        case Device::dma: return dma8237::read(m.dma, r.offset);
        case Device::pic: return pic8259::read(m.pic, r.offset);
        case Device::none: break;
    }
    return 0xFF;  // nothing answers: the ISA bus floats high
}

void port_out(Machine& m, std::uint16_t port, std::uint8_t value) {
    if (m.logging) m.port_log.push_back({port, value});
    const Route r = route(m, port);
    switch (r.device) {
        case Device::card:
            if (sound_card::write(m.card, r.offset, value) == sound_card::Event::adc_started)
                line_input_start(m.line, card_rate(m.card.time_constant));
            break;
        case Device::dma: dma8237::write(m.dma, r.offset, value); break;
        case Device::pic:
            if (pic8259::write(m.pic, r.offset, value)) deliver_interrupts(m);
            break;
        case Device::none: break;
    }
}

void wait_ms(Machine&, int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void disable_interrupts(Machine& m) { m.interrupts_enabled = false; }

void enable_interrupts(Machine& m) {
    m.interrupts_enabled = true;
    deliver_interrupts(m);
}

FarPointer code_entry(Machine& m, InterruptRoutine routine, void* context) {
    m.entries.push_back({routine, context});
    return {entry_segment, static_cast<std::uint16_t>(m.entries.size() - 1)};
}

bool machine_idle(Machine& m, int wait_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    auto left_ms = [&deadline] {
        return static_cast<int>(std::max<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count(), 0));
    };
    if (!m.line.source) {
        std::this_thread::sleep_until(deadline);
        return false;
    }
    const bool realtime = m.line.source->realtime();
    const float gain = sound_card::line_gain(m.card);
    if (!m.line.started) {
        // Before the recording a live line is only listened to, for its level; a file waits.
        if (!realtime) std::this_thread::sleep_until(deadline);
        while (realtime && Clock::now() < deadline) line_input_listen(m.line, gain, left_ms());
        return false;
    }
    std::array<std::uint8_t, 2048> samples{};
    for (;;) {
        std::size_t got = 0;
        if (m.card.adc_running) {
            const std::size_t want = std::min<std::size_t>(samples.size(), m.card.adc_remaining);
            got = line_input_take(m.line, std::span(samples).first(want), gain, left_ms());
            // The wait ends with the block's interrupt, as a HLT does: the program takes the block
            // before the card hears any more. Audio that came meanwhile, a backlog after a stop
            // included, waits in the line's queue as a tape waits on a paused deck, so the card never
            // refills the half whose block has not been taken yet.
            if (card_deliver(m, std::span(samples).first(got)) && deliver_interrupts(m)) return true;
        } else {
            // The card has stopped sampling but the tape plays on: its audio passes unrecorded,
            // and the time it takes still counts for the wait on the card.
            got = line_input_take(m.line, samples, gain, left_ms());
        }
        // A file always has samples (silence after its end): the deadline alone ends the wait.
        if (Clock::now() >= deadline && (got == 0 || !realtime)) return false;
    }
}

}  // namespace tramula
