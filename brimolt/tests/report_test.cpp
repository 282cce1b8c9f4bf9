// brimolt --report on recordings synthesized here with blocks at known samples: report.txt, the
// pictures as PNG files of their size, the data behind them, directories that cannot be had, and
// a directory that others write in, runs at once, signals, a full disk and long recordings.
#include "report.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cycle_decoder.h"
#include "report_drawing.h"
#include "report_png.h"
#include "small_disk.h"
#include "tape_fixtures.h"
#include "testsupport.h"

namespace {

using testsupport::Bytes;
using testsupport::Recording;
using testsupport::RunOptions;
using testsupport::ScratchDir;
using testsupport::tape_block;

// Where each part of a block was laid, in samples from the start of the recording.
struct Laid {
    std::uint64_t pilot = 0;
    std::uint64_t data = 0;
    std::uint64_t end_cycle = 0;  // the cycle that ends the block
    std::vector<std::uint64_t> bit_starts;
};

// Pilot, short sync and data; with `damage_at` (a bit's index in the block), that bit's cycle is
// replaced by one of 9 samples, which is no bit.
Laid lay_block(Recording& rec, const Bytes& block, std::size_t damage_at = SIZE_MAX) {
    Laid laid;
    laid.pilot = rec.samples.size();
    rec.pilot();
    rec.cycle(2, 2);
    laid.data = rec.samples.size();
    for (std::size_t i = 0; i < block.size() * 8; ++i) {
        laid.bit_starts.push_back(rec.samples.size());
        if (i == damage_at) {
            laid.end_cycle = rec.samples.size();
            rec.cycle(4, 5);
            continue;
        }
        (block[i / 8] >> (7 - i % 8)) & 1 ? rec.cycle(6, 6) : rec.cycle(3, 3);
    }
    if (damage_at == SIZE_MAX) laid.end_cycle = rec.samples.size();
    return laid;
}

// Four blocks, each ending its own way: a good header ended by a long gap; a data block damaged in
// its 22nd byte; a good block ended by a weak cycle and silence; a block cut off by the end of
// the recording.
struct FourBlocks {
    Recording rec;
    Laid header, damaged, weak, cut;
    Bytes damaged_block = tape_block(255, Bytes(41, 0x55));  // no ten 1 bits in a row after the damage
    static constexpr std::size_t damaged_bit = 21 * 8 + 3;
    FourBlocks() {
        rec.run(500, 0);
        header = lay_block(rec, testsupport::header_block(3, "SCREEN", 6912, 16384));
        rec.cycle(300, 300);
        damaged = lay_block(rec, damaged_block, damaged_bit);
        rec.cycle(40, 40);
        weak = lay_block(rec, tape_block(0x40, {1, 2, 3, 4}));
        rec.run(3, 1);
        rec.run(3, -1);
        rec.run(3, 1);
        rec.run(2000, 0);
        cut = lay_block(rec, tape_block(0x41, {9, 8, 7}));
        cut.end_cycle = cut.bit_starts.back();  // the last cycle never closes
    }
};

// A sample and its time on the tape's clock.
std::string at(std::uint64_t sample, const brimolt::TapeClock& clock) {
    char s[64];
    std::snprintf(s, sizeof s, "%llu (%.3f s de cinta)", static_cast<unsigned long long>(sample),
                  brimolt::tape_seconds(clock, sample));
    return s;
}

struct Png {
    bool valid = false;
    int width = 0, height = 0;
};

// Reads a PNG back with cairo: a damaged or truncated file does not load.
Png read_png(const std::filesystem::path& path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    Png png{cairo_surface_status(s) == CAIRO_STATUS_SUCCESS, cairo_image_surface_get_width(s),
            cairo_image_surface_get_height(s)};
    cairo_surface_destroy(s);
    return png;
}

testsupport::RunResult run_brimolt(const ScratchDir& dir, const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir.path;
    options.args = args;
    options.input = "in.smp\nout.tap\n";
    return testsupport::run_program(testsupport::program_path("brimolt"), options);
}

// The rows that brimolt notes, from the decoder run over the recording as the program runs it.
std::vector<brimolt::ReportBlock> decoded_rows(const Bytes& recording) {
    std::vector<std::uint8_t> buffer(65536);
    decoder::TapeDecoder d;
    decoder::decoder_reset(d, buffer);
    brimolt::Report report;
    const std::vector<std::int8_t> samples(recording.begin(), recording.end());
    std::span<const std::int8_t> rest(samples);
    while (!rest.empty()) {
        decoder::Event event = decoder::Event::none;
        rest = rest.subspan(decoder::decoder_feed(d, rest, event));
        if (event == decoder::Event::block_ended) brimolt::note_block(report, d);
    }
    if (decoder::decoder_finish(d) == decoder::Event::block_ended) brimolt::note_block(report, d);
    return report.blocks;
}

brimolt::BlockPicture picture_of(const brimolt::ReportBlock& block, const Bytes& recording) {
    const brimolt::SampleRange range = brimolt::picture_range(block, recording.size());
    const std::vector<std::int8_t> samples(recording.begin() + static_cast<std::ptrdiff_t>(range.first),
                                           recording.begin() + static_cast<std::ptrdiff_t>(range.last));
    return brimolt::block_picture(block, samples, range, recording.size());
}

TEST(BrimoltReport, LinesPicturesAndAnUnchangedDialogue) {
    const FourBlocks tape;
    ScratchDir dir;
    testsupport::write_file(dir / "in.smp", tape.rec.samples);
    const auto plain = run_brimolt(dir, {});
    const Bytes plain_tap = testsupport::read_file(dir / "out.tap");
    std::filesystem::remove(dir / "out.tap");
    const auto reported = run_brimolt(dir, {"--report", "informe"});
    EXPECT_EQ(reported.status, 0);
    EXPECT_EQ(reported.err, testsupport::tape_summary(4, 2));
    EXPECT_EQ(reported.out, plain.out);
    EXPECT_EQ(testsupport::read_file(dir / "out.tap"), plain_tap);

    // After silence the first pilot cycle is lost in it; after a block the search starts one
    // sample past the cycle that ended it, whose first pilot cycle is then a sample short; after
    // the damage it never stopped measuring. The times are the tape clock's
    // (BrimoltReport.TapeClock), a second of tape being about 11300 samples for a pilot cycle of 14.
    const auto rows = decoded_rows(tape.rec.samples);
    ASSERT_EQ(rows.size(), 4u);
    const brimolt::TapeClock clock = brimolt::tape_clock(rows);
    const auto where = [&](const Laid& laid, std::uint64_t pilot_lost) {
        return "tono guia " + at(laid.pilot + pilot_lost, clock) + ", datos " + at(laid.data, clock) + ", fin " +
               at(laid.end_cycle, clock);
    };
    const std::string expected =
        "bloque 1: " + where(tape.header, 14) +
        ", 19 bytes, carga correcta, acaba en un ciclo de 600 muestras que no es bit, tono guia de 299 ciclos de "
        "14.00 muestras (11301 muestras por segundo de cinta)\n"
        "bloque 2: " + where(tape.damaged, 1) +
        ", 21 bytes, error de carga, acaba en un ciclo de 9 muestras que no es bit, tono guia de 300 ciclos de "
        "14.00 muestras (11298 muestras por segundo de cinta)\n"
        "bloque 3: " + where(tape.weak, 0) +
        ", 6 bytes, carga correcta, acaba en un ciclo debil de 6 muestras, tono guia de 300 ciclos de 14.00 "
        "muestras (11301 muestras por segundo de cinta)\n"
        "bloque 4: " + where(tape.cut, 14) +
        ", 4 bytes, error de carga, acaba en el fin de la grabacion, tono guia de 299 ciclos de 14.00 muestras "
        "(11301 muestras por segundo de cinta)\n"
        "bloques: 4, con error de carga: 2\n";
    const Bytes text = testsupport::read_file(dir / "informe/report.txt");
    EXPECT_EQ(std::string(text.begin(), text.end()), expected);

    // A picture for each block that failed or ended early, and none for the good one.
    const std::pair<std::string, bool> pictures[] = {{"tape.png", true},
                                                     {"block-01.png", false},
                                                     {"block-02.png", true},
                                                     {"block-03.png", true},
                                                     {"block-04.png", true}};
    for (const auto& [name, wanted] : pictures) {
        SCOPED_TRACE(name);
        ASSERT_EQ(std::filesystem::exists(dir / "informe" / name), wanted);
        if (!wanted) continue;
        const Png png = read_png(dir / "informe" / name);
        EXPECT_TRUE(png.valid);
        EXPECT_EQ(png.width, name == "tape.png" ? brimolt::tape_picture_width : brimolt::block_picture_width);
        EXPECT_EQ(png.height, name == "tape.png" ? brimolt::tape_picture_height : brimolt::block_picture_height);
    }
}

// From each block's pilot tone on, a second of tape is the samples that its pilot cycle gives
// against the ROM's 4336 T-states; before the first pilot the first block's; with no block, 11111.
TEST(BrimoltReport, TapeClock) {
    const double cycle = 4336 / 3.5e6;
    std::vector<brimolt::ReportBlock> rows(2);
    rows[0].pilot_start = 1000;
    rows[0].pilot_mean_length = 14.0;
    rows[1].pilot_start = 50000;
    rows[1].pilot_mean_length = 12.6;
    const double first = 14.0 / cycle, second = 12.6 / cycle;
    const brimolt::TapeClock clock = brimolt::tape_clock(rows), none = brimolt::tape_clock({});
    const struct {
        const char* what;
        const brimolt::TapeClock& clock;
        std::uint64_t sample;
        double seconds;
    } cases[] = {
        {"no block", none, 3 * 11111, 3.0},
        {"the start", clock, 0, 0.0},
        {"before the first pilot", clock, 500, 500 / first},
        {"in the first block", clock, 30000, 30000 / first},
        {"the second pilot", clock, 50000, 50000 / first},
        {"past it", clock, 80000, 50000 / first + 30000 / second},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(brimolt::tape_seconds(c.clock, c.sample), c.seconds, 1e-9);
    }
}

// A block that loaded correctly and that the end of the recording met after its last whole byte
// is the tape's last block followed by silence: a plain good block, no picture and no mark. Bits
// of a byte left unfinished, or a failed check, make it one that ended early.
TEST(BrimoltReport, TheRecordingsEndAfterAGoodBlockIsNoEarlyEnd) {
    const struct {
        const char* what;
        int partial_bits;
        bool spoiled;  // the check byte wrong
        bool early;
    } cases[] = {
        {"whole bytes, then silence", 0, false, false},
        {"three bits of one more byte", 3, false, true},
        {"whole bytes, a failed check", 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recording rec;
        rec.run(500, 0);
        rec.pilot();
        rec.cycle(2, 2);
        Bytes block = tape_block(0x40, {1, 2, 3});
        if (c.spoiled) block.back() ^= 1;
        rec.data(block);
        for (int i = 0; i < c.partial_bits; ++i) rec.cycle(6, 6);
        rec.run(2000, 0);
        const auto rows = decoded_rows(rec.samples);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].end, decoder::BlockEnd::input_end);
        EXPECT_EQ(brimolt::ended_early(rows[0]), c.early);

        ScratchDir dir;
        testsupport::write_file(dir / "in.smp", rec.samples);
        EXPECT_EQ(run_brimolt(dir, {"--report", "informe"}).status, 0);
        EXPECT_EQ(std::filesystem::exists(dir / "informe/block-01.png"), c.early);
        const Bytes text = testsupport::read_file(dir / "informe/report.txt");
        EXPECT_NE(std::string(text.begin(), text.end()).find(", acaba en el fin de la grabacion,"), std::string::npos);
    }
}

// Where each block's pilot, data and end lie on the tape, from the ROM's timings: pilot
// half-cycles of 2168 T-states (8063 for a header, 3223 for data), a sync of 667 + 735, two
// half-cycles of 855 for a 0 and 1710 for a 1, and tape2wav's pause of a second after each block.
struct TapeTimes {
    double pilot, data, end;
};
std::vector<TapeTimes> rom_times(const std::vector<Bytes>& blocks) {
    constexpr double t_state = 1 / 3.5e6;
    std::vector<TapeTimes> times;
    double now = 0;
    for (const Bytes& block : blocks) {
        TapeTimes at{now, 0, 0};
        now += ((block[0] < 128 ? 8063 : 3223) * 2168 + 667 + 735) * t_state;
        at.data = now;
        for (std::uint8_t byte : block)
            for (int bit = 7; bit >= 0; --bit) now += 2 * ((byte >> bit) & 1 ? 1710 : 855) * t_state;
        at.end = now;
        times.push_back(at);
        now += 1.0;
    }
    return times;
}

// The times report.txt gives, block by block.
std::vector<TapeTimes> reported_times(const std::filesystem::path& report) {
    std::vector<TapeTimes> times;
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);) {
        unsigned number = 0;
        unsigned long long pilot = 0, data = 0, end = 0;
        TapeTimes at{};
        if (std::sscanf(line.c_str(), "bloque %u: tono guia %llu (%lf s de cinta), datos %llu (%lf s de cinta), fin %llu (%lf s de cinta)",
                        &number, &pilot, &at.pilot, &data, &at.data, &end, &at.end) == 7)
            times.push_back(at);
    }
    return times;
}

// A tape rendered by tape2wav and played on decks too fast or too slow, sampled at 11111 Hz as it
// is or captured by tramula, which corrects the speed by default: the report's times are the
// tape's own within 1 % (and a few pilot cycles, which a start in silence may lose).
TEST(BrimoltReport, TimesAreTheTapesWhateverTheDecksSpeed) {
    REQUIRE_TOOLS("tape2wav", "sox");
    const std::filesystem::path tramula = testsupport::program_path("tramula");
    REQUIRE_OR_SKIP(std::filesystem::exists(tramula), "tramula is built: " << tramula);
    ScratchDir dir;
    const std::vector<Bytes> blocks = {testsupport::header_block(3, "reloj", 300, 32768),
                                       tape_block(0xFF, testsupport::pseudo_random(300, 5))};
    testsupport::write_file(dir / "tape.tap",
                            testsupport::concat({testsupport::tap_record(blocks[0]), testsupport::tap_record(blocks[1])}));
    const std::string d = "'" + dir.path.string() + "'/";
    ASSERT_EQ(testsupport::shell("tape2wav -r 44100 " + d + "tape.tap " + d + "tape.wav > /dev/null"), 0);
    const std::vector<TapeTimes> expected = rom_times(blocks);

    const struct {
        const char* what;
        double speed;
        bool captured;
    } cases[] = {
        {"a deck 8 % slow, sampled as it plays", 0.92, false},
        {"a deck 5 % fast, sampled as it plays", 1.05, false},
        {"a deck 8 % fast, through tramula", 1.08, true},
        {"a deck 6 % slow, through tramula", 0.94, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "in.smp");
        const std::string speed = " speed " + std::to_string(c.speed);
        if (c.captured) {
            ASSERT_EQ(testsupport::shell("sox -D " + d + "tape.wav -b 16 " + d + "deck.wav vol 0.5" + speed), 0);
            RunOptions capture;
            capture.cwd = dir.path;
            capture.input = "n\nin.smp\n\n";
            capture.env = {{"BLASTER", "A220 I5 D1"}, {"TRAMULA_INPUT", (dir / "deck.wav").string()}};
            ASSERT_EQ(testsupport::run_program(tramula, capture).status, 0);
        } else {
            ASSERT_EQ(testsupport::shell("sox -D " + d + "tape.wav -t raw -e signed-integer -b 8 -c 1 -r 11111 " + d +
                                         "in.smp vol 0.5" + speed),
                      0);
        }
        const auto result = run_brimolt(dir, {"--report", "informe"});
        ASSERT_EQ(result.status, 0) << result.err;
        const std::vector<TapeTimes> times = reported_times(dir / "informe/report.txt");
        ASSERT_EQ(times.size(), expected.size()) << result.out;
        for (std::size_t i = 0; i < times.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "block " << i + 1);
            for (const auto& [got, wanted] : {std::pair{times[i].pilot, expected[i].pilot},
                                              {times[i].data, expected[i].data},
                                              {times[i].end, expected[i].end}})
                EXPECT_NEAR(got, wanted, wanted * 0.01 + 0.004);
        }
    }
}

TEST(BrimoltReport, HistogramCountsTheBlocksCycles) {
    const FourBlocks tape;
    const auto rows = decoded_rows(tape.rec.samples);
    ASSERT_EQ(rows.size(), 4u);
    const brimolt::CycleHistogram h = picture_of(rows[1], tape.rec.samples).histogram;
    // The pilot as counted: its first cycle one sample short (the search began one sample into
    // it), the sync left out; the data up to and with the damaged cycle.
    std::array<std::uint32_t, brimolt::histogram_bins> pilot{}, data{};
    pilot[13] = 1;
    pilot[14] = 299;
    for (std::size_t i = 0; i < FourBlocks::damaged_bit; ++i)
        ++data[(tape.damaged_block[i / 8] >> (7 - i % 8)) & 1 ? 12 : 6];
    data[9] = 1;
    EXPECT_EQ(h.pilot, pilot);
    EXPECT_EQ(h.data, data);

    // Cycles longer than the last bin fall into it: the header's gap.
    EXPECT_EQ(picture_of(rows[0], tape.rec.samples).histogram.data[brimolt::histogram_bins - 1], 1u);
}

TEST(BrimoltReport, WaveformWindowAroundTheCycleThatEndedTheBlock) {
    const FourBlocks tape;
    const auto rows = decoded_rows(tape.rec.samples);
    ASSERT_EQ(rows.size(), 4u);
    const std::uint64_t margin = brimolt::waveform_margin;
    struct Case {
        const char* what;
        std::size_t row;
        std::uint64_t end_start, end_end;  // the cycle that ended the block
        std::uint64_t last;                // the window's end
    };
    const std::uint64_t total = tape.rec.samples.size();
    const Case cases[] = {
        {"damaged", 1, tape.damaged.end_cycle, tape.damaged.end_cycle + 9, tape.damaged.end_cycle + 9 + margin},
        {"weak", 2, tape.weak.end_cycle, tape.weak.end_cycle + 6, tape.weak.end_cycle + 6 + margin},
        // The cut-off cycle runs to the end of the recording.
        {"cut off", 3, tape.cut.end_cycle, total, total},
        // A long cycle is shown in part only.
        {"gap", 0, tape.header.end_cycle, tape.header.end_cycle + 600, tape.header.end_cycle + 2 * margin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const brimolt::WaveformWindow w = picture_of(rows[c.row], tape.rec.samples).waveform;
        EXPECT_EQ(w.end_cycle_start, c.end_start);
        EXPECT_EQ(w.end_cycle_end, c.end_end);
        EXPECT_EQ(w.first, c.end_start - margin);
        ASSERT_EQ(w.samples.size(), c.last - w.first);
        EXPECT_TRUE(std::equal(w.samples.begin(), w.samples.end(),
                               tape.rec.samples.begin() + static_cast<std::ptrdiff_t>(w.first),
                               [](std::int8_t a, std::uint8_t b) { return a == static_cast<std::int8_t>(b); }));
    }

    // Before the damage the boundaries are the starts of the bit cycles laid down; the damaged
    // cycle has both of its ends marked.
    const brimolt::WaveformWindow w = picture_of(rows[1], tape.rec.samples).waveform;
    std::vector<std::uint64_t> expected;
    for (std::uint64_t s : tape.damaged.bit_starts)
        if (s >= w.first && s <= tape.damaged.end_cycle) expected.push_back(s);
    expected.push_back(tape.damaged.end_cycle + 9);
    const std::vector<std::uint64_t> before_and_at(w.boundaries.begin(),
                                                   w.boundaries.begin() + static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(before_and_at, expected);
}

TEST(BrimoltReport, BlockAtTheLengthLimitIsDrawnAtItsLastCycle) {
    Recording rec;
    const Laid laid = lay_block(rec, Bytes(70000, 0));
    ScratchDir dir;
    testsupport::write_file(dir / "in.smp", rec.samples);
    const auto result = run_brimolt(dir, {"--report", "."});
    EXPECT_EQ(result.status, 0);
    const Bytes text = testsupport::read_file(dir / "report.txt");
    const std::uint64_t end = laid.data + 65535ull * 8 * 6;
    EXPECT_NE(std::string(text.begin(), text.end())
                  .find(", fin " + at(end, brimolt::tape_clock(decoded_rows(rec.samples))) +
                        ", 65535 bytes, carga correcta, acaba en el limite de 65535 bytes,"),
              std::string::npos);
    EXPECT_TRUE(read_png(dir / "block-01.png").valid);
    const brimolt::WaveformWindow w = picture_of(decoded_rows(rec.samples).at(0), rec.samples).waveform;
    EXPECT_EQ(w.end_cycle_start, end - 6);
    EXPECT_EQ(w.end_cycle_end, end);
}

TEST(BrimoltReport, AnEarlierReportIsReplacedAndOtherFilesKept) {
    const FourBlocks tape;
    ScratchDir dir;
    testsupport::write_file(dir / "in.smp", tape.rec.samples);
    std::filesystem::create_directory(dir / "informe");
    for (const char* name : {"report.txt", "tape.png", "block-07.png", "block-02.png", "block-x.png", "notas.txt"})
        testsupport::write_file(dir / "informe" / name, std::string("old"));
    const auto result = run_brimolt(dir, {"--report", "informe"});
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "informe/block-07.png"));
    EXPECT_TRUE(read_png(dir / "informe/block-02.png").valid);
    EXPECT_EQ(testsupport::read_file(dir / "informe/block-x.png"), Bytes({'o', 'l', 'd'}));
    EXPECT_EQ(testsupport::read_file(dir / "informe/notas.txt"), Bytes({'o', 'l', 'd'}));
    EXPECT_NE(testsupport::read_file(dir / "informe/report.txt"), Bytes({'o', 'l', 'd'}));
}

TEST(BrimoltReport, DirectoryThatCannotBeHadIsToldAndTheTapStillWritten) {
    const FourBlocks tape;
    struct Case {
        const char* what;
        std::string dir;
        std::string reason;
    };
    const std::string long_name =
        "no/" + std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f');
    const Case cases[] = {
        {"parent missing", "no/informe", "no/informe: " + std::string(std::strerror(ENOENT))},
        {"a long name with its parent missing", long_name, long_name + ": " + std::string(std::strerror(ENOENT))},
        {"under a regular file", "notas.txt/informe", "notas.txt/informe: " + std::string(std::strerror(ENOTDIR))},
        {"a regular file", "notas.txt", "notas.txt: " + std::string(std::strerror(ENOTDIR))},
        {"a system folder", "/proc", "/proc/report.txt: " + std::string(std::strerror(ENOENT))},
        {"report.txt is the recording", "rec", "rec: rec/report.txt es el fichero SMP o el TAP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.dir == "/proc" && !std::filesystem::exists("/proc/self")) continue;
        ScratchDir dir;
        testsupport::write_file(dir / "in.smp", tape.rec.samples);
        testsupport::write_file(dir / "notas.txt", std::string("notas"));
        std::filesystem::create_directory(dir / "rec");
        std::filesystem::create_hard_link(dir / "in.smp", dir / "rec/report.txt");
        const auto plain = run_brimolt(dir, {});
        const Bytes plain_tap = testsupport::read_file(dir / "out.tap");
        std::filesystem::remove(dir / "out.tap");
        const auto result = run_brimolt(dir, {"--report", c.dir});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, plain.out);
        EXPECT_EQ(result.err, "Error: no se puede escribir el informe en " + c.reason + "\n" + testsupport::tape_summary(4, 2));
        EXPECT_EQ(testsupport::read_file(dir / "out.tap"), plain_tap);
        EXPECT_EQ(testsupport::read_file(dir / "in.smp"), tape.rec.samples);
        EXPECT_EQ(testsupport::read_file(dir / "notas.txt"), Bytes({'n', 'o', 't', 'a', 's'}));
    }
}

// A block that fails its check (two bytes whose XOR is not 0) after a short pilot, `count` times.
Bytes failed_blocks(int count) {
    Recording rec;
    rec.run(500, 0);
    for (int i = 0; i < count; ++i) {
        rec.pilot(20);
        rec.cycle(2, 2);
        rec.data({0xFF, 0x12});
        rec.cycle(40, 40);
    }
    return rec.samples;
}

// Each file in a directory by name, with its contents (a link as the path it holds).
std::map<std::string, Bytes> contents(const std::filesystem::path& dir) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink()) {
            const std::string target = std::filesystem::read_symlink(entry.path()).string();
            files[name] = Bytes(target.begin(), target.end());
        } else {
            files[name] = testsupport::read_file(entry.path());
        }
    }
    return files;
}

bool has_temporary(const std::filesystem::path& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().rfind(".brimolt-", 0) == 0) return true;
    return false;
}

testsupport::SpawnOptions spawn_in(const ScratchDir& dir, const std::string& report_dir) {
    testsupport::SpawnOptions options;
    options.cwd = dir.path;
    options.args = {"--report", report_dir};
    return options;
}

constexpr auto question_wait = std::chrono::seconds(20);
constexpr char save_question[] = "Pulse N si no desea grabar el bloque";

TEST(BrimoltReport, PictureFedAStretchAtATimeIsThePictureFedWhole) {
    const FourBlocks tape;
    const auto rows = decoded_rows(tape.rec.samples);
    const std::vector<std::int8_t> samples(tape.rec.samples.begin(), tape.rec.samples.end());
    for (const brimolt::ReportBlock& row : rows) {
        const brimolt::BlockPicture whole = picture_of(row, tape.rec.samples);
        const brimolt::SampleRange range = brimolt::picture_range(row, samples.size());
        for (std::size_t stretch : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            SCOPED_TRACE(testing::Message() << "block " << row.number << ", " << stretch << " at a time");
            brimolt::PictureBuilder builder;
            brimolt::picture_start(builder, row, samples.size());
            for (std::uint64_t at = range.first; at < range.last; at += stretch)
                brimolt::picture_feed(builder, std::span<const std::int8_t>(samples).subspan(
                                                   at, std::min<std::uint64_t>(stretch, range.last - at)));
            const brimolt::BlockPicture fed = brimolt::picture_finish(builder);
            EXPECT_EQ(fed.histogram.pilot, whole.histogram.pilot);
            EXPECT_EQ(fed.histogram.data, whole.histogram.data);
            EXPECT_EQ(fed.waveform.first, whole.waveform.first);
            EXPECT_EQ(fed.waveform.samples, whole.waveform.samples);
            EXPECT_EQ(fed.waveform.boundaries, whole.waveform.boundaries);
        }
    }
}

// The PNG writer's own compression, read back by libpng: every pixel of pictures with flat
// colours, runs of one colour beside changing ones, antialiased text and lines, rows repeated
// and rows all different, a width that no run of eight pixels fills, and a single pixel.
TEST(BrimoltReport, PngFilesReadBackPixelForPixel) {
    ScratchDir dir;
    for (const auto& [width, height] : {std::pair{1000, 760}, std::pair{37, 300}, std::pair{1, 1}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        cairo_surface_t* drawn = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(drawn);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.84, 0.17, 0.13);
        cairo_rectangle(cr, width / 5.0, height / 7.0, width / 3.0, height / 4.0);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 0.55, 0.75, 0.98, 0.45);
        cairo_rectangle(cr, width / 4.0 + 0.3, 0, width / 2.0, height * 0.6);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.10, 0.20, 0.55);
        cairo_set_line_width(cr, 1.2);
        for (int x = 0; x < width; x += 3) cairo_line_to(cr, x + 0.5, height * (0.7 + 0.25 * std::sin(x * 0.7)));
        cairo_stroke(cr);
        cairo_set_font_size(cr, 13);
        cairo_move_to(cr, 5, height * 0.9);
        cairo_show_text(cr, "Bloque 2: 3461 bytes, error de carga");
        // Noise in the last rows: no copy finds anything there.
        cairo_surface_flush(drawn);
        unsigned char* pixels = cairo_image_surface_get_data(drawn);
        const int stride = cairo_image_surface_get_stride(drawn);
        std::uint32_t noise = 12345;
        for (int y = height - height / 10; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                noise = noise * 1103515245 + 12345;
                reinterpret_cast<std::uint32_t*>(pixels + y * stride)[x] = noise >> 8;
            }
        cairo_surface_mark_dirty(drawn);
        cairo_surface_flush(drawn);

        const auto path = dir / "p.png";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(brimolt::write_png(file, pixels, width, height, stride), 0);
        ASSERT_EQ(std::fclose(file), 0);
        cairo_surface_t* read = cairo_image_surface_create_from_png(path.c_str());
        ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_image_surface_get_width(read), width);
        ASSERT_EQ(cairo_image_surface_get_height(read), height);
        const unsigned char* back = cairo_image_surface_get_data(read);
        int differing = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint32_t a = reinterpret_cast<const std::uint32_t*>(pixels + y * stride)[x] & 0xffffff;
                const std::uint32_t b =
                    reinterpret_cast<const std::uint32_t*>(back + y * cairo_image_surface_get_stride(read))[x] & 0xffffff;
                differing += a != b;
            }
        EXPECT_EQ(differing, 0);
        cairo_surface_destroy(read);
        cairo_destroy(cr);
        cairo_surface_destroy(drawn);
    }
    brimolt::release_drawing();  // the fonts that the text loaded
}

// Links and a hard link planted while the dialogue waits: each name is replaced by a real file
// of the report, the files they pointed at are left as they were, and a planted picture that the
// report has no block for is removed as a name.
TEST(BrimoltReport, LinksPlantedWhileTheDialogueWaitsAreReplacedNotFollowed) {
    const FourBlocks tape;
    ScratchDir dir;
    testsupport::write_file(dir / "in.smp", tape.rec.samples);
    const Bytes victim{'m', 'i', 'o'};
    testsupport::write_file(dir / "victim", victim);
    testsupport::Child run(testsupport::program_path("brimolt"), spawn_in(dir, "informe"));
    run.send("in.smp\nout.tap\n");
    ASSERT_TRUE(run.read_until(save_question, question_wait)) << run.out;
    for (const char* name : {"report.txt", "tape.png", "block-02.png", "block-09.png"})
        std::filesystem::create_symlink("../victim", dir / "informe" / name);
    std::filesystem::create_hard_link(dir / "victim", dir / "informe/block-03.png");
    run.close_input();
    const int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << run.err;
    EXPECT_EQ(testsupport::read_file(dir / "victim"), victim);
    EXPECT_EQ(std::filesystem::hard_link_count(dir / "victim"), 1u);
    for (const char* name : {"report.txt", "tape.png", "block-02.png", "block-03.png", "block-04.png"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "informe" / name)));
    }
    EXPECT_TRUE(read_png(dir / "informe/block-02.png").valid);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "informe/block-09.png")));
    const Bytes text = testsupport::read_file(dir / "informe/report.txt");
    EXPECT_EQ(std::string(text.begin(), text.end()).rfind("bloque 1: ", 0), 0u);
}

// A signal at a question leaves the earlier report as it was, and nothing of the new one.
TEST(BrimoltReport, TheEarlierReportSurvivesASignalAtAQuestion) {
    const FourBlocks tape;
    ScratchDir dir;
    testsupport::write_file(dir / "old.smp", tape.rec.samples);
    testsupport::write_file(dir / "in.smp", failed_blocks(3));
    RunOptions first;
    first.cwd = dir.path;
    first.args = {"--report", "informe"};
    first.input = "old.smp\nold.tap\n";
    ASSERT_EQ(testsupport::run_program(testsupport::program_path("brimolt"), first).status, 0);
    const auto earlier = contents(dir / "informe");
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        testsupport::Child run(testsupport::program_path("brimolt"), spawn_in(dir, "informe"));
        run.send("in.smp\nout.tap\n");
        ASSERT_TRUE(run.read_until("Error de carga!", question_wait)) << run.out;
        run.kill(sig);
        const int status = run.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(contents(dir / "informe"), earlier);
    }
}

// Whenever a signal lands while the files are written, the directory holds one whole report,
// the earlier one or the new one, and no temporary file; at a terminal, the terminal is put back.
TEST(BrimoltReport, ASignalWhileTheFilesAreWrittenLeavesOneWholeReport) {
    const FourBlocks tape;
    ScratchDir dir;
    testsupport::write_file(dir / "old.smp", tape.rec.samples);
    testsupport::write_file(dir / "in.smp", failed_blocks(60));
    RunOptions whole;
    whole.cwd = dir.path;
    whole.args = {"--report", "nuevo"};
    whole.input = "in.smp\nnew.tap\n";
    ASSERT_EQ(testsupport::run_program(testsupport::program_path("brimolt"), whole).status, 0);
    const auto complete = contents(dir / "nuevo");
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "at a terminal" : "piped");
        std::filesystem::remove_all(dir / "informe");
        RunOptions first = whole;
        first.args = {"--report", "informe"};
        first.input = "old.smp\nold.tap\n";
        ASSERT_EQ(testsupport::run_program(testsupport::program_path("brimolt"), first).status, 0);
        const auto earlier = contents(dir / "informe");

        testsupport::SpawnOptions options = spawn_in(dir, "informe");
        options.terminal = terminal;
        testsupport::Child run(testsupport::program_path("brimolt"), options);
        // Every answer at once: at the terminal a key for the load error and one for the save of
        // each block.
        if (terminal)
            run.send("in.smp\rout.tap\r" + std::string(2 * 60, 's'));
        else
            run.send("in.smp\nout.tap\n");
        run.close_input();
        bool seen = false;
        while (!seen && run.running()) {
            seen = has_temporary(dir / "informe");
            if (!seen) run.read_for(std::chrono::milliseconds(1));
        }
        run.kill(SIGTERM);
        const int status = run.wait();
        EXPECT_TRUE(seen) << "the run ended before its files were seen being written";
        EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGTERM : WEXITSTATUS(status) == 0) << status;
        EXPECT_FALSE(has_temporary(dir / "informe"));
        const auto now = contents(dir / "informe");
        EXPECT_TRUE(now == earlier || now == complete);
        if (terminal) {
            EXPECT_TRUE(run.terminal_in_line_mode());
        }
    }
}

// A second run for a directory that a run holds is refused at once and decodes without a report;
// the first run's report is whole.
TEST(BrimoltReport, TwoRunsAtOnceGiveOneReportAndARefusal) {
    const FourBlocks tape;
    ScratchDir dir;
    testsupport::write_file(dir / "a.smp", tape.rec.samples);
    testsupport::write_file(dir / "b.smp", failed_blocks(3));
    RunOptions alone;
    alone.cwd = dir.path;
    alone.args = {"--report", "solo"};
    alone.input = "a.smp\nsolo.tap\n";
    ASSERT_EQ(testsupport::run_program(testsupport::program_path("brimolt"), alone).status, 0);

    testsupport::Child first(testsupport::program_path("brimolt"), spawn_in(dir, "informe"));
    first.send("a.smp\na.tap\n");
    ASSERT_TRUE(first.read_until(save_question, question_wait)) << first.out;
    RunOptions second;
    second.cwd = dir.path;
    second.input = "b.smp\nb.tap\n";
    const auto plain = testsupport::run_program(testsupport::program_path("brimolt"), second);
    const Bytes plain_tap = testsupport::read_file(dir / "b.tap");
    std::filesystem::remove(dir / "b.tap");
    second.args = {"--report", "informe"};
    const auto refused = testsupport::run_program(testsupport::program_path("brimolt"), second);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "Error: no se puede escribir el informe en informe: otra ejecucion de brimolt esta escribiendo alli su "
              "informe\n" + testsupport::tape_summary(3, 3));
    EXPECT_EQ(refused.out, plain.out);
    EXPECT_EQ(testsupport::read_file(dir / "b.tap"), plain_tap);

    first.close_input();
    const int status = first.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << first.err;
    EXPECT_EQ(contents(dir / "informe"), contents(dir / "solo"));
}

// Thousands of failed blocks would make thousands of pictures: the first hundred are drawn,
// report.txt says how many were not, and an earlier report's pictures past them go.
TEST(BrimoltReport, PicturesAreCappedAndReportTxtSaysSo) {
    ScratchDir dir;
    testsupport::write_file(dir / "in.smp", failed_blocks(130));
    std::filesystem::create_directory(dir / "informe");
    for (const char* name : {"block-120.png", "block-131.png"})
        testsupport::write_file(dir / "informe" / name, std::string("old"));
    const auto result = run_brimolt(dir, {"--report", "informe"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, testsupport::tape_summary(130, 130));
    for (std::uint32_t number = 1; number <= 131; ++number) {
        SCOPED_TRACE(number);
        EXPECT_EQ(std::filesystem::exists(dir / "informe" / brimolt::block_picture_name(number)), number <= 100);
    }
    const Bytes text = testsupport::read_file(dir / "informe/report.txt");
    const std::string tail =
        "bloques: 130, con error de carga: 130\n"
        "bloques sin dibujo: 30 (solo se dibujan los 100 primeros)\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(std::string(text.end() - static_cast<std::ptrdiff_t>(tail.size()), text.end()), tail);
}

// The memory a picture takes does not grow with its block: a block after a pilot tone of 16 MB
// of samples peaks within a few MB of one after a short pilot.
TEST(BrimoltReport, MemoryStaysFlatForALongBlock) {
    ScratchDir dir;
    const auto peak_kib = [&](int pilot_cycles) {
        // Written a stretch at a time: the child's peak counts what it shared with the test when
        // it was forked.
        Recording cycle, tail;
        cycle.pilot(1);
        tail.cycle(2, 2);
        tail.data({0x55, 0x0F});  // cut off by the end: a failed block with a picture
        {
            std::ofstream smp(dir / "in.smp", std::ios::binary);
            smp << std::string(500, '\0');
            const auto put = [&](const Bytes& bytes) {
                smp.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            };
            for (int i = 0; i < pilot_cycles; ++i) put(cycle.samples);
            put(tail.samples);
        }
        testsupport::Child run(testsupport::program_path("brimolt"), spawn_in(dir, "informe"));
        run.send("in.smp\nout.tap\n");
        run.close_input();
        const int status = run.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.err;
        EXPECT_TRUE(read_png(dir / "informe/block-01.png").valid);
        return run.peak_rss_kib();
    };
    const long short_block = peak_kib(300);
    const long long_block = peak_kib((16 << 20) / 14);
    EXPECT_LT(long_block - short_block, 6 * 1024) << short_block << " KiB, then " << long_block << " KiB";
}

// Whatever allocation fails under a limit on the address space, the run ends with status 1 and
// its no-memory message, never with an abort.
TEST(BrimoltReport, MemoryThatRunsShortIsSaidNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
#endif
    ScratchDir dir;
    testsupport::write_file(dir / "in.smp", failed_blocks(4));
    // From a limit too low to load the program up to one where the report fits, in steps that
    // meet the allocations on the way.
    for (rlim_t mib = 8; mib <= 40; ++mib) {
        for (rlim_t step = 0; step < 4; ++step) {
            const rlim_t limit = (mib << 20) + (step << 18);
            SCOPED_TRACE(testing::Message() << limit / 1024 << " KiB");
            testsupport::SpawnOptions options = spawn_in(dir, "informe");
            options.in_child = [limit] {
                const rlimit r{limit, limit};
                setrlimit(RLIMIT_AS, &r);
            };
            testsupport::Child run(testsupport::program_path("brimolt"), options);
            run.send("in.smp\nout.tap\n");
            run.close_input();
            const int status = run.wait();
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << run.out << run.err;
            if (run.err.find("error while loading shared libraries") != std::string::npos) continue;
            if (WEXITSTATUS(status) == 0) continue;
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_TRUE(run.out.find("No hay memoria") != std::string::npos ||
                        run.err.find("no hay memoria") != std::string::npos)
                << run.out << run.err;
        }
    }
}

// On a full disk the report fails once, whichever file met it, the earlier report stays whole,
// and the TAP elsewhere is written.
class BrimoltReportDisk : public testsupport::SmallDisk {};

TEST_F(BrimoltReportDisk, AFullDiskIsSaidOnceAndTheEarlierReportStays) {
    Recording good;
    good.block(tape_block(0x40, {1, 2, 3}));  // report.txt and tape.png only
    testsupport::write_file(scratch / "old.smp", good.samples);
    testsupport::write_file(scratch / "in.smp", failed_blocks(8));  // pictures of some 80 KB each
    ASSERT_EQ(run("brimolt", "old.smp\nold.tap\n", {"--report", "disk/informe"}).status, 0);
    const auto earlier = contents(disk / "informe");
    const auto plain = run("brimolt", "in.smp\nout.tap\n");
    std::filesystem::rename(scratch / "out.tap", scratch / "plain.tap");
    const auto full = run("brimolt", "in.smp\nout.tap\n", {"--report", "disk/informe"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, plain.out);
    EXPECT_EQ(testsupport::read_file(scratch / "out.tap"), testsupport::read_file(scratch / "plain.tap"));
    const std::string prefix = "Error: no se puede escribir el informe en disk/informe/block-";
    const std::string suffix = std::string(".png: ") + std::strerror(ENOSPC) + "\n" + testsupport::tape_summary(8, 8);
    EXPECT_EQ(full.err.rfind(prefix, 0), 0u) << full.err;
    EXPECT_TRUE(full.err.size() > suffix.size() &&
                full.err.compare(full.err.size() - suffix.size(), suffix.size(), suffix) == 0)
        << full.err;
    EXPECT_EQ(std::count(full.err.begin(), full.err.end(), '\n'), 2) << full.err;
    EXPECT_EQ(contents(disk / "informe"), earlier);
}

}  // namespace
