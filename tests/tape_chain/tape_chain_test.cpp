// TAP files made by independent tools, rendered to audio and back through brimolt and quendar.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "child.h"
#include "tape_fixtures.h"
#include "testsupport.h"

namespace {

using testsupport::Bytes;
using testsupport::RunOptions;
using testsupport::ScratchDir;
using testsupport::tape_block;
using testsupport::pseudo_random;

// The data bytes quendar extracts from every record: no flag, no checksum.
Bytes expected_bin(const Bytes& tap) {
    Bytes bin;
    for (std::size_t at = 0; at + 2 <= tap.size();) {
        const std::size_t length = tap[at] | (tap[at + 1] << 8);
        bin.insert(bin.end(), tap.begin() + static_cast<long>(at) + 3, tap.begin() + static_cast<long>(at + 2 + length - 1));
        at += 2 + length;
    }
    return bin;
}

class TapeChain : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TOOLS("zmakebas", "tape2wav", "sox");
    }

    // The hand-made tape: a screen with its header, then a code block with its header.
    Bytes hand_made_tap() {
        return testsupport::concat({testsupport::tap_record(testsupport::header_block(3, "screen", 6912, 16384)),
                                    testsupport::tap_record(tape_block(255, pseudo_random(6912, 7))),
                                    testsupport::tap_record(testsupport::header_block(3, "code", 3000, 32768)),
                                    testsupport::tap_record(tape_block(255, pseudo_random(3000, 99)))});
    }

    Bytes basic_tap() {
        testsupport::write_file(dir / "prog.bas",
                                std::string("10 REM cinta\n20 PRINT \"HOLA\"\n30 FOR i=1 TO 10: BEEP .1,i: NEXT i\n"
                                            "40 DATA 1,2,3: LET a$=\"abc\"\n50 GO TO 20\n"));
        EXPECT_EQ(testsupport::shell("cd '" + dir.path.string() + "' && zmakebas -a 10 -n hola -o prog.tap prog.bas"), 0);
        return testsupport::read_file(dir / "prog.tap");
    }

    // Renders a TAP to audio at `rate`, applies the sox effects and makes an SMP at 11111 Hz.
    void render(const Bytes& tap, int rate, const std::string& effects) {
        testsupport::write_file(dir / "source.tap", tap);
        const std::string cd = "cd '" + dir.path.string() + "' && ";
        ASSERT_EQ(testsupport::shell(cd + "tape2wav -r " + std::to_string(rate) + " source.tap tape.wav >/dev/null"), 0);
        ASSERT_EQ(testsupport::shell(cd + "sox -D tape.wav -t raw -e signed-integer -b 8 -c 1 -r 11111 tape.smp " +
                                     effects + " 2>/dev/null"),
                  0);
    }

    testsupport::RunResult run(const std::string& program, const std::string& input) {
        RunOptions options;
        options.cwd = dir.path;
        options.input = input;
        return testsupport::run_program(testsupport::program_path(program), options);
    }

    // brimolt with every block accepted must give back the TAP that was rendered, and
    // quendar must turn it into the data of every block.
    void expect_round_trip(const Bytes& tap) {
        auto decoded = run("brimolt", "tape.smp\nout.tap\n");
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.out.find("Error de carga!"), std::string::npos);
        ASSERT_EQ(testsupport::read_file(dir / "out.tap"), tap);
        auto extracted = run("quendar", "out.tap\nout.bin\n");
        EXPECT_EQ(extracted.status, 0);
        EXPECT_EQ(testsupport::read_file(dir / "out.bin"), expected_bin(tap));
    }

    ScratchDir dir;
};

TEST_F(TapeChain, EveryBlockComesBackAtBothRenderingRates) {
    const std::pair<const char*, Bytes> taps[] = {{"BASIC program", basic_tap()}, {"screen and code", hand_made_tap()}};
    for (const auto& [what, tap] : taps) {
        for (int rate : {44100, 11111}) {
            SCOPED_TRACE(std::string(what) + " at " + std::to_string(rate) + " Hz");
            std::filesystem::remove(dir / "out.tap");
            std::filesystem::remove(dir / "out.bin");
            render(tap, rate, "");
            expect_round_trip(tap);
        }
    }
}

TEST_F(TapeChain, WeakInvertedAndDullRecordings) {
    const Bytes tap = hand_made_tap();
    for (const char* effects : {"vol 0.05", "vol -1", "lowpass 2000"}) {
        SCOPED_TRACE(effects);
        std::filesystem::remove(dir / "out.tap");
        std::filesystem::remove(dir / "out.bin");
        render(tap, 44100, effects);
        expect_round_trip(tap);
    }
}

// An easy first mistake: a recording or a TZX given where an SMP or a TAP is asked. The dialogue is
// as for any input; at its end standard error says what the file looks like and how to read it.
// quendar reads a TZX as it reads a TAP.
TEST(WrongInput, AudioAndTzxFilesAreNamedForWhatTheyAre) {
    REQUIRE_TOOLS("sox", "tapeconv");
    ScratchDir dir;
    ASSERT_EQ(testsupport::shell("cd '" + dir.path.string() + "' && sox -n -r 44100 t.wav synth 0.5 sine 800 && "
                                 "sox -n -r 44100 t.flac synth 0.5 sine 800 && sox -n -r 44100 t.ogg synth 0.5 sine 800 "
                                 "2>/dev/null"),
              0);
    testsupport::write_file(dir / "t.tap", testsupport::tap_record(tape_block(255, {1, 2, 3})));
    ASSERT_EQ(testsupport::shell("cd '" + dir.path.string() + "' && tapeconv t.tap t.tzx"), 0);
    struct Case {
        const char* program;
        const char* input;
        const char* looks_like;
        const char* advice;
    };
    const Case cases[] = {
        {"brimolt", "t.wav", "El fichero parece audio WAV, no un fichero SMP.\n", "TRAMULA_INPUT="},
        {"brimolt", "t.flac", "El fichero parece audio FLAC, no un fichero SMP.\n", "TRAMULA_INPUT="},
        {"brimolt", "t.ogg", "El fichero parece audio Ogg, no un fichero SMP.\n", "TRAMULA_INPUT="},
        {"brimolt", "t.tzx", "El fichero parece una cinta TZX, no un fichero SMP.\n", "quendar lo lee"},
        {"quendar", "t.wav", "El fichero parece audio WAV, no un fichero TAP.\n", "TRAMULA_INPUT="},
        {"quendar", "t.tzx", "", ""},  // quendar reads a TZX itself
        {"quendar", "t.tap", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.input);
        RunOptions options;
        options.cwd = dir.path;
        options.input = std::string(c.input) + "\nout\n";
        const auto result = testsupport::run_program(testsupport::program_path(c.program), options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out.find("parece"), std::string::npos) << "the piped dialogue stays as it was";
        if (*c.looks_like == '\0') {
            EXPECT_EQ(result.err, testsupport::tape_summary(1, 0));
            continue;
        }
        // quendar may first warn of a record that the file does not hold whole.
        EXPECT_NE(result.err.find(c.looks_like), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.advice), std::string::npos) << result.err;
        EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
    }
}

// At a terminal the count comes after the dialogue, on standard output, and the run ends on a
// line of its own, so that the shell's prompt is not glued to the last question.
TEST(WrongInput, AtATerminalTheCountEndsTheDialogue) {
    ScratchDir dir;
    testsupport::write_file(dir / "silencio.smp", Bytes(30000, 0));
    testsupport::write_file(dir / "in.tap", testsupport::tap_record(tape_block(255, {1, 2, 3})));
    const struct {
        const char* program;
        const char* answers;
        std::string end;
    } cases[] = {
        {"brimolt", "silencio.smp\rout.tap\r", "\r\nNo se ha encontrado ningun bloque de cinta en el fichero.\r\n"},
        {"quendar", "in.tap\rout.bin\rs", "\r\nBloques encontrados: 1, con error de carga: 0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        testsupport::SpawnOptions options;
        options.cwd = dir.path;
        options.terminal = true;
        testsupport::Child child(testsupport::program_path(c.program), options);
        ASSERT_TRUE(child.send(c.answers));
        const int status = child.wait(std::chrono::seconds(20));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << child.out;
        EXPECT_TRUE(child.out.ends_with(c.end)) << child.out;
    }
}

}  // namespace

