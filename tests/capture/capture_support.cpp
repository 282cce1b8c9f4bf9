// Capture chain test helpers: tape rendering through the oracle tools, runs of tramula and brimolt, live children.
#include "capture_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace capture {

namespace {
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Appends what the fd has without blocking; false at its end.
bool drain(int& fd, std::string& into, int wait_ms) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return true;
    char chunk[4096];
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) {
        close(fd);
        fd = -1;
        return false;
    }
    into.append(chunk, static_cast<std::size_t>(got));
    return true;
}
}  // namespace

bool make_tap(const std::filesystem::path& dir, const std::filesystem::path& tap) {
    if (!testsupport::have_tool("zmakebas")) return false;
    testsupport::write_file(dir / "one.bas", std::string("10 REM cassette capture test\n20 FOR i=1 TO 10: PRINT i: NEXT i\n"));
    testsupport::write_file(dir / "two.bas", std::string("10 PRINT \"second program\"\n20 BEEP 1,0\n30 GO TO 10\n"));
    return testsupport::shell("cd " + quoted(dir) + " && zmakebas -n one -o one.tap one.bas && zmakebas -n two -o two.tap two.bas && cat one.tap two.tap > " +
                              quoted(tap)) == 0;
}

bool render(const std::filesystem::path& tap, const std::filesystem::path& wav, const std::string& sox_effect) {
    if (!testsupport::have_tool("tape2wav") || !testsupport::have_tool("sox")) return false;
    const std::filesystem::path plain = wav.string() + ".plain.wav";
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
    options.input = (speed_reply.empty() ? "n\n" : "s\n" + speed_reply + "\n") + smp.string() + "\n\n";
    options.env = {{"BLASTER", "A220 I5 D1 T3"}, {"TRAMULA_INPUT", wav.string()}};
    options.env.insert(options.env.end(), extra_env.begin(), extra_env.end());
    return testsupport::run_program(testsupport::program_path("tramula"), options);
}

testsupport::RunResult decode(const std::filesystem::path& smp, const std::filesystem::path& tap) {
    std::filesystem::remove(tap);
    testsupport::RunOptions options;
    options.input = smp.string() + "\n" + tap.string() + "\n";
    return testsupport::run_program(testsupport::program_path("brimolt"), options);
}

int blocks_listed(const std::string& brimolt_out) { return count(brimolt_out, "Pulse N si no desea grabar el bloque"); }
int load_errors(const std::string& brimolt_out) { return count(brimolt_out, "Error de carga!"); }

Child spawn(const std::filesystem::path& program, const Env& env, const std::filesystem::path& cwd,
            const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
    Child c;
    c.pid = fork();
    if (c.pid < 0) throw std::runtime_error("fork");
    if (c.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    c.in_fd = in[1];
    c.out_fd = out[0];
    c.err_fd = err[0];
    return c;
}

void send(Child& c, const std::string& text) {
    if (c.in_fd >= 0 && write(c.in_fd, text.data(), text.size()) < 0) close_input(c);
}

void close_input(Child& c) {
    if (c.in_fd >= 0) close(c.in_fd);
    c.in_fd = -1;
}

bool wait_for_output(Child& c, const std::string& text, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (c.out.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        drain(c.err_fd, c.err, 0);
        if (!drain(c.out_fd, c.out, 50)) return c.out.find(text) != std::string::npos;
    }
    return true;
}

int wait_exit(Child& c, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        drain(c.out_fd, c.out, 20);
        drain(c.err_fd, c.err, 0);
        pid_t done = waitpid(c.pid, &status, WNOHANG);
        if (done == c.pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &status, 0);
            break;
        }
    }
    for (int i = 0; i < 100 && (c.out_fd >= 0 || c.err_fd >= 0); ++i) {
        drain(c.out_fd, c.out, 10);
        drain(c.err_fd, c.err, 0);
    }
    close_input(c);
    return status;
}

}  // namespace capture
