// Tapes captured by tramula from audio files and decoded by brimolt: rendered tapes and real recordings.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "capture_support.h"
#include "tape_realism.h"

namespace {

using namespace std::chrono_literals;
using capture::blocks_listed;
using capture::load_errors;

TEST(FileCapture, RenderedTapesDecodeToTheSameTap) {
    REQUIRE_TAPE_TOOLS();
    testsupport::ScratchDir dir;
    const auto tap = dir / "tape.tap";
    ASSERT_TRUE(capture::make_tap(dir.path, tap));
    struct Case {
        const char* what;
        const char* sox_effect;
        const char* speed;
        const char* filter;
    } cases[] = {
        {"clean", "", "", ""},
        {"inverted", "vol -1", "", ""},
        {"at 5 % volume", "vol 0.05", "", ""},
        {"low-passed at 2 kHz", "lowpass 2000", "", ""},
        {"sped up by 20 % read at 1800 baud", "speed 1.2", "1800", ""},
        {"sped up by 15 % read at 1725 baud", "speed 1.15", "1725", ""},
        {"slowed by 15 % read at 1275 baud", "speed 0.85", "1275", ""},
        // The line input finds the tape's speed from its pilot tones by itself.
        {"sped up by 15 %", "speed 1.15", "", ""},
        {"slowed by 15 %", "speed 0.85", "", ""},
        {"at 22050 Hz in stereo", "rate 22050 channels 2", "", ""},
        {"as FLAC", "vol 1", "", ""},
        {"clean, filter off", "", "", "off"},
        {"sped up by 20 %, filter off", "speed 1.2", "1800", "off"},
        // Already dull (two tone-control stages): a third would stretch the short cycles out of their window.
        {"dull, filter off", "lowpass -1 1300 lowpass -1 1300", "", "off"},
        // The filter's own choice: the dull pilot shows no hiss, so it is not dulled again.
        {"dull", "lowpass -1 1300 lowpass -1 1300", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool flac = std::string(c.what) == "as FLAC";
        const auto wav = dir / (flac ? "tape.flac" : "tape.wav");
        ASSERT_TRUE(capture::render(tap, wav, c.sox_effect));
        const auto smp = dir / "tape.smp";
        auto captured = capture::capture_file(wav, smp, c.speed, {{"TRAMULA_FILTER", c.filter}});
        ASSERT_EQ(captured.status, 0) << captured.err;
        EXPECT_EQ(std::filesystem::file_size(smp) % 32000, 0u);
        auto decoded = capture::decode(smp, dir / "out.tap");
        EXPECT_EQ(blocks_listed(decoded.out), 4) << decoded.out;
        EXPECT_EQ(load_errors(decoded.out), 0);
        EXPECT_EQ(testsupport::read_file(dir / "out.tap"), testsupport::read_file(tap));
        std::filesystem::remove(wav);
    }
}

TEST(FileCapture, SpeedOffKeepsTheReadingSpeed) {
    // A tape 15 % slow read at 1500 without the correction: its pilot falls outside the decoder's window.
    REQUIRE_TAPE_TOOLS();
    testsupport::ScratchDir dir;
    const auto tap = dir / "tape.tap", wav = dir / "tape.wav", smp = dir / "tape.smp";
    ASSERT_TRUE(capture::make_tap(dir.path, tap) && capture::render(tap, wav, "speed 0.85"));
    ASSERT_EQ(capture::capture_file(wav, smp, "", {{"TRAMULA_SPEED", "off"}}).status, 0);
    EXPECT_EQ(blocks_listed(capture::decode(smp, dir / "out.tap").out), 0);
    auto bad = capture::capture_file(wav, smp, "", {{"TRAMULA_SPEED", "no"}});
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find("TRAMULA_SPEED no valido: \"no\""), std::string::npos) << bad.err;
}

// Where each block's pilot tone begins on the tape's own clock: the ROM's timings (half-cycles of
// 2168 T-states at 3.5 MHz for the pilot, 667 and 735 for the sync, 855 and 1710 for the bits), with
// the worn-deck render's lead of 0.5 s and pauses of 1 s, which it plays for those times at the deck's
// speed, so that the tape holds them stretched by it.
std::vector<double> pilot_starts(const std::vector<realism::Block>& blocks, double speed_error) {
    std::vector<double> starts;
    double t_states = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        starts.push_back((0.5 + 1.0 * static_cast<double>(i)) * (1 + speed_error) + t_states / 3500000.0);
        t_states += (blocks[i][0] < 0x80 ? 8063 : 3223) * 2168 + 667 + 735;
        for (std::uint8_t byte : blocks[i])
            for (int bit = 0; bit < 8; ++bit) t_states += 2 * ((byte >> bit & 1) ? 1710 : 855);
    }
    return starts;
}

// At a terminal the monitor tells each block's time on the tape's own clock, whatever the deck's
// speed and the correction did to the recording: within 1 % (and the tenth of a second it shows).
// The file ends 10 ms after the last block, which the end of the recording then closes: its line
// still comes before the dialogue's closing line, the count after it.
TEST(FileCapture, MonitorTellsTheTapesOwnTime) {
    testsupport::ScratchDir dir;
    for (const char* name : {"fast 8 %", "slow 8 %"}) {
        SCOPED_TRACE(name);
        const realism::Deck* deck = nullptr;
        for (const realism::Deck& d : realism::decks())
            if (std::string(d.name) == name) deck = &d;
        ASSERT_NE(deck, nullptr);
        const auto blocks = realism::sample_blocks(deck->seed);
        auto audio = realism::render(blocks, *deck, 44100);
        audio.resize(audio.size() - static_cast<std::size_t>(1.49 * 44100));  // of the last pause and lead
        ASSERT_TRUE(realism::write_wav(dir / "tape.wav", audio, 44100));

        testsupport::Child c = capture::start_tramula(dir.path, (dir / "tape.wav").string(), true);
        ASSERT_TRUE(capture::answer_up_to_start(c, "tape.smp")) << c.out;
        c.send("x");
        const int status = c.wait(60s);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.out;

        const std::vector<double> expected = pilot_starts(blocks, deck->speed_error);
        std::vector<double> shown;
        for (std::size_t at = 0, end; (end = c.out.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string line = c.out.substr(at, end - at);
            // A block's line follows the status line that it erased.
            if (const std::size_t erased = line.rfind("\033[K"); erased != std::string::npos) line.erase(0, erased + 3);
            unsigned minutes = 0, seconds = 0, tenths = 0;
            if (line.find(" tono guia ") != std::string::npos && std::sscanf(line.c_str(), "%u:%u.%u", &minutes, &seconds, &tenths) == 3)
                shown.push_back(minutes * 60 + seconds + tenths / 10.0);
        }
        ASSERT_EQ(shown.size(), expected.size()) << c.out;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE("block " + std::to_string(i + 1) + ", at " + std::to_string(expected[i]) + " s on the tape");
            EXPECT_LE(shown[i], expected[i] * 1.01);
            EXPECT_GT(shown[i], expected[i] * 0.99 - 0.1);
        }
        const std::size_t last = c.out.find("Datos (flag 255)        1402 bytes  correcto"), completed = c.out.find("Lectura completada");
        EXPECT_LT(last, completed) << c.out;
        EXPECT_NE(c.out.find("Lectura completada\r\nBloques leidos: 6, con error: 0\r\n", completed), std::string::npos) << c.out;
    }
}

const realism::Deck& deck_named(const std::string& name) {
    for (const realism::Deck& d : realism::decks())
        if (d.name == name) return d;
    throw std::invalid_argument(name);
}

// A stereo head reads the tape's one track twice. Its channels, a fraction of a millisecond apart
// when the head is not square to the tape, would cancel near the tape's tones if simply mixed; one
// that reads nothing or carries far more hiss would spoil the other. Each tape reads whole at the
// default settings, and the monitor says what was used.
TEST(FileCapture, StereoHeadsReadWhole) {
    testsupport::ScratchDir dir;
    const auto wav = dir / "tape.wav", smp = dir / "tape.smp", out = dir / "out.tap";
    struct Case {
        const char* deck;
        realism::Head head;
        const char* shown;  // in each block's line
    } cases[] = {
        {"fast 8 %", {0, 0, 0}, "L+R 0.00 ms"},
        {"jitter 4 %", {0.16, 0, 0}, "L+R 0.16 ms"},
        {"hiss 20 dB", {0.25, 0, 0}, "L+R 0.25 ms"},
        {"wow 1 %", {0.36, 0, 0}, "L+R 0.36 ms"},
        {"slow 8 %", {0.25, 0, 'L'}, "solo R"},
        {"mild", {0.36, 20, 0}, "solo L"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.deck) + ", " + c.shown);
        const realism::Deck& deck = deck_named(c.deck);
        const auto blocks = realism::sample_blocks(deck.seed);
        ASSERT_TRUE(realism::write_wav(wav, realism::render_stereo(blocks, deck, 44100, c.head), 44100, 2));
        testsupport::Child t = capture::start_tramula(dir.path, wav.string(), true);
        ASSERT_TRUE(capture::answer_up_to_start(t, "tape.smp")) << t.out;
        t.send("x");
        const int status = t.wait(120s);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << t.out;
        auto decoded = capture::decode(smp, out);
        EXPECT_EQ(load_errors(decoded.out), 0) << decoded.out;
        EXPECT_EQ(testsupport::read_file(out), realism::tap_file(blocks)) << decoded.out << t.out;
        std::size_t shown = 0;
        for (std::size_t at = t.out.find(" tono guia "); at != std::string::npos; at = t.out.find(" tono guia ", at + 1))
            shown += t.out.compare(t.out.find('\n', at) - 1 - std::strlen(c.shown), std::strlen(c.shown), c.shown) == 0;
        EXPECT_EQ(shown, blocks.size()) << t.out;
    }
}

// The FNV-1a hash of a file's bytes.
std::uint64_t fnv1a(const testsupport::Bytes& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

// A mono recording goes through the line input as it always has: the same SMP, byte for byte, as
// before stereo sources were combined (the hash of that SMP), whatever TRAMULA_CHANNEL says. Read at
// 1350 baud, whose card rate is the file's 10000 Hz, so that no resampler (whose code differs from
// one processor to another) comes between them.
TEST(FileCapture, MonoRecordingIsReadAsBefore) {
    testsupport::ScratchDir dir;
    const auto wav = dir / "tape.wav", smp = dir / "tape.smp";
    const realism::Deck& deck = deck_named("hiss 20 dB");
    ASSERT_TRUE(realism::write_wav(wav, realism::render(realism::sample_blocks(deck.seed), deck, 10000), 10000));
    for (const char* setting : {"", "auto", "left", "right", "mix"}) {
        SCOPED_TRACE(setting);
        ASSERT_EQ(capture::capture_file(wav, smp, "1350", {{"TRAMULA_CHANNEL", setting}}).status, 0);
        EXPECT_EQ(fnv1a(testsupport::read_file(smp)), 0x0e5e2e6eca3cbff6ull) << std::hex << fnv1a(testsupport::read_file(smp));
    }
}

// The recordings of real tapes (hiss, uneven level) live outside the project.
std::filesystem::path real_tapes() { return std::filesystem::path(CINTA_SOURCE_DIR) / "../shared/testdata/real-tapes"; }

TEST(FileCapture, RealRecordingsDecodeWithTheLineFilter) {
    REQUIRE_OR_SKIP(std::filesystem::exists(real_tapes()), "the real recordings at " << real_tapes());
    testsupport::ScratchDir dir;
    const auto smp = dir / "real.smp", out = dir / "out.tap";
    for (const char* name : {"spectrumFileOne", "spectrumTwoFiles"}) {
        SCOPED_TRACE(name);
        const auto expected = testsupport::read_file(real_tapes() / (std::string(name) + ".tap"));
        ASSERT_EQ(capture::capture_file(real_tapes() / (std::string(name) + ".wav"), smp, "").status, 0);
        auto decoded = capture::decode(smp, out);
        EXPECT_EQ(load_errors(decoded.out), 0) << decoded.out;
        EXPECT_EQ(testsupport::read_file(out), expected);
    }
    // A recording cut off inside its data block: the header, then the cut-off block offered as failed.
    const auto cut = real_tapes() / "spectrumIncompleteDataBlock";
    ASSERT_EQ(capture::capture_file(cut.string() + ".wav", smp, "").status, 0);
    auto decoded = capture::decode(smp, out);
    EXPECT_EQ(blocks_listed(decoded.out), 2) << decoded.out;
    EXPECT_EQ(load_errors(decoded.out), 1);
    const auto tap = testsupport::read_file(out), reference = testsupport::read_file(cut.string() + ".tap");
    ASSERT_GE(tap.size(), 21u);
    EXPECT_EQ(std::vector<std::uint8_t>(tap.begin(), tap.begin() + 21), std::vector<std::uint8_t>(reference.begin(), reference.begin() + 21));
    const std::size_t data_length = tap[21] | tap[22] << 8;
    EXPECT_EQ(tap.size(), 23 + data_length) << "header and one data block, nothing else";
    EXPECT_GE(data_length, 70u);
    EXPECT_EQ(tap[23], 0xFF) << "a data block's flag";
}

TEST(FileCapture, RealCutOffBlockIsReportedAndDrawn) {
    // brimolt --report on the real recording cut off inside its data block: the header passes and
    // gets no picture; the cut-off block fails, ends with the recording, and is drawn.
    REQUIRE_OR_SKIP(std::filesystem::exists(real_tapes()), "the real recordings at " << real_tapes());
    testsupport::ScratchDir dir;
    ASSERT_EQ(capture::capture_file(real_tapes() / "spectrumIncompleteDataBlock.wav", dir / "real.smp", "").status, 0);
    testsupport::RunOptions options;
    options.cwd = dir.path;
    options.args = {"--report", "informe"};
    options.input = "real.smp\nout.tap\n";
    const auto result = testsupport::run_program(testsupport::program_path("brimolt"), options);
    EXPECT_EQ(result.status, 0) << result.err;
    const auto bytes = testsupport::read_file(dir / "informe/report.txt");
    const std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_EQ(lines[0].rfind("bloque 1: tono guia ", 0), 0u);
    EXPECT_NE(lines[0].find(", 19 bytes, carga correcta, acaba en un ciclo de "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(", error de carga, acaba en el fin de la grabacion, "), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "bloques: 2, con error de carga: 1");
    EXPECT_FALSE(std::filesystem::exists(dir / "informe/block-01.png"));
    for (const char* picture : {"tape.png", "block-02.png"}) {
        const auto png = testsupport::read_file(dir / "informe" / picture);
        ASSERT_GT(png.size(), 8u) << picture;
        EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
                  (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) << picture;
    }
}

TEST(FileCapture, RealRecordingsNeedTheFilter) {
    // Without the tone filter hiss breaks the cycles: junk blocks and failed checks appear.
    REQUIRE_OR_SKIP(std::filesystem::exists(real_tapes()), "the real recordings at " << real_tapes());
    testsupport::ScratchDir dir;
    ASSERT_EQ(capture::capture_file(real_tapes() / "spectrumTwoFiles.wav", dir / "real.smp", "", {{"TRAMULA_FILTER", "off"}}).status, 0);
    auto decoded = capture::decode(dir / "real.smp", dir / "out.tap");
    EXPECT_GT(load_errors(decoded.out), 0);
}

}  // namespace
