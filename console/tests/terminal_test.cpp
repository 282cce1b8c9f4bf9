// The console on a real terminal (a pseudo-terminal): single keys without Enter, and the
// terminal's settings put back after a key question, at exit and on Ctrl-C.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace {

struct Terminal {
    Terminal() {
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            execl(CONSOLE_PROBE, CONSOLE_PROBE, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Terminal() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(master);
    }
    // Reads until `marker` shows up (or two seconds pass).
    bool wait_for(const std::string& marker) {
        for (int i = 0; i < 200 && seen.find(marker) == std::string::npos; ++i) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                char chunk[256];
                ssize_t got = read(master, chunk, sizeof chunk);
                if (got > 0) seen.append(chunk, static_cast<std::size_t>(got));
            }
        }
        return seen.find(marker) != std::string::npos;
    }
    void type(const std::string& keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
    bool canonical() {
        termios t{};
        tcgetattr(master, &t);
        return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
    }
    int exit_status() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
    int master = -1;
    pid_t pid = -1;
    std::string seen;
};

TEST(Terminal, SingleKeysNeedNoEnterAndTheSettingsComeBack) {
    Terminal t;
    ASSERT_TRUE(t.wait_for("word?"));
    t.type("juego.smp\r");
    ASSERT_TRUE(t.wait_for("[juego.smp]key?"));
    t.type("s");
    ASSERT_TRUE(t.wait_for("s[115]again?"));  // echoed, then its code
    EXPECT_TRUE(t.canonical());
    t.type("b\r");
    ASSERT_TRUE(t.wait_for("[b]key?"));
    t.type("\r");
    ASSERT_TRUE(t.wait_for("[13]done"));
    int status = t.exit_status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(t.canonical());
}

TEST(Terminal, CtrlCDuringAKeyQuestionRestoresTheTerminal) {
    Terminal t;
    ASSERT_TRUE(t.wait_for("word?"));
    t.type("x\r");
    ASSERT_TRUE(t.wait_for("key?"));
    // The key question puts the terminal in raw mode right after its prompt.
    for (int i = 0; i < 200 && t.canonical(); ++i) usleep(10000);
    EXPECT_FALSE(t.canonical());
    t.type("\x03");
    int status = t.exit_status();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_TRUE(t.canonical());
}

}  // namespace
