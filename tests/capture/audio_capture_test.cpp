// Tapes played into the audio server's null sink and captured by tramula from its monitor, in real time.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "capture_support.h"

namespace {

using namespace std::chrono_literals;

bool audio_server_up() { return testsupport::have_tool("pactl") && testsupport::shell("pactl info >/dev/null 2>&1") == 0; }

// tramula on the default input device (the null sink's monitor), started and past its dialogue.
capture::Child start_capture(const testsupport::ScratchDir& dir) {
    capture::Child c = capture::spawn(testsupport::program_path("tramula"),
                                      {{"BLASTER", "A220 I5 D1 T3"}, {"TRAMULA_INPUT", ""}, {"TRAMULA_PORT_LOG", (dir / "ports.log").string()}},
                                      dir.path);
    capture::send(c, "n\nlive.smp\n\n");
    EXPECT_TRUE(capture::wait_for_output(c, "Leyendo datos...\n", 10s)) << c.out << c.err;
    return c;
}

TEST(AudioCapture, TapePlayedIntoTheServerDecodesToTheSameTap) {
    if (!audio_server_up()) GTEST_SKIP() << "no PulseAudio server (.ci/start-audio starts one)";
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
    if (!audio_server_up()) GTEST_SKIP() << "no PulseAudio server (.ci/start-audio starts one)";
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

}  // namespace
