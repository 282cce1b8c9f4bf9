// A tape played into the audio server's null sink, captured by tramula from its monitor in real
// time and decoded by brimolt.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "capture_support.h"
#include "tape_realism.h"

namespace {

using namespace std::chrono_literals;

TEST(AudioCapture, TapePlayedIntoTheServerDecodesToTheSameTap) {
    REQUIRE_AUDIO_SERVER();
    REQUIRE_TAPE_TOOLS();
    testsupport::ScratchDir dir;
    const auto tap = dir / "tape.tap", wav = dir / "tape.wav";
    ASSERT_TRUE(capture::make_tap(dir.path, tap) && capture::render(tap, wav, ""));

    // tramula on the default input device (the null sink's monitor), past its dialogue.
    testsupport::SpawnOptions options;
    options.env = {{"BLASTER", "A220 I5 D1 T3"}, {"TRAMULA_INPUT", ""}, {"TRAMULA_PORT_LOG", (dir / "ports.log").string()}};
    options.cwd = dir.path;
    testsupport::Child c(testsupport::program_path("tramula"), options);
    c.send("n\nlive.smp\n\n");
    EXPECT_TRUE(c.read_until("Leyendo datos...\n", 10s)) << c.out << c.err;
    ASSERT_EQ(testsupport::shell("paplay '" + wav.string() + "'"), 0);
    std::this_thread::sleep_for(1s);  // the monitor's latency
    c.send("\n");  // the key: the capture ends with the next block
    const int status = c.wait(30s);
    ASSERT_TRUE(WIFEXITED(status)) << c.out << c.err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.err;
    EXPECT_EQ(c.err, "");
    EXPECT_NE(c.out.find("\nLectura completada\n"), std::string::npos);

    auto decoded = capture::decode(dir / "live.smp", dir / "out.tap");
    EXPECT_EQ(capture::blocks_listed(decoded.out), 4) << decoded.out;
    EXPECT_EQ(testsupport::read_file(dir / "out.tap"), testsupport::read_file(tap));
}

// A tramula that does not run for longer than a block (stopped, as by Ctrl-Z, while the tape plays)
// catches up on the tape when it runs again: the recording holds the tape's audio as it came, each
// sample once, and decodes whole.
TEST(AudioCapture, StoppedWhileTheTapePlaysItCatchesUpWithoutASeam) {
    REQUIRE_AUDIO_SERVER();
    REQUIRE_TAPE_TOOLS();
    testsupport::ScratchDir dir;
    const auto tap = dir / "tape.tap", wav = dir / "tape.wav";
    ASSERT_TRUE(capture::make_tap(dir.path, tap) && capture::render(tap, wav, ""));

    testsupport::Child c = capture::start_tramula(dir.path, "", false);
    c.send("n\nlive.smp\n\n");
    ASSERT_TRUE(c.read_until("Leyendo datos...\n", 10s)) << c.out << c.err;
    testsupport::SpawnOptions play;
    play.args = {"-c", "exec paplay \"$0\"", wav.string()};
    testsupport::Child player("/bin/sh", play);
    std::this_thread::sleep_for(2s);
    c.kill(SIGSTOP);  // five seconds: well over a block (2.9 s), inside the tape's 19
    std::this_thread::sleep_for(5s);
    c.kill(SIGCONT);
    const int played = player.wait(60s);
    ASSERT_TRUE(WIFEXITED(played) && WEXITSTATUS(played) == 0) << player.err;
    std::this_thread::sleep_for(1s);  // the monitor's latency
    c.send("\n");
    const int status = c.wait(30s);
    ASSERT_TRUE(WIFEXITED(status)) << c.out << c.err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.err;
    EXPECT_EQ(c.err, "") << "nothing lost";

    // No block holds samples of an earlier one, again or converted twice (each byte XOR 0x80), where
    // the card wrote them into the same half: at the same place in the block. A held level (the rest,
    // the level a block leaves) matches anywhere; a run of equal samples with a hundred cycles of the
    // tape's tones in it does not.
    const testsupport::Bytes smp = testsupport::read_file(dir / "live.smp");
    ASSERT_EQ(smp.size() % 32000, 0u);
    constexpr std::size_t block = 32000, changes = 200;
    for (std::size_t later = block; later < smp.size(); later += block) {
        for (std::size_t earlier = 0; earlier < later; earlier += block) {
            for (std::uint8_t flip : {0x00, 0x80}) {
                std::size_t changed = 0, most = 0;  // changes of level within the current run of equal samples
                for (std::size_t i = 1; i < block; ++i) {
                    const std::uint8_t v = smp[later + i];
                    if (v != (smp[earlier + i] ^ flip)) changed = 0;
                    else if (v != smp[later + i - 1]) most = std::max(most, ++changed);
                }
                EXPECT_LT(most, changes) << "block " << later / block << " repeats block " << earlier / block
                                         << (flip ? " converted twice" : "");
            }
        }
    }
    auto decoded = capture::decode(dir / "live.smp", dir / "out.tap");
    EXPECT_EQ(capture::blocks_listed(decoded.out), 4) << decoded.out;
    EXPECT_EQ(testsupport::read_file(dir / "out.tap"), testsupport::read_file(tap));
}

// At a terminal: the level shows while tramula waits and is cleared before the dialogue goes on,
// each block is listed as it comes and counted at the end, and the keys that start and stop the
// recording are not echoed.
TEST(AudioCapture, AtATerminalTheLevelAndTheBlocksShow) {
    REQUIRE_AUDIO_SERVER();
    REQUIRE_TAPE_TOOLS();
    testsupport::ScratchDir dir;
    const auto tap = dir / "tape.tap", wav = dir / "tape.wav";
    ASSERT_TRUE(capture::make_tap(dir.path, tap) && capture::render(tap, wav, "vol 0.5"));

    testsupport::Child c = capture::start_tramula(dir.path, "", true);
    ASSERT_TRUE(capture::answer_up_to_start(c, "live.smp")) << c.out;
    ASSERT_TRUE(c.read_until("Nivel [", 10s)) << "the level shows before the start key: " << c.out;
    c.send("x");
    ASSERT_TRUE(c.read_until("Leyendo datos...\r\n", 10s)) << c.out;
    EXPECT_NE(c.out.find("\r\033[K\rLeyendo datos...\r\n"), std::string::npos) << "the level line is cleared first";
    ASSERT_EQ(testsupport::shell("paplay '" + wav.string() + "'"), 0);
    std::this_thread::sleep_for(1s);
    c.send("x");
    const int status = c.wait(30s);
    ASSERT_TRUE(WIFEXITED(status)) << c.out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.out;

    const std::string recording = c.out.substr(c.out.find("Leyendo datos...\r\n"));
    EXPECT_EQ(recording.find('x'), std::string::npos) << "the stop key is not echoed: " << recording;
    EXPECT_NE(recording.find("Nivel ["), std::string::npos);
    EXPECT_NE(recording.find("Programa: "), std::string::npos) << recording;
    EXPECT_NE(recording.find("Datos (flag 255)"), std::string::npos) << recording;
    EXPECT_NE(recording.find("Bloques leidos: 4, con error: 0\r\n"), std::string::npos) << recording;
    // The monitor's blocks are the ones brimolt finds in the file.
    auto decoded = capture::decode(dir / "live.smp", dir / "out.tap");
    EXPECT_EQ(capture::blocks_listed(decoded.out), 4) << decoded.out;
    EXPECT_EQ(testsupport::read_file(dir / "out.tap"), testsupport::read_file(tap));
}

// A stereo head tilted on the tape, played live into a stereo sink: tramula asks the server for the
// source's two channels, aligns them on the lag it measures and reads every block, as from a file.
TEST(AudioCapture, StereoHeadReadsWholeLive) {
    REQUIRE_AUDIO_SERVER();
    REQUIRE_TOOLS("pactl", "paplay");
    testsupport::ScratchDir dir;
    const realism::Deck* deck = nullptr;
    for (const realism::Deck& d : realism::decks())
        if (std::string(d.name) == "wow 1 %") deck = &d;
    ASSERT_NE(deck, nullptr);
    const auto blocks = realism::sample_blocks(deck->seed);
    const auto wav = dir / "tape.wav";
    ASSERT_TRUE(realism::write_wav(wav, realism::render_stereo(blocks, *deck, 44100, {0.36, 0, 0}), 44100, 2));

    // A sink of our own, so that the default one (and whoever uses it) is left alone.
    const std::string sink = "cinta_stereo_" + std::to_string(getpid());
    std::string module;
    {
        const auto listed = dir / "module";
        ASSERT_EQ(testsupport::shell("pactl load-module module-null-sink sink_name=" + sink + " channels=2 > '" + listed.string() + "'"), 0);
        const auto bytes = testsupport::read_file(listed);
        module.assign(bytes.begin(), bytes.end());
        while (!module.empty() && module.back() == '\n') module.pop_back();
    }
    struct Unload {
        std::string module;
        ~Unload() { testsupport::shell("pactl unload-module " + module); }
    } unload{module};

    testsupport::Child c = capture::start_tramula(dir.path, sink + ".monitor", true);
    ASSERT_TRUE(capture::answer_up_to_start(c, "live.smp")) << c.out;
    c.send("x");
    ASSERT_TRUE(c.read_until("Leyendo datos...\r\n", 10s)) << c.out;
    ASSERT_EQ(testsupport::shell("paplay --device=" + sink + " '" + wav.string() + "'"), 0);
    std::this_thread::sleep_for(1s);  // the monitor's latency
    c.send("x");
    const int status = c.wait(30s);
    ASSERT_TRUE(WIFEXITED(status)) << c.out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.out;

    std::size_t aligned = 0;
    for (std::size_t at = c.out.find(" tono guia "); at != std::string::npos; at = c.out.find(" tono guia ", at + 1))
        aligned += c.out.substr(at, c.out.find('\n', at) - at).find("L+R 0.3") != std::string::npos;
    EXPECT_EQ(aligned, blocks.size()) << c.out;
    auto decoded = capture::decode(dir / "live.smp", dir / "out.tap");
    EXPECT_EQ(capture::load_errors(decoded.out), 0) << decoded.out;
    EXPECT_EQ(testsupport::read_file(dir / "out.tap"), realism::tap_file(blocks)) << decoded.out;
}

}  // namespace
