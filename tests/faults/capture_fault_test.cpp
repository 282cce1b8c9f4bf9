// tramula on a full disk and with an unreadable audio input: a clear message and status 1.
#include <gtest/gtest.h>

#include <string>

#include "small_disk.h"
#include "testsupport.h"
#include "unreadable_input.h"

namespace {

using testsupport::UnreadableInput;
using Env = std::vector<std::pair<std::string, std::string>>;

class CaptureFaults : public testsupport::SmallDisk {
protected:
    void SetUp() override {
        REQUIRE_TOOLS("sox");
        // Ten seconds of tone: three whole blocks at the default rate.
        ASSERT_EQ(testsupport::shell("sox -n -r 44100 -c 1 -b 16 '" + (scratch / "tone.wav").string() +
                                     "' synth 10 sine 1000 2>/dev/null"),
                  0);
        SmallDisk::SetUp();
    }
    Env env() { return {{"BLASTER", "A220 I5 D1"}, {"TRAMULA_INPUT", (scratch / "tone.wav").string()}}; }
};

TEST_F(CaptureFaults, EveryFailedBlockIsReportedAndTheWrittenOnesStay) {
    fill_leaving(40000);
    auto result = run("tramula", "n\ndisk/out.smp\n\n", {}, env());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Error: No space left on device\n"), std::string::npos);
    EXPECT_NE(result.out.find("\nLectura completada\n"), std::string::npos);
    // Whole blocks only: the one that fitted stays, the one cut short by the full disk comes off.
    const testsupport::Bytes smp = testsupport::read_file(disk / "out.smp");
    EXPECT_EQ(smp.size(), 32000u);
}

TEST(CaptureFaultsNoDisk, DevFull) {
    REQUIRE_TOOLS("sox");
    testsupport::ScratchDir dir;
    ASSERT_EQ(testsupport::shell("sox -n -r 44100 -c 1 -b 16 '" + (dir / "tone.wav").string() +
                                 "' synth 4 sine 1000 2>/dev/null"),
              0);
    testsupport::RunOptions options;
    options.input = "n\n/dev/full\n\n";
    options.env = {{"BLASTER", "A220 I5 D1"}, {"TRAMULA_INPUT", (dir / "tone.wav").string()}};
    auto result = testsupport::run_program(testsupport::program_path("tramula"), options);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Error: No space left on device\n"), std::string::npos) << result.err;
}

TEST_F(UnreadableInput, TramulaCannotReadTheInput) {
    auto result = run("tramula", "n\n" + (dir / "out.smp").string() + "\n\n", {},
                      {{"BLASTER", "A220 I5 D1"}, {"TRAMULA_INPUT", path}});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("no se puede leer el fichero de audio \"" + path + "\""), std::string::npos) << result.err;
}

}  // namespace
