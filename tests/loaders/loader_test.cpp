// Tapes of other loaders end to end: a corpus of TZX tapes made here (a ROM header, then a data
// block of another loader), rendered by tape2wav, sampled by sox or captured by tramula, decoded
// by brimolt --tzx, and the TZX read back by tzxlist and tapeconv.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tape_fixtures.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

// Half-pulse lengths in T-states.
struct Timing {
    double pilot, sync1, sync2, bit0, bit1;
    int pulses;
};

Timing rom_at(double speed) { return {2168 / speed, 667 / speed, 735 / speed, 855 / speed, 1710 / speed, 3223}; }

struct Case {
    const char* name;
    Timing data;
    bool clicks;  // a loader's clicks and a pause between the header and the data block
    // tramula's speed correction takes a pilot within 20 % of the ROM's for the ROM's and
    // stretches its block to the ROM's pace: a pilot 10 % faster on purpose, and the bits after
    // it, came out 8 to 14 % long. Such a tape is captured at the reading speed.
    bool speed_off = false;
};

const Case corpus[] = {
    {"fast bits under a ROM pilot, clicks before them", {2168, 667, 735, 570, 1140, 3223}, true},
    {"a whole save 1.4 times faster", rom_at(1.4), false},
    {"a whole save 0.8 times slower", rom_at(0.8), false},
    {"a short pilot", {2168, 667, 735, 855, 1710, 600}, false},
    {"a pilot 10 % faster, bits of its own", {2168 / 1.1, 600, 650, 600, 1200, 2000}, true, true},
};

void put_word(Bytes& b, double value) {
    const auto v = static_cast<unsigned>(std::lround(value));
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The TZX blocks written by hand: standard (0x10), turbo (0x11), pulses (0x13), pause (0x20).
Bytes make_tzx(const Bytes& header, const Case& c, const Bytes& data) {
    Bytes t = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20, 0x10};
    put_word(t, 1000);
    put_word(t, static_cast<double>(header.size()));
    t.insert(t.end(), header.begin(), header.end());
    if (c.clicks) {
        t.push_back(0x13);
        t.push_back(80);
        for (int i = 0; i < 80; ++i) put_word(t, 2500 + 700 * (i % 5));
        t.push_back(0x20);
        put_word(t, 700);
    }
    t.push_back(0x11);
    for (double v : {c.data.pilot, c.data.sync1, c.data.sync2, c.data.bit0, c.data.bit1, double(c.data.pulses)}) put_word(t, v);
    t.push_back(8);
    put_word(t, 1000);
    for (int shift : {0, 8, 16}) t.push_back(static_cast<std::uint8_t>(data.size() >> shift));
    t.insert(t.end(), data.begin(), data.end());
    return t;
}

// A block of the TZX as tzxlist lists it.
struct Listed {
    int id = 0;
    double pilot = 0, pulses = 0, sync1 = 0, sync2 = 0, bit0 = 0, bit1 = 0, pause = 0;
};

std::vector<Listed> tzxlist(const fs::path& tzx) {
    const fs::path out = tzx.string() + ".list";
    EXPECT_EQ(testsupport::shell("tzxlist '" + tzx.string() + "' > '" + out.string() + "' 2>&1"), 0);
    const Bytes bytes = testsupport::read_file(out);
    const std::string text(bytes.begin(), bytes.end());
    std::vector<Listed> blocks;
    const std::regex type(R"(Block type 0x([0-9a-fA-F]+))"), pilot(R"((\d+) pilot pulses of (\d+) tstates)"),
        sync(R"(Sync pulses of (\d+) and (\d+) tstates)"), bits(R"(Data bits are (\d+) \(reset\) and (\d+) \(set\))"),
        pause(R"(Pause length: (\d+) ms)");
    std::smatch m;
    std::size_t from = 0;
    for (std::size_t at = text.find("--= Block #"); at != std::string::npos; at = text.find("--= Block #", from)) {
        from = at + 1;
        const std::size_t next = text.find("--= Block #", from);
        const std::string part = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        Listed b;
        if (std::regex_search(part, m, type)) b.id = std::stoi(m[1], nullptr, 16);
        if (std::regex_search(part, m, pilot)) b.pulses = std::stod(m[1]), b.pilot = std::stod(m[2]);
        if (std::regex_search(part, m, sync)) b.sync1 = std::stod(m[1]), b.sync2 = std::stod(m[2]);
        if (std::regex_search(part, m, bits)) b.bit0 = std::stod(m[1]), b.bit1 = std::stod(m[2]);
        if (std::regex_search(part, m, pause)) b.pause = std::stod(m[1]);
        blocks.push_back(b);
    }
    return blocks;
}

double error_of(double measured, double reference) { return (measured - reference) / reference; }

struct Route {
    const char* name;
    bool tramula;
};

void PrintTo(const Route& route, std::ostream* os) { *os << route.name; }

class Loaders : public testing::TestWithParam<Route> {};

// Every block present, in order; the turbo block's pilot, count and bits within 5 % of the tape's;
// the two sync half-pulses, single pulses of 1.5 to 3 samples that a band-limited recording moves
// by a fraction of a sample (tramula's tone filter by most), each within a sample, and sampled by
// sox within 5 % together; the bytes as on the tape; the clicks kept as a direct recording; the
// dialogue and the TAP the same as without --tzx.
TEST_P(Loaders, EachBlockInOrderWithItsTimingsAndBytes) {
    REQUIRE_TOOLS("tape2wav", "sox", "tzxlist", "tapeconv");
    testsupport::ScratchDir dir;
    for (std::size_t n = 0; n < std::size(corpus); ++n) {
        const Case& c = corpus[n];
        SCOPED_TRACE(c.name);
        const Bytes header = testsupport::header_block(3, "loader", 700, 32768);
        const Bytes data = testsupport::tape_block(0xFF, testsupport::pseudo_random(700, static_cast<std::uint32_t>(n + 1)));
        const fs::path tzx = dir.path / "tape.tzx", wav = dir.path / "tape.wav", smp = dir.path / "tape.smp";
        testsupport::write_file(tzx, make_tzx(header, c, data));
        // A high rate, so that tape2wav's pulses, each a whole number of its samples, are exact to 1 %.
        ASSERT_EQ(testsupport::shell("tape2wav -r 176400 '" + tzx.string() + "' '" + wav.string() + "' >/dev/null 2>&1"), 0);
        if (GetParam().tramula) {
            testsupport::RunOptions capture;
            capture.input = "n\n" + smp.string() + "\n\n";
            capture.env = {{"BLASTER", "A220 I5 D1"}, {"TRAMULA_INPUT", wav.string()}};
            if (c.speed_off) capture.env.push_back({"TRAMULA_SPEED", "off"});
            ASSERT_EQ(testsupport::run_program(testsupport::program_path("tramula"), capture).status, 0);
        } else {
            ASSERT_EQ(testsupport::shell("sox -D '" + wav.string() + "' -t raw -e signed-integer -b 8 -c 1 -r 11111 '" +
                                         smp.string() + "' vol 0.9 >/dev/null 2>&1"),
                      0);
        }
        const fs::path plain_tap = dir.path / "plain.tap", tzx_tap = dir.path / "tzx.tap", out = dir.path / "out.tzx";
        testsupport::RunOptions plain;
        plain.input = smp.string() + "\n" + plain_tap.string() + "\n";
        testsupport::RunOptions with_tzx = plain;
        with_tzx.input = smp.string() + "\n" + tzx_tap.string() + "\n";
        with_tzx.args = {"--tzx", out.string()};
        fs::remove(plain_tap);
        fs::remove(tzx_tap);
        const testsupport::RunResult a = testsupport::run_program(testsupport::program_path("brimolt"), plain);
        const testsupport::RunResult b = testsupport::run_program(testsupport::program_path("brimolt"), with_tzx);
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(a.out, b.out);
        EXPECT_EQ(a.err, b.err);
        EXPECT_EQ(testsupport::read_file(plain_tap), testsupport::read_file(tzx_tap));

        const std::vector<Listed> blocks = tzxlist(out);
        std::vector<int> ids;
        for (const Listed& l : blocks) ids.push_back(l.id);
        const std::vector<int> expected = c.clicks ? std::vector<int>{0x10, 0x15, 0x11} : std::vector<int>{0x10, 0x11};
        ASSERT_EQ(ids, expected);
        EXPECT_NEAR(blocks[0].pause, 1000, 50);
        if (c.clicks) {
            EXPECT_NEAR(blocks[1].pause, 700, 50);
        }
        const Listed& t = blocks.back();
        const Timing& d = c.data;
        std::printf("%s, %s: pilot %+.1f %%, pulses %+.1f %%, sync %+.1f %% and %+.1f %% (together %+.1f %%), bit 0 %+.1f %%, bit 1 %+.1f %%\n",
                    GetParam().name, c.name, 100 * error_of(t.pilot, d.pilot), 100 * error_of(t.pulses, d.pulses),
                    100 * error_of(t.sync1, d.sync1), 100 * error_of(t.sync2, d.sync2),
                    100 * error_of(t.sync1 + t.sync2, d.sync1 + d.sync2), 100 * error_of(t.bit0, d.bit0),
                    100 * error_of(t.bit1, d.bit1));
        EXPECT_NEAR(error_of(t.pilot, d.pilot), 0, 0.05);
        EXPECT_NEAR(error_of(t.pulses, d.pulses), 0, 0.05);
        EXPECT_NEAR(t.sync1, d.sync1, 315);
        EXPECT_NEAR(t.sync2, d.sync2, 315);
        if (!GetParam().tramula) {
            EXPECT_NEAR(error_of(t.sync1 + t.sync2, d.sync1 + d.sync2), 0, 0.05);
        }
        EXPECT_NEAR(error_of(t.bit0, d.bit0), 0, 0.05);
        EXPECT_NEAR(error_of(t.bit1, d.bit1), 0, 0.05);

        const fs::path back = dir.path / "back.tap";
        fs::remove(back);
        ASSERT_EQ(testsupport::shell("tapeconv '" + out.string() + "' '" + back.string() + "' >/dev/null 2>&1"), 0);
        EXPECT_EQ(testsupport::read_file(back), testsupport::concat({testsupport::tap_record(header), testsupport::tap_record(data)}));
    }
}

// A TZX named like the SMP or the TAP would replace it: refused on standard error with status 1,
// the recording and the TAP untouched, the dialogue as without --tzx.
TEST(LoadersTzxOption, RefusesToReplaceTheRecordingOrTheTap) {
    testsupport::ScratchDir dir;
    testsupport::Recording rec;
    rec.block(testsupport::header_block(3, "loader", 700, 32768));
    const fs::path smp = dir.path / "tape.smp", tap = dir.path / "tape.tap";
    testsupport::write_file(smp, rec.samples);
    testsupport::RunOptions plain;
    plain.input = smp.string() + "\n" + tap.string() + "\n";
    const testsupport::RunResult expected = testsupport::run_program(testsupport::program_path("brimolt"), plain);
    const Bytes expected_tap = testsupport::read_file(tap);
    for (const fs::path& target : {smp, tap}) {
        SCOPED_TRACE(target.filename().string());
        fs::remove(tap);
        testsupport::RunOptions options = plain;
        options.args = {"--tzx=" + target.string()};
        const testsupport::RunResult r = testsupport::run_program(testsupport::program_path("brimolt"), options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, expected.out);
        EXPECT_EQ(r.err, "Error: el fichero TZX es el fichero SMP o el TAP\n" + expected.err);
        EXPECT_EQ(testsupport::read_file(smp), rec.samples);
        EXPECT_EQ(testsupport::read_file(tap), expected_tap);
    }
}

INSTANTIATE_TEST_SUITE_P(Sampled, Loaders, testing::Values(Route{"sox", false}, Route{"tramula", true}),
                         [](const testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

}  // namespace
