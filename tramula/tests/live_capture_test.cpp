// tramula recording the audio server's default input (the null sink's monitor) in real time:
// what starts and stops the recording; and runs that must end by themselves, with the audio
// server or without one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "testsupport.h"

namespace {

using namespace std::chrono_literals;
using Env = std::vector<std::pair<std::string, std::string>>;

// Empty TRAMULA_INPUT selects the audio server's default input, as the no-server test below shows;
// the port log goes into the scratch directory so a test can read the card's last port writes once
// the run ends.
Env live_env(const testsupport::ScratchDir& dir) {
    return {{"BLASTER", "A220 I5 D1 T3"}, {"TRAMULA_INPUT", ""}, {"TRAMULA_PORT_LOG", (dir / "ports.log").string()}};
}

// Runs in the scratch directory, so the relative name live.smp and the port log land where the
// test reads them.
testsupport::Child start_tramula(const testsupport::ScratchDir& dir, Env env) {
    testsupport::SpawnOptions options;
    options.env = std::move(env);
    options.cwd = dir.path;
    return testsupport::Child(testsupport::program_path("tramula"), options);
}

// tramula on the default input device, started and past its dialogue.
testsupport::Child start_capture(const testsupport::ScratchDir& dir) {
    testsupport::Child c = start_tramula(dir, live_env(dir));
    // The answers are: n keeps the speed, then the file name, then an empty line as the key that
    // starts the reading; reading until "Leyendo datos..." proves the capture has begun.
    c.send("n\nlive.smp\n\n");
    EXPECT_TRUE(c.read_until("Leyendo datos...\n", 10s)) << c.out << c.err;
    return c;
}

// The largest sample of an SMP, as a distance from the rest level.
int loudest_sample(const std::filesystem::path& smp) {
    int loudest = 0;
    // SMP bytes are signed with the rest level at 0, so the distance is the absolute value: byte
    // 0xFE reads as -2 and counts as 2.
    for (std::uint8_t b : testsupport::read_file(smp)) loudest = std::max(loudest, std::abs(static_cast<int>(static_cast<std::int8_t>(b))));
    return loudest;
}

// Standard output of a run that ends before any question: the banner and the detection line only.
const std::string detected =
    "TRAMULA V1.0\n\nExtension del programa VOSTRIK para leer datos desde casette\ny convertirlos en ficheros .SMP\n\n"
    "Sound Blaster detectada: A220 I5 D1\n\n";

TEST(AudioCapture, SignalsStopTheCaptureInOrder) {
    REQUIRE_AUDIO_SERVER();
    // Each signal gets a fresh scratch directory, so one run's SMP and port log cannot count for
    // the other.
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        testsupport::ScratchDir dir;
        testsupport::Child c = start_capture(dir);
        // The server's silence comes in real time: the first block is complete after 2.88 s.
        const auto smp = dir / "live.smp";
        // Polls up to 100 times at 100 ms, about 10 s, until one 32000-byte block is on disk, so
        // the signal lands after a block; if none arrives the loop gives up and the size checks
        // below fail.
        for (int i = 0; i < 100 && (!std::filesystem::exists(smp) || std::filesystem::file_size(smp) < 32000); ++i)
            std::this_thread::sleep_for(100ms);
        c.kill(sig);
        const int status = c.wait(10s);
        // The run must end by that very signal, not by a normal exit, so whoever sent it sees it
        // took effect.
        ASSERT_TRUE(WIFSIGNALED(status)) << "ends by the signal once in order: " << c.out << c.err;
        EXPECT_EQ(WTERMSIG(status), sig);
        // Completed blocks are in the file, whole.
        const auto size = std::filesystem::file_size(smp);
        EXPECT_GE(size, 32000u);
        // A size that is a multiple of 32000 means no partial block was written.
        EXPECT_EQ(size % 32000, 0u);
        // The last progress line must name the file's exact size, so the report and the file
        // agree.
        EXPECT_NE(c.out.find("Leidos " + std::to_string(size) + " bytes \r\n"), std::string::npos) << c.out;
        // What was kept goes to standard error: the piped dialogue stays as it was.
        EXPECT_EQ(c.err, "Grabacion interrumpida: " + std::to_string(size) + " bytes (" + std::to_string(size / 32000) +
                             (size == 32000 ? " bloque" : " bloques") + " de 32000 muestras) guardados en live.smp\n");
        EXPECT_TRUE(c.out.ends_with(" bytes \r\n")) << "nothing after the dialogue's last line: " << c.out;
        // end_capture ran: the card halted, the channel and the line masked, the interrupt ended.
        const auto bytes = testsupport::read_file(dir / "ports.log");
        const std::string log(bytes.begin(), bytes.end());
        // Each log entry is 7 characters, so the last four entries need at least 28.
        ASSERT_GE(log.size(), 28u);
        EXPECT_EQ(log.substr(log.size() - 28), "22C D0\n00A 05\n021 B8\n020 20\n");
    }
}

TEST(AudioCapture, SoundBeforeTheStartKeyIsNotRecorded) {
    REQUIRE_AUDIO_SERVER();
    REQUIRE_TOOLS("sox", "paplay");
    testsupport::ScratchDir dir;
    const auto tone = dir / "tone.wav";
    // Three seconds of 1000 Hz at half volume, far louder than the limit of 2 checked at the end.
    ASSERT_EQ(testsupport::shell("sox -n -r 44100 -c 1 -b 16 '" + tone.string() + "' synth 3 sine 1000 vol 0.5 2>/dev/null"), 0);
    testsupport::Child c = start_tramula(dir, live_env(dir));
    // The start key is held back, so tramula waits at its prompt while the tone plays.
    c.send("n\nlive.smp\n");
    ASSERT_TRUE(c.read_until("empezar a leer datos...\n", 10s)) << c.out << c.err;
    // paplay returns once the tone has played; the extra 300 ms lets its tail pass before the key.
    ASSERT_EQ(testsupport::shell("paplay '" + tone.string() + "'"), 0);  // the tone plays while tramula waits
    std::this_thread::sleep_for(300ms);
    // The first newline starts the capture; the second is already waiting, so it stops after the
    // first block.
    c.send("\n\n");  // start, and stop after the first block
    const int status = c.wait(20s);
    ASSERT_TRUE(WIFEXITED(status)) << c.out << c.err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.err;
    // An empty standard error means no interruption message and no lost block.
    EXPECT_EQ(c.err, "") << "no block was lost";
    EXPECT_EQ(std::filesystem::file_size(dir / "live.smp"), 32000u);
    EXPECT_LE(loudest_sample(dir / "live.smp"), 2) << "the silence after the key, not the tone before it";
}

TEST(AudioCapture, StopKeyRightAfterTheStartGivesOneWholeBlock) {
    REQUIRE_AUDIO_SERVER();
    // The stop comes 100 ms after the start, long before the first block completes; repeated runs
    // check the result is always one whole block, never none or a partial one.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        testsupport::ScratchDir dir;
        testsupport::Child c = start_capture(dir);
        std::this_thread::sleep_for(100ms);
        c.send("\n");
        const int status = c.wait(20s);
        ASSERT_TRUE(WIFEXITED(status)) << c.out << c.err;
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.err;
        EXPECT_EQ(c.err, "");
        EXPECT_EQ(std::filesystem::file_size(dir / "live.smp"), 32000u);
        EXPECT_NE(c.out.find("Leidos 32000 bytes \r\nLectura completada\n"), std::string::npos) << c.out;
    }
}

TEST(AudioCapture, EndOfPipedAnswersStopsAfterTheNextBlock) {
    REQUIRE_AUDIO_SERVER();
    testsupport::ScratchDir dir;
    testsupport::Child c = start_capture(dir);
    // End of standard input counts as the stop key: the block in progress must still complete, and
    // the capture then ends.
    c.close_input();
    const int status = c.wait(20s);
    // True only if wait had to kill the child after 20 s.
    ASSERT_FALSE(c.killed_at_time_out()) << "still recording after its answers ended: " << c.out;
    ASSERT_TRUE(WIFEXITED(status)) << c.out << c.err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.err;
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(std::filesystem::file_size(dir / "live.smp"), 32000u);
    EXPECT_NE(c.out.find("Leidos 32000 bytes \r\nLectura completada\n"), std::string::npos) << c.out;
}

TEST(AudioCapture, IgnoredCtrlCStaysIgnored) {
    REQUIRE_AUDIO_SERVER();
    testsupport::ScratchDir dir;
    // As under nohup or in a background job: SIGINT ignored before tramula starts.
    testsupport::SpawnOptions options;
    options.env = live_env(dir);
    options.env.push_back({"TRAMULA", testsupport::program_path("tramula").string()});
    options.cwd = dir.path;
    // The shell ignores SIGINT and then execs tramula, which inherits that ignored disposition
    // across exec.
    options.args = {"-c", "trap '' INT; exec \"$TRAMULA\""};
    testsupport::Child c("/bin/sh", options);
    c.send("n\nlive.smp\n\n");
    ASSERT_TRUE(c.read_until("Leyendo datos...\n", 10s)) << c.out << c.err;
    // SIGINT arrives while recording; after 500 ms the child must still run, so the inherited
    // ignore was kept.
    c.kill(SIGINT);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(c.running()) << "still recording";
    // The key still stops the capture normally, with one whole block and status 0.
    c.send("\n");
    const int status = c.wait(20s);
    ASSERT_TRUE(WIFEXITED(status)) << c.out << c.err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.err;
    EXPECT_EQ(std::filesystem::file_size(dir / "live.smp"), 32000u);
}

TEST(CaptureEnds, NoAudioServerIsSaidAfterTheBanner) {
    testsupport::ScratchDir dir;
    // PULSE_SERVER names a socket that does not exist in the scratch directory, so connecting to
    // the server fails.
    testsupport::Child c = start_tramula(dir, {{"BLASTER", "A220 I5 D1"}, {"TRAMULA_INPUT", ""}, {"PULSE_SERVER", "unix:" + (dir / "no-server").string()}});
    c.send("n\nlive.smp\n\n");
    const int status = c.wait(10s);
    ASSERT_TRUE(WIFEXITED(status)) << "ends without hanging: " << c.out << c.err;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // Only the banner and detection reach standard output: the failure comes before the speed
    // question.
    EXPECT_EQ(c.out, detected) << "nothing asked";
    EXPECT_NE(c.err.find("Error: no hay entrada de audio"), std::string::npos) << c.err;
    EXPECT_NE(c.err.find("TRAMULA_INPUT"), std::string::npos) << "says what to do: " << c.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "live.smp"));
}

// The file source holds 20 s of tone; a card whose interrupts never reach tramula must still end,
// under 8 s, not when the tone runs out.
TEST(CaptureEnds, CardOnAnotherChannelOrLineWithAFileSource) {
    REQUIRE_TOOLS("sox");
    testsupport::ScratchDir dir;
    const auto tone = dir / "tone.wav";
    ASSERT_EQ(testsupport::shell("sox -n -r 44100 -c 1 -b 16 '" + tone.string() + "' synth 20 sine 1000 vol 0.5 2>/dev/null"), 0);
    // D3 moves the DMA channel and I7 the interrupt line away from the D1 and I5 that BLASTER
    // names.
    for (const char* card : {"A220 I5 D3", "A220 I7 D1"}) {
        SCOPED_TRACE(card);
        testsupport::Child c = start_tramula(dir, {{"BLASTER", "A220 I5 D1"}, {"TRAMULA_CARD", card}, {"TRAMULA_INPUT", tone.string()}});
        c.send("n\nout.smp\n\n");
        const auto started = std::chrono::steady_clock::now();
        const int status = c.wait(20s);
        ASSERT_TRUE(WIFEXITED(status)) << "ends by itself: " << c.out << c.err;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(c.err.find("la tarjeta no ha avisado"), std::string::npos) << c.err;
    }
}

// A server of the test's own, with its own runtime directory and socket, so that stopping it
// leaves the shared one to the other audio tests.
struct SpareServer {
    // socket is declared before process, so it is built first and start receives a valid path;
    // then up to 50 polls of 100 ms wait for the server to answer.
    explicit SpareServer(const testsupport::ScratchDir& dir) : socket((dir / "native").string()), process(start(dir, socket)) {
        for (int i = 0; i < 50 && !up(); ++i) std::this_thread::sleep_for(100ms);
    }
    static testsupport::Child start(const testsupport::ScratchDir& dir, const std::string& socket) {
        testsupport::SpawnOptions options;
        // Runtime, state and HOME all point into the scratch directory, so this daemon shares
        // nothing with the test machine's own server.
        options.env = {{"PULSE_RUNTIME_PATH", dir.path.string()}, {"PULSE_STATE_PATH", dir.path.string()}, {"HOME", dir.path.string()}};
        // Stays in the foreground, never exits for idleness, skips the default script and pid
        // file, loads only a null sink and the native protocol on this socket.
        options.args = {"--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no", "--load=module-null-sink sink_name=spare",
                        "--load=module-native-protocol-unix socket=" + socket};
        return testsupport::Child("/usr/bin/pulseaudio", options);
    }
    // pactl info exits 0 only when it reaches the server on this socket.
    bool up() const { return testsupport::shell("PULSE_SERVER=unix:" + socket + " pactl info >/dev/null 2>&1") == 0; }
    std::string socket;
    testsupport::Child process;
};

TEST(CaptureEnds, AudioServerGoingAwayKeepsTheBlocks) {
    REQUIRE_TOOLS("pulseaudio", "pactl");
    testsupport::ScratchDir dir;
    SpareServer server(dir);
    ASSERT_TRUE(server.up()) << server.process.err;
    Env env = live_env(dir);
    env.push_back({"PULSE_SERVER", "unix:" + server.socket});
    testsupport::Child c = start_tramula(dir, env);
    c.send("n\nlive.smp\n\n");
    // Waiting for the first block means the server dies mid-capture, with one block already on
    // disk.
    ASSERT_TRUE(c.read_until("Leidos 32000 bytes", 10s)) << c.out << c.err;
    // SIGKILL gives the server no chance to close its clients in order.
    server.process.kill(SIGKILL);
    const int status = c.wait(10s);
    ASSERT_TRUE(WIFEXITED(status)) << "ends by itself: " << c.out << c.err;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(c.err.find("se ha perdido la entrada de audio"), std::string::npos) << c.err;
    // The card itself is fine, so the error must not point the user at BLASTER.
    EXPECT_EQ(c.err.find("BLASTER"), std::string::npos) << c.err;
    const auto size = std::filesystem::file_size(dir / "live.smp");
    EXPECT_GE(size, 32000u);
    EXPECT_EQ(size % 32000, 0u) << "whole blocks";
}

}  // namespace
