// The block monitor against brimolt over the same recording, and the line it shows for a block.
#include "block_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tape_fixtures.h"
#include "testsupport.h"

namespace {

using testsupport::Bytes;

struct Monitored {
    std::vector<Bytes> blocks;
    std::vector<std::string> lines;
    tramula::BlockMonitor monitor;
};

// The samples as tramula writes them, a 32000-sample block at a time.
Monitored monitor_recording(const Bytes& samples, const std::vector<tramula::SpeedMark>* marks = nullptr) {
    Monitored out;
    tramula::monitor_start(out.monitor, 11111.0);
    out.monitor.marks = marks;
    auto keep = [&out] {
        const auto& d = out.monitor.decoder;
        out.blocks.emplace_back(out.monitor.block_buffer.begin(), out.monitor.block_buffer.begin() + d.tape_block_length);
        out.lines.push_back(tramula::block_line(out.monitor));
    };
    const auto* signed_samples = reinterpret_cast<const std::int8_t*>(samples.data());
    for (std::size_t at = 0; at < samples.size(); at += 32000) {
        std::span<const std::int8_t> rest(signed_samples + at, std::min<std::size_t>(32000, samples.size() - at));
        while (!rest.empty()) {
            bool ended = false;
            rest = rest.subspan(tramula::monitor_feed(out.monitor, rest, ended));
            if (ended) keep();
        }
    }
    if (tramula::monitor_finish(out.monitor)) keep();
    return out;
}

// The TAP's records, each a block.
std::vector<Bytes> tap_blocks(const Bytes& tap) {
    std::vector<Bytes> blocks;
    for (std::size_t at = 0; at + 2 <= tap.size();) {
        const std::size_t length = tap[at] | (tap[at + 1] << 8);
        blocks.emplace_back(tap.begin() + static_cast<std::ptrdiff_t>(at + 2),
                            tap.begin() + static_cast<std::ptrdiff_t>(std::min(tap.size(), at + 2 + length)));
        at += 2 + length;
    }
    return blocks;
}

TEST(BlockMonitor, FindsTheBlocksThatBrimoltFinds) {
    testsupport::Recording rec;
    rec.run(5000, 0);
    rec.block(testsupport::header_block(3, "PANTALLA", 6912, 16384));
    rec.block(testsupport::tape_block(255, testsupport::pseudo_random(6912, 7)));
    Bytes damaged = testsupport::tape_block(255, testsupport::pseudo_random(300, 9));
    damaged[100] ^= 0x10;
    rec.block(damaged);
    rec.block(testsupport::tape_block(255, testsupport::pseudo_random(40, 3)), false);  // cut off by the end

    testsupport::ScratchDir dir;
    testsupport::write_file(dir / "in.smp", rec.samples);
    testsupport::RunOptions options;
    options.cwd = dir.path;
    options.input = "in.smp\nout.tap\n";
    ASSERT_EQ(testsupport::run_program(testsupport::program_path("brimolt"), options).status, 0);
    const std::vector<Bytes> decoded = tap_blocks(testsupport::read_file(dir / "out.tap"));

    const Monitored m = monitor_recording(rec.samples);
    ASSERT_EQ(decoded.size(), 4u);
    EXPECT_EQ(m.blocks, decoded);
    EXPECT_EQ(m.monitor.blocks, 4u);
    // The damaged block, and the last one, whose final cycle the end of the recording left open.
    EXPECT_EQ(m.monitor.failed, 2u);
    EXPECT_EQ(tramula::summary_line(m.monitor), "Bloques leidos: 4, con error: 2\n");
}

TEST(BlockMonitor, LineTellsTimeWhatLengthCheckAndPilot) {
    testsupport::Recording rec;
    rec.run(11111 * 62 + 5555, 0);  // 1:02.5 of silence
    rec.block(testsupport::header_block(0, "hola", 100, 10));
    rec.block(testsupport::tape_block(255, {1, 2, 3}));
    const Monitored m = monitor_recording(rec.samples);
    ASSERT_EQ(m.lines.size(), 2u);
    // The pilot's 14-sample cycles at 11111 Hz: 794 Hz, 98 % of a standard save's 807 Hz.
    EXPECT_EQ(m.lines[0], "  1:02.5  Programa: hola            19 bytes  correcto tono guia 794 Hz ( 98 %)\n");
    EXPECT_EQ(m.lines[1].substr(0, 50), "  1:02.9  Datos (flag 255)           5 bytes  corr");
}

// Where the line input corrected the speed, a block's pilot and speed are the ones it measured on the
// way in, each block taking the measurement made inside its own pilot tone.
TEST(BlockMonitor, SpeedIsTheOneTheLineInputMeasured) {
    testsupport::Recording rec;
    rec.run(11111, 0);
    rec.block(testsupport::header_block(0, "hola", 100, 10));
    rec.run(11111, 0);
    rec.block(testsupport::tape_block(255, {1, 2, 3}));
    // A deck 8 % fast, then one 5 % slow: pilots of 12.75 and 14.49 samples before the correction,
    // measured just after each pilot began (at 1.0 s and 2.4 s).
    const std::vector<tramula::SpeedMark> marks = {{11111 + 100, 12.75, 1500, 0, {}}, {26666 + 100, 14.49, 1500, 0, {}}};
    const Monitored m = monitor_recording(rec.samples, &marks);
    ASSERT_EQ(m.lines.size(), 2u);
    EXPECT_NE(m.lines[0].find("tono guia 871 Hz (108 %)"), std::string::npos) << m.lines[0];
    EXPECT_NE(m.lines[1].find("tono guia 767 Hz ( 95 %)"), std::string::npos) << m.lines[1];
}

}  // namespace
