// The virtual PC: ports routed to their devices, interrupts delivered to the vector, a block from the line into memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hw/machine.h"

namespace tramula {
namespace {

// A line that has brought n samples of one level so far, at the card's rate for time constant 166.
struct ArrivedSamples final : SampleSource {
    std::size_t left;
    float level;
    ArrivedSamples(std::size_t n, float l) : left(n), level(l) {}
    double rate() const override { return 1000000.0 / 90.0; }
    bool realtime() const override { return true; }
    std::size_t read(std::span<float> out, int) override {
        const std::size_t n = std::min(out.size(), left);
        std::fill_n(out.begin(), n, level);
        left -= n;
        return n;
    }
};

struct Pc {
    Machine m;
    explicit Pc(std::size_t samples = 0, CardJumpers jumpers = {}) {
        FilterSetting off;
        off.on = false;
        machine_reset(m, jumpers, std::make_unique<ArrivedSamples>(samples, 0.5f), off);
        m.logging = true;
    }
    void out(std::initializer_list<PortWrite> writes) {
        for (const PortWrite& w : writes) port_out(m, w.port, w.value);
    }
};

TEST(Machine, PortsReachTheirDevices) {
    Pc pc(0, CardJumpers{0x240, 7, 3});
    pc.out({{0x246, 1}, {0x246, 0}, {0x226, 1}, {0x226, 0}, {0x82, 0x12}, {0x06, 0x34}, {0x06, 0x12}, {0x21, 0x5A}, {0x22, 0x00}});
    struct Case {
        std::uint16_t port;
        std::uint8_t value;
    } reads[] = {
        {0x24E, 0xFF}, {0x24A, 0xAA},   // the card at its base, out of reset with its answer
        {0x22E, 0xFF}, {0x22A, 0xFF},   // nothing at another base: the bus floats high
        {0x82, 0x02}, {0x06, 0x34},     // channel 3's page and address registers
        {0x21, 0x5A}, {0x20, 0xFF},     // the 8259's mask
        {0x22, 0xFF}, {0x300, 0xFF},
    };
    for (const auto& r : reads) EXPECT_EQ(port_in(pc.m, r.port), r.value) << std::hex << r.port;
    EXPECT_EQ(pc.m.dma.channels[3].page, 0x02);
    EXPECT_EQ(pc.m.pic.mask, 0x5A);
    // Every write is logged, those that reach no device too.
    EXPECT_EQ(pc.m.port_log.size(), 9u);
    EXPECT_EQ(pc.m.port_log.back(), (PortWrite{0x22, 0x00}));
}

TEST(Machine, UnclaimedVectorEndsTheInterruptLikeTheBios) {
    Pc pc;
    pic8259::raise(pc.m.pic, 3);
    pc.out({{0x21, 0xB0}});
    EXPECT_EQ(pc.m.port_log, (std::vector<PortWrite>{{0x21, 0xB0}, {0x20, 0x20}}));
    EXPECT_EQ(pc.m.pic.request, 0);
    EXPECT_EQ(pc.m.pic.in_service, 0);
}

struct Calls {
    Machine* m;
    int count = 0;
    bool interrupts_were_enabled = false;
    std::uint8_t in_service = 0;
};

void count_call(void* context) {
    Calls& calls = *static_cast<Calls*>(context);
    ++calls.count;
    calls.interrupts_were_enabled = calls.m->interrupts_enabled;
    calls.in_service = calls.m->pic.in_service;
    port_in(*calls.m, 0x22E);
    port_out(*calls.m, 0x20, 0x20);
}

// Everything a driver does to record one block of 100 samples on channel 1 into paragraph 0x2000, by wire value.
constexpr std::initializer_list<PortWrite> record_100{
    {0x224, 0x0C}, {0x225, 0x0E}, {0x224, 0x2E}, {0x225, 0xFF},
    {0x0A, 0x05}, {0x0C, 0x00}, {0x0B, 0x45}, {0x02, 0x00}, {0x02, 0x00}, {0x83, 0x02}, {0x03, 0x63}, {0x03, 0x00}, {0x0A, 0x01},
    {0x21, 0x98}, {0x22C, 0x40}, {0x22C, 0xA6}, {0x22C, 0x24}, {0x22C, 0x63}, {0x22C, 0x00}};

TEST(Machine, BlockGoesFromTheLineThroughTheChannelIntoMemoryAndToTheHandler) {
    Pc pc(150);
    Calls calls{&pc.m};
    dos_set_vector(pc.m.dos, 0x0D, code_entry(pc.m, count_call, &calls));
    pc.out(record_100);
    EXPECT_TRUE(machine_idle(pc.m, 0));
    EXPECT_EQ(calls.count, 1);
    EXPECT_FALSE(calls.interrupts_were_enabled);
    EXPECT_EQ(calls.in_service, 0x20);
    EXPECT_EQ(pc.m.pic.in_service, 0);
    EXPECT_TRUE(pc.m.interrupts_enabled);
    EXPECT_FALSE(pc.m.card.adc_running);
    EXPECT_TRUE(pc.m.dma.channels[1].masked);
    const auto memory = dos_memory(pc.m.dos, 0x2000, 101);
    EXPECT_EQ(std::count(memory.begin(), memory.end() - 1, 128 + 64), 100);
    EXPECT_EQ(memory.back(), 0);
}

TEST(Machine, CardOnAnUnservedChannelLosesItsSamplesAndNeverInterrupts) {
    Pc pc(150, CardJumpers{0x220, 5, 3});
    Calls calls{&pc.m};
    dos_set_vector(pc.m.dos, 0x0D, code_entry(pc.m, count_call, &calls));
    pc.out(record_100);
    EXPECT_FALSE(machine_idle(pc.m, 0));
    EXPECT_EQ(calls.count, 0);
    EXPECT_EQ(pc.m.card.samples_lost, 150u);
    EXPECT_TRUE(pc.m.card.adc_running);
}

TEST(Machine, DisabledInterruptsHoldTheRequestUntilEnabled) {
    Pc pc(100);
    Calls calls{&pc.m};
    dos_set_vector(pc.m.dos, 0x0D, code_entry(pc.m, count_call, &calls));
    pc.out(record_100);
    disable_interrupts(pc.m);
    EXPECT_FALSE(machine_idle(pc.m, 0));
    EXPECT_EQ(pc.m.pic.request, 0x20);
    EXPECT_EQ(calls.count, 0);
    enable_interrupts(pc.m);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(pc.m.pic.request, 0);
}

}  // namespace
}  // namespace tramula
