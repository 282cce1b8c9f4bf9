// The virtual PC: port dispatch to the card, the 8237 and the 8259; interrupts, vectors, DOS memory, idling.
#include "machine.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tramula {
namespace {

// Card register offsets from its base port.
constexpr std::uint16_t mixer_address = 0x04, mixer_data = 0x05, dsp_reset = 0x06, dsp_read_data = 0x0A,
                        dsp_write = 0x0C, dsp_read_status = 0x0E;
// The segment where the machine keeps the entry points of our own interrupt routines.
constexpr std::uint16_t entry_segment = 0xC800;
// Where the BIOS's default interrupt routine lives; it only acknowledges the controller.
constexpr FarPointer bios_default{0xF000, 0xFF53};
constexpr std::array<std::uint16_t, 4> page_ports{0x87, 0x83, 0x81, 0x82};

using Clock = std::chrono::steady_clock;

void mixer_defaults(VirtualCard& card) {
    card.mixer.fill(0);  // microphone as the source, every level down
}

double card_rate(const VirtualCard& card) { return 1000000.0 / (256.0 - card.time_constant); }

// The recording source must be the line input (register 0x0C bits 1 and 2); register 0x2E holds the
// line level, left channel in the high nibble. The ADC hears their mean.
float line_gain(const VirtualCard& card) {
    if (((card.mixer[0x0C] >> 1) & 3) != 3) return 0.0f;
    const int left = card.mixer[0x2E] >> 4, right = card.mixer[0x2E] & 0x0F;
    return static_cast<float>(left + right) / 30.0f;
}

void dsp_command_complete(Machine& m) {
    VirtualCard& card = m.card;
    switch (card.command) {
        case 0x40:
            card.time_constant = card.bytes[0];
            break;
        case 0x24:
            card.adc_remaining = (static_cast<std::uint32_t>(card.bytes[1]) << 8 | card.bytes[0]) + 1;
            card.adc_running = true;
            line_input_start(m.line, card_rate(card));
            break;
        default:
            break;
    }
    card.command = 0;
    card.bytes_expected = 0;
}

void dsp_take(Machine& m, std::uint8_t value) {
    VirtualCard& card = m.card;
    if (card.in_reset) return;
    if (card.bytes_expected > 0) {
        card.bytes[static_cast<std::size_t>(card.bytes_got++)] = value;
        if (card.bytes_got == card.bytes_expected) dsp_command_complete(m);
        return;
    }
    card.command = value;
    card.bytes_got = 0;
    switch (value) {
        case 0x40: card.bytes_expected = 1; break;
        case 0x24: card.bytes_expected = 2; break;
        case 0xD0: card.adc_running = false; break;                         // halt 8-bit DMA
        case 0xD4: card.adc_running = card.adc_remaining > 0; break;        // continue 8-bit DMA
        default: break;                                                     // commands we do not model
    }
}

void card_write(Machine& m, std::uint16_t offset, std::uint8_t value) {
    VirtualCard& card = m.card;
    switch (offset) {
        case mixer_address: card.mixer_index = value; break;
        case mixer_data:
            if (card.mixer_index == 0x00) mixer_defaults(card);
            else card.mixer[card.mixer_index] = value;
            break;
        case dsp_reset:
            if (value & 1) {
                card.in_reset = true;
                card.adc_running = false;
                card.data_available = false;
            } else if (card.in_reset) {
                card.in_reset = false;
                card.command = 0;
                card.bytes_expected = 0;
                card.data_available = card.fault != CardFault::never_ready;
                card.read_data = card.fault == CardFault::wrong_answer ? 0x00 : 0xAA;
            }
            break;
        case dsp_write: dsp_take(m, value); break;
        default: break;
    }
}

std::uint8_t card_read(Machine& m, std::uint16_t offset) {
    VirtualCard& card = m.card;
    switch (offset) {
        case mixer_data: return card.mixer[card.mixer_index];
        case dsp_read_data:
            card.data_available = false;
            return card.read_data;
        case dsp_write: return 0x7F;  // write buffer never busy
        case dsp_read_status:
            card.irq_asserted = false;
            return card.data_available ? 0xFF : 0x7F;
        default: return 0xFF;
    }
}

void dma_write(DmaController& dma, std::uint16_t port, std::uint8_t value) {
    if (port <= 0x07) {
        DmaChannel& ch = dma.channels[port / 2];
        bool is_count = port & 1;
        std::uint16_t& base = is_count ? ch.base_count : ch.base_address;
        base = dma.flip_flop ? static_cast<std::uint16_t>((base & 0x00FF) | value << 8)
                             : static_cast<std::uint16_t>((base & 0xFF00) | value);
        (is_count ? ch.current_count : ch.current_address) = base;
        dma.flip_flop = !dma.flip_flop;
        return;
    }
    switch (port) {
        case 0x0A: dma.channels[value & 3].masked = (value & 4) != 0; break;
        case 0x0B: dma.channels[value & 3].mode = value; break;
        case 0x0C: dma.flip_flop = false; break;
        case 0x0D:
            for (auto& ch : dma.channels) ch.masked = true;
            dma.flip_flop = false;
            break;
        default: break;
    }
}

std::uint8_t dma_read(DmaController& dma, std::uint16_t port) {
    if (port > 0x07) return 0xFF;
    const DmaChannel& ch = dma.channels[port / 2];
    std::uint16_t v = (port & 1) ? ch.current_count : ch.current_address;
    std::uint8_t byte = dma.flip_flop ? static_cast<std::uint8_t>(v >> 8) : static_cast<std::uint8_t>(v);
    dma.flip_flop = !dma.flip_flop;
    return byte;
}

// One byte from the card into memory; false when the channel does not serve the card now.
bool dma_transfer(Machine& m, int channel, std::uint8_t byte) {
    DmaChannel& ch = m.dma.channels[static_cast<std::size_t>(channel)];
    if (ch.masked || ((ch.mode >> 2) & 3) != 1) return false;  // only write transfers, card to memory
    // The page register does not follow the 16-bit address counter: that is the placement rule's reason.
    m.memory[static_cast<std::size_t>(ch.page) << 16 | ch.current_address] = byte;
    ch.current_address = static_cast<std::uint16_t>(ch.current_address + ((ch.mode & 0x20) ? -1 : 1));
    if (ch.current_count-- == 0) {
        if (ch.mode & 0x10) {
            ch.current_address = ch.base_address;
            ch.current_count = ch.base_count;
        } else {
            ch.masked = true;  // single cycle: the channel masks itself at terminal count
        }
    }
    return true;
}

void call_vector(Machine& m, std::uint8_t vector) {
    const FarPointer target = m.vectors[vector];
    if (target.segment == entry_segment && target.offset < m.entries.size()) {
        const Machine::Entry& entry = m.entries[target.offset];
        entry.routine(entry.context);
    } else {
        port_out(m, 0x20, 0x20);
    }
}

// The 8259 hands the highest-priority request that is open and not blocked to the CPU, which takes it
// with interrupts disabled until its return, as an interrupt gate does.
bool deliver_interrupts(Machine& m) {
    bool taken = false;
    while (m.interrupts_enabled) {
        const std::uint8_t open = static_cast<std::uint8_t>(m.pic.request & ~m.pic.mask);
        if (!open) break;
        int line = 0;
        while (!(open & (1 << line))) ++line;
        const std::uint8_t bit = static_cast<std::uint8_t>(1 << line);
        if (m.pic.in_service & ((bit << 1) - 1)) break;  // that line or a higher one is still being served
        m.pic.request &= static_cast<std::uint8_t>(~bit);
        m.pic.in_service |= bit;
        m.interrupts_enabled = false;
        call_vector(m, static_cast<std::uint8_t>(8 + line));
        m.interrupts_enabled = true;
        taken = true;
    }
    return taken;
}

void raise_card_irq(Machine& m) {
    // The card's line is edge-triggered: a line still held from an unacknowledged block gives no new edge.
    if (m.card.irq_asserted) return;
    m.card.irq_asserted = true;
    m.pic.request |= static_cast<std::uint8_t>(1 << m.card.jumpers.irq);
}

// The ADC hands its samples to the DMA channel; true when it reached the end of its block.
bool card_deliver(Machine& m, std::span<const std::uint8_t> samples) {
    VirtualCard& card = m.card;
    for (std::uint8_t s : samples) {
        if (!card.adc_running) break;
        if (!dma_transfer(m, card.jumpers.dma, s)) {
            ++card.samples_lost;
            continue;
        }
        if (--card.adc_remaining == 0) {
            card.adc_running = false;
            raise_card_irq(m);
            return true;
        }
    }
    return false;
}

}  // namespace

bool parse_card_jumpers(std::string_view text, CardJumpers& jumpers) {
    CardJumpers found;
    bool base = false, irq = false, dma = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view field = text.substr(i, end - i);
        i = end;
        if (field.size() < 2) return false;
        std::string_view digits = field.substr(1);
        unsigned value = 0;
        for (char c : digits) {
            int d = (c >= '0' && c <= '9') ? c - '0' : (field[0] == 'A' && c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            value = value * (field[0] == 'A' ? 16 : 10) + static_cast<unsigned>(d);
            if (value > 0xFFFF) return false;
        }
        switch (field[0]) {
            case 'A':
                if (value < 0x200 || value > 0x2F0 || value % 16) return false;
                found.base = static_cast<std::uint16_t>(value), base = true;
                break;
            case 'I':
                if (value > 7) return false;
                found.irq = static_cast<int>(value), irq = true;
                break;
            case 'D':
                if (value > 3) return false;
                found.dma = static_cast<int>(value), dma = true;
                break;
            default: return false;
        }
    }
    if (!base || !irq || !dma) return false;
    jumpers = found;
    return true;
}

void machine_reset(Machine& m, const CardJumpers& jumpers, std::unique_ptr<SampleSource> source, const FilterSetting& filter) {
    m.card = VirtualCard{};
    m.card.jumpers = jumpers;
    mixer_defaults(m.card);
    m.dma = DmaController{};
    m.pic = InterruptController{};
    m.line = LineInput{};
    m.line.source = std::move(source);
    m.line.filter = filter;
    m.interrupts_enabled = true;
    m.vectors.fill(bios_default);
    m.entries.clear();
    std::fill(m.memory.begin(), m.memory.end(), 0);
    m.blocks.clear();
    m.port_log.clear();
}

std::uint8_t port_in(Machine& m, std::uint16_t port) {
    const std::uint16_t base = m.card.jumpers.base;
    if (port >= base && port < base + 0x10) return card_read(m, static_cast<std::uint16_t>(port - base));
    if (port <= 0x0F) return dma_read(m.dma, port);
    for (std::size_t c = 0; c < page_ports.size(); ++c)
        if (port == page_ports[c]) return m.dma.channels[c].page;
    if (port == 0x21) return m.pic.mask;
    return 0xFF;  // nothing answers: the ISA bus floats high
}

void port_out(Machine& m, std::uint16_t port, std::uint8_t value) {
    if (m.logging) m.port_log.push_back({port, value});
    const std::uint16_t base = m.card.jumpers.base;
    if (port >= base && port < base + 0x10) {
        card_write(m, static_cast<std::uint16_t>(port - base), value);
        return;
    }
    if (port <= 0x0F) {
        dma_write(m.dma, port, value);
        return;
    }
    for (std::size_t c = 0; c < page_ports.size(); ++c) {
        if (port == page_ports[c]) {
            m.dma.channels[c].page = value & 0x0F;  // 20-bit addresses: four page bits
            return;
        }
    }
    if (port == 0x21) {
        m.pic.mask = value;
        deliver_interrupts(m);
    } else if (port == 0x20 && value == 0x20) {
        // Non-specific end of interrupt: the highest-priority line in service is done.
        for (int line = 0; line < 8; ++line) {
            if (m.pic.in_service & (1 << line)) {
                m.pic.in_service &= static_cast<std::uint8_t>(~(1 << line));
                break;
            }
        }
    }
}

void wait_ms(Machine&, int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void disable_interrupts(Machine& m) { m.interrupts_enabled = false; }

void enable_interrupts(Machine& m) {
    m.interrupts_enabled = true;
    deliver_interrupts(m);
}

FarPointer dos_get_vector(Machine& m, std::uint8_t vector) { return m.vectors[vector]; }

void dos_set_vector(Machine& m, std::uint8_t vector, FarPointer target) { m.vectors[vector] = target; }

FarPointer code_entry(Machine& m, InterruptRoutine routine, void* context) {
    m.entries.push_back({routine, context});
    return {entry_segment, static_cast<std::uint16_t>(m.entries.size() - 1)};
}

bool placement_ok(std::uint16_t paragraph) {
    const std::uint32_t offset = (static_cast<std::uint32_t>(paragraph) * 16) & 0xFFFF;
    return offset <= 768 || (offset >= 32768 && offset <= 33536);
}

int dos_allocate(Machine& m, std::uint16_t paragraphs, std::uint16_t& segment) {
    // Our DOS places every block where a capture buffer of two 32000-byte DMA blocks would fit
    // inside its 64 KB pages; tramula's buffer is the only block that it is ever asked for.
    for (std::uint32_t p = m.arena_start; p + paragraphs <= m.arena_end; ++p) {
        if (!placement_ok(static_cast<std::uint16_t>(p))) continue;
        bool free = std::none_of(m.blocks.begin(), m.blocks.end(), [&](const MemoryBlock& b) {
            return p < static_cast<std::uint32_t>(b.segment) + b.paragraphs && b.segment < p + paragraphs;
        });
        if (free) {
            segment = static_cast<std::uint16_t>(p);
            m.blocks.push_back({segment, paragraphs});
            return 0;
        }
    }
    return 8;
}

int dos_free(Machine& m, std::uint16_t segment) {
    auto it = std::find_if(m.blocks.begin(), m.blocks.end(), [&](const MemoryBlock& b) { return b.segment == segment; });
    if (it == m.blocks.end()) return 9;
    m.blocks.erase(it);
    return 0;
}

std::span<std::uint8_t> dos_memory(Machine& m, std::uint16_t paragraph, std::size_t bytes) {
    const std::size_t start = static_cast<std::size_t>(paragraph) * 16;
    return std::span<std::uint8_t>(m.memory).subspan(start, std::min(bytes, m.memory.size() - start));
}

bool machine_idle(Machine& m, int wait_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    const bool realtime = m.line.source && m.line.source->realtime();
    std::array<std::uint8_t, 2048> samples{};
    bool taken = false;
    for (;;) {
        if (!m.card.adc_running || !m.line.source) {
            if (taken) return true;
            std::this_thread::sleep_until(deadline);
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Once an interrupt came, a real-time line only catches up with what has already arrived.
        const int wait = taken ? 0 : static_cast<int>(std::max<long long>(left, 0));
        const std::size_t want = std::min<std::size_t>(samples.size(), m.card.adc_remaining);
        const std::size_t got = line_input_take(m.line, std::span(samples).first(want), line_gain(m.card), wait);
        if (card_deliver(m, std::span(samples).first(got))) taken = deliver_interrupts(m) || taken;
        if (taken && !realtime) return true;
        if (got == 0 && (taken || Clock::now() >= deadline)) return taken;
    }
}

}  // namespace tramula
