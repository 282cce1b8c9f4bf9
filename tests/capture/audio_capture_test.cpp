// Tapes played into the audio server's null sink and captured by tramula from its monitor, in real time.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "capture_support.h"

namespace {

using namespace std::chrono_literals;

bool audio_server_up() { return testsupport::have_tool("pactl") && testsupport::shell("pactl info >/dev/null 2>&1") == 0; }

// The live path is the point of these tests: where CI could have started the server, its absence fails them.
#define REQUIRE_AUDIO_SERVER()                                                                    \
    do {                                                                                          \
        if (!audio_server_up()) {                                                                 \
            if (std::getenv("CI")) FAIL() << "no PulseAudio server: .ci/start-audio must start one"; \
            GTEST_SKIP() << "no PulseAudio server (.ci/start-audio starts one)";                  \
        }                                                                                         \
    } while (0)

const capture::Env live_env(const testsupport::ScratchDir& dir) {
    return {{"BLASTER", "A220 I5 D1 T3"}, {"TRAMULA_INPUT", ""}, {"TRAMULA_PORT_LOG", (dir / "ports.log").string()}};
}

// tramula on the default input device (the null sink's monitor), started and past its dialogue.
capture::Child start_capture(const testsupport::ScratchDir& dir) {
    capture::Child c = capture::spawn(testsupport::program_path("tramula"), live_env(dir), dir.path);
    capture::send(c, "n\nlive.smp\n\n");
    EXPECT_TRUE(capture::wait_for_output(c, "Leyendo datos...\n", 10s)) << c.out << c.err;
    return c;
}

// The largest sample of an SMP, as a distance from the rest level.
int loudest_sample(const std::filesystem::path& smp) {
    int loudest = 0;
    for (std::uint8_t b : testsupport::read_file(smp)) loudest = std::max(loudest, std::abs(static_cast<int>(static_cast<std::int8_t>(b))));
    return loudest;
}

const std::string detected =
    "TRAMULA V1.0\n\nExtension del programa VOSTRIK para leer datos desde casette\ny convertirlos en ficheros .SMP\n\n"
    "Sound Blaster detectada: A220 I5 D1\n\n";

TEST(AudioCapture, TapePlayedIntoTheServerDecodesToTheSameTap) {
    REQUIRE_AUDIO_SERVER();
    testsupport::ScratchDir dir;
    const auto tap = dir / "tape.tap", wav = dir / "tape.wav";
    if (!capture::make_tap(dir.path, tap) || !capture::render(tap, wav, "")) GTEST_SKIP() << "zmakebas, tape2wav or sox missing";

    capture::Child c = start_capture(dir);
    ASSERT_EQ(testsupport::shell("paplay '" + wav.string() + "'"), 0);
    std::this_thread::sleep_for(1s);  // the monitor's latency
    capture::send(c, "\n");  // the key: the capture ends with the next block
    const int status = capture::wait_exit(c, 30s);
    ASSERT_TRUE(WIFEXITED(status)) << c.out << c.err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.err;
    EXPECT_EQ(c.err, "");
    EXPECT_NE(c.out.find("\nLectura completada\n"), std::string::npos);

    auto decoded = capture::decode(dir / "live.smp", dir / "out.tap");
    EXPECT_EQ(capture::blocks_listed(decoded.out), 4) << decoded.out;
    EXPECT_EQ(testsupport::read_file(dir / "out.tap"), testsupport::read_file(tap));
}

TEST(AudioCapture, SignalsStopTheCaptureInOrder) {
    REQUIRE_AUDIO_SERVER();
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        testsupport::ScratchDir dir;
        capture::Child c = start_capture(dir);
        // The server's silence comes in real time: the first block is complete after 2.88 s.
        const auto smp = dir / "live.smp";
        for (int i = 0; i < 100 && (!std::filesystem::exists(smp) || std::filesystem::file_size(smp) < 32000); ++i)
            std::this_thread::sleep_for(100ms);
        kill(c.pid, sig);
        const int status = capture::wait_exit(c, 10s);
        ASSERT_TRUE(WIFSIGNALED(status)) << "ends by the signal once in order: " << c.out << c.err;
        EXPECT_EQ(WTERMSIG(status), sig);
        // Completed blocks are in the file, whole.
        const auto size = std::filesystem::file_size(smp);
        EXPECT_GE(size, 32000u);
        EXPECT_EQ(size % 32000, 0u);
        EXPECT_NE(c.out.find("Leidos " + std::to_string(size) + " bytes \r\n"), std::string::npos) << c.out;
        // end_capture ran: the card halted, the channel and the line masked, the interrupt ended.
        const auto bytes = testsupport::read_file(dir / "ports.log");
        const std::string log(bytes.begin(), bytes.end());
        ASSERT_GE(log.size(), 28u);
        EXPECT_EQ(log.substr(log.size() - 28), "22C D0\n00A 05\n021 B8\n020 20\n");
    }
}

TEST(AudioCapture, SoundBeforeTheStartKeyIsNotRecorded) {
    REQUIRE_AUDIO_SERVER();
    testsupport::ScratchDir dir;
    const auto tone = dir / "tone.wav";
    ASSERT_EQ(testsupport::shell("sox -n -r 44100 -c 1 -b 16 '" + tone.string() + "' synth 3 sine 1000 vol 0.5 2>/dev/null"), 0);
    capture::Child c = capture::spawn(testsupport::program_path("tramula"), live_env(dir), dir.path);
    capture::send(c, "n\nlive.smp\n");
    ASSERT_TRUE(capture::wait_for_output(c, "empezar a leer datos...\n", 10s)) << c.out << c.err;
    ASSERT_EQ(testsupport::shell("paplay '" + tone.string() + "'"), 0);  // the tone plays while tramula waits
    std::this_thread::sleep_for(300ms);
    capture::send(c, "\n\n");  // start, and stop after the first block
    const int status = capture::wait_exit(c, 20s);
    ASSERT_TRUE(WIFEXITED(status)) << c.out << c.err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.err;
    EXPECT_EQ(c.err, "") << "no block was lost";
    EXPECT_EQ(std::filesystem::file_size(dir / "live.smp"), 32000u);
    EXPECT_LE(loudest_sample(dir / "live.smp"), 2) << "the silence after the key, not the tone before it";
}

TEST(AudioCapture, StopKeyRightAfterTheStartGivesOneWholeBlock) {
    REQUIRE_AUDIO_SERVER();
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        testsupport::ScratchDir dir;
        capture::Child c = start_capture(dir);
        std::this_thread::sleep_for(100ms);
        capture::send(c, "\n");
        const int status = capture::wait_exit(c, 20s);
        ASSERT_TRUE(WIFEXITED(status)) << c.out << c.err;
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.err;
        EXPECT_EQ(c.err, "");
        EXPECT_EQ(std::filesystem::file_size(dir / "live.smp"), 32000u);
        EXPECT_NE(c.out.find("Leidos 32000 bytes \r\nLectura completada\n"), std::string::npos) << c.out;
    }
}

TEST(AudioCapture, IgnoredCtrlCStaysIgnored) {
    REQUIRE_AUDIO_SERVER();
    testsupport::ScratchDir dir;
    // As under nohup or in a background job: SIGINT ignored before tramula starts.
    capture::Env env = live_env(dir);
    env.push_back({"TRAMULA", testsupport::program_path("tramula").string()});
    capture::Child c = capture::spawn("/bin/sh", env, dir.path, {"-c", "trap '' INT; exec \"$TRAMULA\""});
    capture::send(c, "n\nlive.smp\n\n");
    ASSERT_TRUE(capture::wait_for_output(c, "Leyendo datos...\n", 10s)) << c.out << c.err;
    kill(c.pid, SIGINT);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(waitpid(c.pid, nullptr, WNOHANG), 0) << "still recording";
    capture::send(c, "\n");
    const int status = capture::wait_exit(c, 20s);
    ASSERT_TRUE(WIFEXITED(status)) << c.out << c.err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.err;
    EXPECT_EQ(std::filesystem::file_size(dir / "live.smp"), 32000u);
}

// Runs that must end by themselves, with the audio server or without one.
TEST(CaptureEnds, NoAudioServerIsSaidAfterTheBanner) {
    testsupport::ScratchDir dir;
    capture::Child c = capture::spawn(testsupport::program_path("tramula"),
                                      {{"BLASTER", "A220 I5 D1"}, {"TRAMULA_INPUT", ""}, {"PULSE_SERVER", "unix:" + (dir / "no-server").string()}},
                                      dir.path);
    capture::send(c, "n\nlive.smp\n\n");
    const int status = capture::wait_exit(c, 10s);
    ASSERT_TRUE(WIFEXITED(status)) << "ends without hanging: " << c.out << c.err;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(c.out, detected) << "nothing asked";
    EXPECT_NE(c.err.find("Error: no hay entrada de audio"), std::string::npos) << c.err;
    EXPECT_NE(c.err.find("TRAMULA_INPUT"), std::string::npos) << "says what to do: " << c.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "live.smp"));
}

TEST(CaptureEnds, CardOnAnotherChannelOrLineWithAFileSource) {
    testsupport::ScratchDir dir;
    const auto tone = dir / "tone.wav";
    ASSERT_EQ(testsupport::shell("sox -n -r 44100 -c 1 -b 16 '" + tone.string() + "' synth 20 sine 1000 vol 0.5 2>/dev/null"), 0);
    for (const char* card : {"A220 I5 D3", "A220 I7 D1"}) {
        SCOPED_TRACE(card);
        capture::Child c = capture::spawn(testsupport::program_path("tramula"),
                                          {{"BLASTER", "A220 I5 D1"}, {"TRAMULA_CARD", card}, {"TRAMULA_INPUT", tone.string()}},
                                          dir.path);
        capture::send(c, "n\nout.smp\n\n");
        const auto started = std::chrono::steady_clock::now();
        const int status = capture::wait_exit(c, 20s);
        ASSERT_TRUE(WIFEXITED(status)) << "ends by itself: " << c.out << c.err;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(c.err.find("la tarjeta no ha avisado"), std::string::npos) << c.err;
    }
}

}  // namespace
