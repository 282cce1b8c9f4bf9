// Capture chain test helpers: tape rendering through the oracle tools, runs of tramula and brimolt.
#include "capture_support.h"

#include <chrono>

namespace capture {

namespace {
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Counts occurrences by restarting the search one character past each match, so overlapping ones
// count too: "aa" in "aaa" gives 2.
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// Unlike capture_file, the BLASTER value here carries no T field; `input` goes straight into
// TRAMULA_INPUT, so "" picks the server's default input.
testsupport::Child start_tramula(const std::filesystem::path& dir, const std::string& input, bool terminal) {
    testsupport::SpawnOptions options;
    options.env = {{"BLASTER", "A220 I5 D1"}, {"TRAMULA_INPUT", input}};
    options.cwd = dir;
    options.terminal = terminal;
    return testsupport::Child(testsupport::program_path("tramula"), options);
}

// Each prompt gets up to 10 s; a missing prompt returns false at once. The first answer is a
// single key with no line end, while the SMP name is ended with "\r" as a terminal would send it.
bool answer_up_to_start(testsupport::Child& c, const std::string& smp) {
    using namespace std::chrono_literals;
    if (!c.read_until("(S/N) ?", 10s)) return false;
    c.send("n");
    if (!c.read_until("grabar:", 10s)) return false;
    c.send(smp + "\r");
    return c.read_until("leer datos...\r\n", 10s);
}

// Each zmakebas program yields a header and a data block, so the concatenation holds four blocks;
// the && chain makes any failing tool fail the whole call.
bool make_tap(const std::filesystem::path& dir, const std::filesystem::path& tap) {
    testsupport::write_file(dir / "one.bas", std::string("10 REM cassette capture test\n20 FOR i=1 TO 10: PRINT i: NEXT i\n"));
    testsupport::write_file(dir / "two.bas", std::string("10 PRINT \"second program\"\n20 BEEP 1,0\n30 GO TO 10\n"));
    return testsupport::shell("cd " + quoted(dir) + " && zmakebas -n one -o one.tap one.bas && zmakebas -n two -o two.tap two.bas && cat one.tap two.tap > " +
                              quoted(tap)) == 0;
}

bool render(const std::filesystem::path& tap, const std::filesystem::path& wav, const std::string& sox_effect) {
    const std::filesystem::path plain = wav.string() + ".plain.wav";
    // The plain render is kept beside the target; only the no-effect path moves it into place.
    if (testsupport::shell("tape2wav " + quoted(tap) + " " + quoted(plain) + " >/dev/null") != 0) return false;
    if (sox_effect.empty()) {
        std::filesystem::rename(plain, wav);
        return true;
    }
    // No dither (-D) and 16 bits out: the same render every time.
    return testsupport::shell("sox -D " + quoted(plain) + " -b 16 " + quoted(wav) + " " + sox_effect) == 0;
}

testsupport::RunResult capture_file(const std::filesystem::path& wav, const std::filesystem::path& smp,
                                    const std::string& speed_reply, const Env& extra_env) {
    testsupport::RunOptions options;
    // "n" keeps the speed, or "s" is followed by the speed; then the SMP name and a blank line
    // that starts the capture.
    options.input = (speed_reply.empty() ? "n\n" : "s\n" + speed_reply + "\n") + smp.string() + "\n\n";
    options.env = {{"BLASTER", "A220 I5 D1 T3"}, {"TRAMULA_INPUT", wav.string()}};
    options.env.insert(options.env.end(), extra_env.begin(), extra_env.end());
    return testsupport::run_program(testsupport::program_path("tramula"), options);
}

testsupport::RunResult decode(const std::filesystem::path& smp, const std::filesystem::path& tap) {
    // Removed first so a stale TAP cannot pass for brimolt's output.
    std::filesystem::remove(tap);
    testsupport::RunOptions options;
    options.input = smp.string() + "\n" + tap.string() + "\n";
    return testsupport::run_program(testsupport::program_path("brimolt"), options);
}

int blocks_listed(const std::string& brimolt_out) { return count(brimolt_out, "Pulse N si no desea grabar el bloque"); }
int load_errors(const std::string& brimolt_out) { return count(brimolt_out, "Error de carga!"); }

}  // namespace capture
