// The tramula program run whole from a file source: dialogue, blocks, failures, exit statuses, port log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RunOptions;
using testsupport::RunResult;

const std::string banner =
    "TRAMULA V1.0\n\nExtension del programa VOSTRIK para leer datos desde casette\ny convertirlos en ficheros .SMP\n\n";
const std::string not_detected = "\nSound Blaster no detectada!\a\n";

// A tone at 44.1 kHz standing in for a tape, seconds long, its peak at amplitude.
void write_tone(const std::filesystem::path& path, double seconds, double amplitude = 0.7) {
    const int rate = 44100, frames = static_cast<int>(seconds * rate);
    std::vector<float> data(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) data[static_cast<std::size_t>(i)] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 800 * i / rate));
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, data.data(), frames);
    sf_close(f);
}

class TramulaRun : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"BLASTER", "TRAMULA_CARD", "TRAMULA_FILTER", "TRAMULA_INPUT", "TRAMULA_PORT_LOG"}) unsetenv(name);
        write_tone(tone, 1.0);
    }
    RunResult run(const std::string& input, std::vector<std::pair<std::string, std::string>> env = {{"BLASTER", "A220 I5 D1 T3"}}) {
        RunOptions options;
        options.input = input;
        options.cwd = dir.path;
        options.env = std::move(env);
        options.env.push_back({"TRAMULA_INPUT", tone.string()});
        options.env.push_back({"TRAMULA_PORT_LOG", log.string()});
        return testsupport::run_program(testsupport::program_path("tramula"), options);
    }
    std::string port_log() {
        auto bytes = testsupport::read_file(log);
        return std::string(bytes.begin(), bytes.end());
    }
    std::uintmax_t smp_size() { return std::filesystem::file_size(dir / "out.smp"); }

    testsupport::ScratchDir dir;
    std::filesystem::path tone = dir / "tone.wav";
    std::filesystem::path log = dir / "ports.log";
};

const std::string detected = "Sound Blaster detectada: A220 I5 D1\n\n";
const std::string question = "La velocidad de lectura es de 1500 Baudios\nDesea cambiarla ? (S/N) ?";
const std::string capture_tail = "Introduce el nombre del fichero a grabar:Pulsa una tecla para empezar a leer datos...\n"
                                 "Leyendo datos...\nLeidos 32000 bytes \r\nLectura completada\n";

TEST_F(TramulaRun, DialogueKeepingTheSpeedIsByteExact) {
    struct Case {
        const char* key_line;
        const char* echo;
    } cases[] = {{"n\n", "n"}, {"N\n", "N"}, {"\n", "\r"}, {"x\n", "x"}};
    for (const Case& c : cases) {
        RunResult r = run(std::string(c.key_line) + "out.smp\n\n");
        EXPECT_EQ(r.status, 0) << c.key_line;
        EXPECT_EQ(r.out, banner + detected + question + c.echo + "\n" + capture_tail) << c.key_line;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(smp_size(), 32000u);
        // The card is set to time constant 166 (0xA6) for 11111 Hz.
        EXPECT_NE(port_log().find("22C 40\n22C A6\n"), std::string::npos);
    }
}

TEST_F(TramulaRun, SpeedPromptUntilInRange) {
    struct Case {
        const char* replies;
        int prompts;
        const char* real;
        const char* time_constant;
    } cases[] = {
        {"549\n8001\n550\n", 3, "551", "0B"},
        {"abc 12\n1000\n", 2, "1000", "79"},   // not a number: its whole line is dropped
        {"67536\n2000\n", 2, "2014", "BD"},     // beyond 16 bits: out of range, not wrapped to 2000
        {"1500\n", 1, "1500", "A6"},
    };
    for (const Case& c : cases) {
        RunResult r = run(std::string("s\n") + c.replies + "out.smp\n\n");
        std::string prompts;
        for (int i = 0; i < c.prompts; ++i) prompts += "\nIntroduce velocidad: (550..8000)";
        EXPECT_EQ(r.out, banner + detected + question + "s\n" + prompts + "Velocidad real:" + c.real + " Baudios\n" + capture_tail)
            << c.replies;
        EXPECT_NE(port_log().find(std::string("22C 40\n22C ") + c.time_constant + "\n"), std::string::npos) << c.replies;
    }
}

TEST_F(TramulaRun, SpeedPromptAtEndOfInputKeepsAValidSpeed) {
    // Nobody left to answer: an out-of-range speed falls back to the default instead of asking forever.
    for (const char* replies : {"", "9000\n"}) {
        RunResult r = run(std::string("s\n") + replies);
        EXPECT_NE(r.out.find("Velocidad real:1500 Baudios\nIntroduce el nombre"), std::string::npos) << replies;
        EXPECT_EQ(r.status, 1) << "no file name given";
    }
}

TEST_F(TramulaRun, EveryCompletedBlockIsWrittenUntilTheKey) {
    write_tone(tone, 7.0);  // 77777 samples at 11111 Hz: two whole blocks and part of a third
    RunResult r = run("n\nout.smp\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Leidos 32000 bytes \rLeidos 64000 bytes \rLeidos 96000 bytes \r\nLectura completada\n"), std::string::npos);
    EXPECT_EQ(smp_size(), 96000u);
    // A key already waiting when the first block completes: that block alone.
    r = run("n\nout.smp\n\nkey\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Leyendo datos...\nLeidos 32000 bytes \r\nLectura completada\n"), std::string::npos);
    EXPECT_EQ(smp_size(), 32000u);
    // Detection, then the start in its order: time constant, line 5 unmasked, DSP halted, the DMA
    // channel set for the first half at paragraph 0x2000, the first block started.
    const std::string log = port_log();
    EXPECT_EQ(log.substr(0, 24 * 7),
              "226 01\n226 00\n224 00\n225 00\n224 0C\n225 0E\n224 2E\n225 FF\n"
              "22C 40\n22C A6\n021 98\n22C D0\n"
              "00A 05\n00C 00\n00B 45\n002 00\n002 00\n083 02\n003 FF\n003 7C\n00A 01\n"
              "22C 24\n22C FF\n22C 7C\n");
    // The capture ends with the card halted, the channel and the line masked, the vector restored.
    EXPECT_EQ(log.substr(log.size() - 28), "22C D0\n00A 05\n021 B8\n020 20\n");
}

TEST_F(TramulaRun, CardSettingsFromBlaster) {
    RunResult r = run("n\nout.smp\n\n", {{"BLASTER", "A240 I7 D3"}, {"TRAMULA_CARD", "A240 I7 D3"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(banner.size(), 37), "Sound Blaster detectada: A240 I7 D3\n\n");
    EXPECT_NE(port_log().find("021 38\n"), std::string::npos) << "line 7 unmasked in 0xB8";
}

TEST_F(TramulaRun, NotDetected) {
    // Standard output keeps the dialogue's line; standard error says what BLASTER held and where the card answers.
    struct Case {
        const char* blaster;  // nullptr: unset
        const char* card;     // nullptr: unset, the default
        std::string error;
    } cases[] = {
        {nullptr, "A220 I5 D1", "Error: BLASTER no esta definida; la tarjeta responde en A220 I5 D1 (TRAMULA_CARD)\n"},
        {nullptr, nullptr, "Error: BLASTER no esta definida; la tarjeta responde en A220 I5 D1 (por defecto)\n"},
        {"A220 I5 D1", "A240 I5 D1",
         "Error: BLASTER=\"A220 I5 D1\" no coincide con la tarjeta, que responde en A240 I5 D1 (TRAMULA_CARD)\n"},
        {"A240 I5 D1", nullptr, "Error: BLASTER=\"A240 I5 D1\" no coincide con la tarjeta, que responde en A220 I5 D1 (por defecto)\n"},
        {"A220 I5 D1", "A2a0 I5 D1",
         "Error: BLASTER=\"A220 I5 D1\" no coincide con la tarjeta, que responde en A2A0 I5 D1 (TRAMULA_CARD)\n"},
        {"A220 I5", "A220 I5 D1",
         "Error: BLASTER=\"A220 I5\" no es valida (por ejemplo \"A220 I5 D1\"); la tarjeta responde en A220 I5 D1 (TRAMULA_CARD)\n"},
        {"A220 I8 D1", nullptr,
         "Error: BLASTER=\"A220 I8 D1\" no es valida (por ejemplo \"A220 I5 D1\"); la tarjeta responde en A220 I5 D1 (por defecto)\n"},
        {"A220 I5 D4", "A220 I5 D1", "Error: BLASTER=\"A220 I5 D4\" no es valida"},
        {"A2z0 I5 D1", "A220 I5 D1", "Error: BLASTER=\"A2z0 I5 D1\" no es valida"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blaster ? c.blaster : "unset");
        std::vector<std::pair<std::string, std::string>> env;
        if (c.card) env.push_back({"TRAMULA_CARD", c.card});
        if (c.blaster) env.push_back({"BLASTER", c.blaster});
        RunResult r = run("n\nout.smp\n\n", env);
        EXPECT_EQ(r.out, banner + not_detected);
        EXPECT_EQ(r.err.substr(0, c.error.size()), c.error);
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.smp"));
    }
}

TEST_F(TramulaRun, OutputCannotBeOpened) {
    RunResult r = run("n\nno/such/dir/out.smp\n\n");
    EXPECT_EQ(r.out, banner + detected + question + "n\nIntroduce el nombre del fichero a grabar:Error al abrir fichero!\a\n");
    EXPECT_EQ(r.err, "Error: no/such/dir/out.smp: No such file or directory\n");
    EXPECT_EQ(r.status, 1);
}

// An SMP or a port log that names the tape being played, or each other, would overwrite it: each is
// refused before anything is written, by name, by another path or through a link.
TEST_F(TramulaRun, NamesThatWouldOverwriteAnotherFileOfTheRunAreRefused) {
    std::filesystem::create_symlink(tone, dir / "link.wav");
    std::filesystem::create_directory(dir / "sub");
    const std::string asked = banner + detected + question + "n\nIntroduce el nombre del fichero a grabar:";
    struct Case {
        std::string smp, log;  // log empty: none
        std::string out, error;
    } cases[] = {
        {"tone.wav", "", asked + "Error al abrir fichero!\a\n", "el fichero SMP es el propio fichero de audio de TRAMULA_INPUT"},
        {"link.wav", "", asked + "Error al abrir fichero!\a\n", "el fichero SMP es el propio fichero de audio de TRAMULA_INPUT"},
        {"sub/../tone.wav", "", asked + "Error al abrir fichero!\a\n", "el fichero SMP es el propio fichero de audio de TRAMULA_INPUT"},
        {"out.smp", "tone.wav", banner + detected, "TRAMULA_PORT_LOG es el propio fichero de audio de TRAMULA_INPUT"},
        {"out.smp", "link.wav", banner + detected, "TRAMULA_PORT_LOG es el propio fichero de audio de TRAMULA_INPUT"},
        {"out.smp", "out.smp", asked + "Error al abrir fichero!\a\n", "el fichero SMP es el propio fichero de TRAMULA_PORT_LOG"},
        {"sub/../out.smp", "sub/../sub/../out.smp", asked + "Error al abrir fichero!\a\n",
         "el fichero SMP es el propio fichero de TRAMULA_PORT_LOG"},
    };
    const testsupport::Bytes tape = testsupport::read_file(tone);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.smp + " / " + c.log);
        RunOptions options;
        options.input = "n\n" + c.smp + "\n\n";
        options.cwd = dir.path;
        options.env = {{"BLASTER", "A220 I5 D1"}, {"TRAMULA_INPUT", "tone.wav"}};
        if (!c.log.empty()) options.env.push_back({"TRAMULA_PORT_LOG", c.log});
        RunResult r = testsupport::run_program(testsupport::program_path("tramula"), options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "Error: " + c.error + "\n");
        EXPECT_EQ(testsupport::read_file(tone), tape) << "the tape is untouched";
        EXPECT_FALSE(std::filesystem::exists(dir / "out.smp")) << "nothing written";
    }
    // A log and an SMP both on a device are no clash.
    RunResult r = run("n\n/dev/null\n\n", {{"BLASTER", "A220 I5 D1"}, {"TRAMULA_PORT_LOG", "/dev/null"}});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(TramulaRun, FailedWritesAreReportedAndTheCaptureGoesOn) {
    write_tone(tone, 4.0);
    RunResult r = run("n\n/dev/full\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Leidos 32000 bytes \rLeidos 64000 bytes \r\nLectura completada\n"), std::string::npos);
    EXPECT_EQ(r.err, "Error: No space left on device\nError: No space left on device\n");
}

TEST_F(TramulaRun, SilentCardCanBeLeftWithAKey) {
    // BLASTER names line 5 but the card raises line 7: no block ever arrives. The waiting key ends the
    // wait once a block's time (2.88 s) and a second have passed.
    RunResult r = run("n\nout.smp\n\nkey\n", {{"BLASTER", "A220 I5 D1"}, {"TRAMULA_CARD", "A220 I7 D1"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Leyendo datos...\n\nLectura completada\n"), std::string::npos);
    EXPECT_EQ(r.err, "Error: la tarjeta no ha avisado del final del bloque (revise BLASTER)\n");
    EXPECT_EQ(smp_size(), 0u);
}

TEST_F(TramulaRun, CtrlCAtATerminalStopsInOrderAndRestoresIt) {
    // A live line keeps the capture going until it is interrupted; a file would be over at once.
    REQUIRE_OR_SKIP(testsupport::shell("pactl info >/dev/null 2>&1") == 0, "a PulseAudio server (.ci/start-audio starts one)");
    testsupport::SpawnOptions options;
    options.terminal = true;
    options.cwd = dir.path;
    options.env = {{"BLASTER", "A220 I5 D1"}, {"TRAMULA_PORT_LOG", log.string()}};  // no TRAMULA_CARD, no TRAMULA_INPUT (SetUp)
    testsupport::Child child(testsupport::program_path("tramula"), options);
    EXPECT_TRUE(child.read_until("(S/N) ?", 5s));
    ASSERT_TRUE(child.send("n"));
    EXPECT_TRUE(child.read_until("grabar:", 5s));
    ASSERT_TRUE(child.send("out.smp\n"));
    EXPECT_TRUE(child.read_until("leer datos...\r\n", 5s));
    ASSERT_TRUE(child.send("x"));
    EXPECT_TRUE(child.read_until("Leyendo datos...\r\n", 5s));
    // The server's silence comes in real time: the first block is complete after 2.88 s.
    EXPECT_TRUE(child.read_until("Leidos 32000 bytes", 10s)) << child.out;
    ASSERT_TRUE(child.send("\x03"));  // Ctrl-C, which the terminal turns into SIGINT
    const int status = child.wait(5s);
    ASSERT_FALSE(child.killed_at_time_out()) << "still running after Ctrl-C: " << child.out;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << child.out;
    EXPECT_TRUE(child.terminal_in_line_mode()) << "back in line mode, as a fresh terminal starts";
    // What the file kept is said, block by block as the card completed them.
    const std::uintmax_t kept = smp_size();
    EXPECT_TRUE(kept == 32000 || kept == 64000) << kept;
    EXPECT_NE(child.out.find("\r\nGrabacion interrumpida: " + std::to_string(kept) + " bytes (" + std::to_string(kept / 32000) +
                             (kept == 32000 ? " bloque" : " bloques") + " de 32000 muestras) guardados en out.smp\r\n"),
              std::string::npos)
        << child.out;
    const std::string ports = port_log();
    EXPECT_EQ(ports.substr(ports.size() - 28), "22C D0\n00A 05\n021 B8\n020 20\n") << "line 5 masked again";
}

// At a terminal the level meter marks a peak above -3 dB as high, and one at full scale as clipped.
TEST_F(TramulaRun, LevelMeterMarksHighAndClippedPeaks) {
    struct Case {
        double amplitude;
        bool high, clipped;
    } cases[] = {{0.7, false, false}, {0.8, true, false}, {1.0, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amplitude);
        write_tone(tone, 1.0, c.amplitude);
        testsupport::SpawnOptions options;
        options.terminal = true;
        options.cwd = dir.path;
        options.env = {{"BLASTER", "A220 I5 D1"}, {"TRAMULA_INPUT", tone.string()}};
        testsupport::Child child(testsupport::program_path("tramula"), options);
        EXPECT_TRUE(child.read_until("(S/N) ?", 5s));
        ASSERT_TRUE(child.send("n"));
        EXPECT_TRUE(child.read_until("grabar:", 5s));
        ASSERT_TRUE(child.send("out.smp\rx"));
        const int status = child.wait(20s);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << child.out;
        EXPECT_NE(child.out.find("Nivel ["), std::string::npos) << child.out;
        EXPECT_EQ(child.out.find("  alto: baje un poco el volumen") != std::string::npos, c.high) << child.out;
        EXPECT_EQ(child.out.find("  SATURADO: baje el volumen") != std::string::npos, c.clipped) << child.out;
    }
}

TEST_F(TramulaRun, HelpAndVersionSkipTheDialogue) {
    for (const char* option : {"--help", "--version"}) {
        RunOptions options;
        options.args = {option};
        RunResult r = testsupport::run_program(testsupport::program_path("tramula"), options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.substr(0, 8), option == std::string("--help") ? "Usage: t" : "tramula ");
    }
}

TEST_F(TramulaRun, MalformedSettingsAndMissingInputsAreReported) {
    const std::string detected = "TRAMULA V1.0\n\nExtension del programa VOSTRIK para leer datos desde casette\n"
                                 "y convertirlos en ficheros .SMP\n\nSound Blaster detectada: A220 I5 D1\n\n";
    struct Case {
        const char* name;
        std::string value;
        std::string out;    // a malformed setting stops before the banner; a missing input after the card
        std::string error;
    } cases[] = {
        {"TRAMULA_CARD", "A220 I9 D1", "", "TRAMULA_CARD"},
        {"TRAMULA_FILTER", "loud", "", "TRAMULA_FILTER"},
        {"TRAMULA_FILTER", "0.001", "", "TRAMULA_FILTER"},
        {"TRAMULA_CARD", "A220 A240 I5 D1", "", "TRAMULA_CARD"},
        {"TRAMULA_CHANNEL", "both", "", "TRAMULA_CHANNEL no valido: \"both\""},
        {"TRAMULA_CHANNEL", "Left", "", "TRAMULA_CHANNEL"},
        {"TRAMULA_INPUT", "ports.log", detected, "no se puede leer el fichero de audio \"ports.log\""},
        // Names that can only mean a file are not looked up as audio devices.
        {"TRAMULA_INPUT", "cinta.wav", detected, "no existe el fichero de audio \"cinta.wav\""},
        {"TRAMULA_INPUT", "cintas/lado-a", detected, "no existe el fichero de audio \"cintas/lado-a\""},
    };
    testsupport::write_file(log, std::string("not audio\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        RunOptions options;
        options.input = "n\nout.smp\n\n";
        options.cwd = dir.path;
        options.env = {{"BLASTER", "A220 I5 D1"}, {"TRAMULA_INPUT", tone.string()}, {c.name, c.value}};
        RunResult r = testsupport::run_program(testsupport::program_path("tramula"), options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.smp")) << "nothing was asked";
    }
}

}  // namespace
