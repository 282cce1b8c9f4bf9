// The console on a real terminal (a pseudo-terminal): single keys without Enter, keys that send
// several bytes, each key echoed once however early it was typed, on the terminal even when the
// output goes elsewhere, lines edited as in the terminal's line mode, UTF-8 only where the
// terminal is set for it, the terminal's settings put back at exit, on every signal that ends the
// program and while stopped by Ctrl-Z, and single keys again after `fg`, the question shown again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "child.h"
#include "testsupport.h"

namespace {

using namespace std::chrono_literals;

// How the probe is started: its script, the terminal's settings, and whether it runs as a job
// under a shell, in a process group of its own that Ctrl-Z really stops (a session leader's
// group has no shell to go back to, and the system drops the stop).
struct Start {
    const char* script = nullptr;
    bool utf8 = false;
    bool as_job = false;
    bool stop_ignored = false;
    std::function<void()> then = nullptr;  // in the child, last before exec
};

testsupport::SpawnOptions probe_options(const Start& start) {
    testsupport::SpawnOptions options;
    if (start.script) options.args = {start.script};
    options.terminal = true;
    options.in_child = [start] {
        if (start.utf8) {
            termios t{};
            tcgetattr(0, &t);
            t.c_iflag |= IUTF8;
            tcsetattr(0, TCSANOW, &t);
        }
        if (start.stop_ignored) signal(SIGTSTP, SIG_IGN);
        if (start.as_job) {
            // What a shell does for a foreground job; this process stays behind as the shell.
            const pid_t job = fork();
            if (job > 0) {
                int status = 0;
                while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
                }
                _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            }
            setpgid(0, 0);
            sigset_t ttou{}, old{};
            sigemptyset(&ttou);
            sigaddset(&ttou, SIGTTOU);
            sigprocmask(SIG_BLOCK, &ttou, &old);
            tcsetpgrp(0, getpid());
            sigprocmask(SIG_SETMASK, &old, nullptr);
        }
        if (start.then) start.then();
    };
    return options;
}

struct Terminal {
    explicit Terminal(Start start = {}) : child(CONSOLE_PROBE, probe_options(start)) {}
    // Reads until `marker` shows up (or two seconds pass).
    bool wait_for(const std::string& marker) { return child.read_until(marker, 2s); }
    void type(const std::string& keys) { ASSERT_TRUE(child.send(keys)); }
    bool canonical() { return child.terminal_in_line_mode(); }
    // Waits (up to two seconds) for a key question to put the terminal in raw mode, or for the
    // terminal to come back to line mode.
    bool wait_for_mode(bool line_mode) {
        for (int i = 0; i < 200 && canonical() != line_mode; ++i) usleep(10000);
        return canonical() == line_mode;
    }
    // The probe itself: the terminal's foreground process group, which it leads.
    pid_t probe() { return tcgetpgrp(child.terminal()); }
    // The probe's state letter from /proc ('T' when stopped).
    char state() {
        std::ifstream stat("/proc/" + std::to_string(probe()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t end = text.rfind(") ");
        return end == std::string::npos ? '?' : text[end + 2];
    }
    bool wait_for_stop() {
        for (int i = 0; i < 200 && state() != 'T'; ++i) usleep(10000);
        return state() == 'T';
    }
    int exit_status() { return child.wait(10s); }
    testsupport::Child child;
    const std::string& seen = child.out;
    const int master = child.terminal();
};

TEST(Terminal, SingleKeysNeedNoEnterAndTheSettingsComeBack) {
    Terminal t;
    ASSERT_TRUE(t.wait_for("word?"));
    t.type("juego.smp\r");
    ASSERT_TRUE(t.wait_for("[juego.smp]key?"));
    t.type("s");
    ASSERT_TRUE(t.wait_for("s[115]again?"));  // echoed, then its code
    EXPECT_FALSE(t.canonical());              // single keys until the program ends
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
    EXPECT_FALSE(t.canonical());
    t.type("\x03");
    int status = t.exit_status();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_TRUE(t.canonical());
}

// Keys typed while the program is still busy before its questions show once, when the
// questions take them, not also as they are typed.
TEST(Terminal, KeysTypedEarlyAreEchoedOnce) {
    Terminal t({.script = "late"});
    ASSERT_TRUE(t.wait_for("busy"));
    t.type("juego.smp\rs");
    ASSERT_TRUE(t.wait_for("[115]again?"));
    EXPECT_NE(t.seen.find("busy.word?juego.smp\r\n[juego.smp]key?s[115]again?"), std::string::npos) << t.seen;
    t.type("b\rn");
    ASSERT_TRUE(t.wait_for("[110]done"));
}

// A line is edited with the terminal's own keys; keys that move the cursor add nothing to it.
TEST(Terminal, ALineIsEditedAsInLineMode) {
    struct Case {
        const char* typed;
        const char* word;
        const char* shown;
    };
    const Case cases[] = {
        {"juegx\x7fo\r", "juego", "juegx\b \bo\r\n"},    // erase
        {"abc\x15xy\r", "xy", "abc\b \b\b \b\b \bxy\r\n"},  // kill the line
        {"x ab\x17" "cd\r", "x", "x ab\b \b\b \bcd\r\n"},  // erase a word: "x cd"
        {"a\x1b[Db\r", "ab", "ab\r\n"},                    // an arrow
        {"a\x01\x7f\x7f" "b\r", "b", "a\b \bb\r\n"},          // a control key; erase on empty
        {"\x04", "", ""},                                 // end of input on an empty line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Terminal t;
        ASSERT_TRUE(t.wait_for("word?"));
        t.type(c.typed);
        ASSERT_TRUE(t.wait_for(std::string("[") + c.word + "]key?"));
        EXPECT_NE(t.seen.find(std::string("word?") + c.shown + "[" + c.word + "]key?"), std::string::npos) << t.seen;
    }
}

// Arrows, function keys and Alt with a key send escape sequences; each is one key press, so one
// answer, and no byte of it reaches the next question or name. It echoes nothing.
TEST(Terminal, AKeyThatSendsSeveralBytesIsOneAnswer) {
    const char* const sequences[] = {
        "\x1b[A",      // Up
        "\x1bOP",      // F1 (xterm)
        "\x1b[15~",    // F5
        "\x1b[1;5C",   // Ctrl+Right
        "\x1b[[A",     // F1 (Linux console)
        "\x1bx",       // Alt+x
        "\x1b\x1b[A",  // Alt+Up (rxvt)
        "\x1b",        // Esc alone
    };
    for (const std::string sequence : sequences) {
        SCOPED_TRACE(sequence.substr(1));
        Terminal t;
        ASSERT_TRUE(t.wait_for("word?"));
        t.type("x\r");
        ASSERT_TRUE(t.wait_for("[x]key?"));
        ASSERT_TRUE(t.wait_for_mode(false));
        t.type(sequence);
        ASSERT_TRUE(t.wait_for("[27]again?"));
        EXPECT_NE(t.seen.find("[x]key?[27]again?"), std::string::npos);
        t.type("b\r");
        ASSERT_TRUE(t.wait_for("again?b\r\n[b]key?"));
        ASSERT_TRUE(t.wait_for_mode(false));
        t.type(sequence);
        ASSERT_TRUE(t.wait_for("[27]done"));
    }
}

// Where the terminal is set for UTF-8 a letter's bytes go together, for erase and for a key;
// elsewhere (`stty -iutf8`, a Latin-1 terminal) every byte is a letter: erase takes one, Latin-1 0xBF
// among them, and a key is one byte, the next one left for the next question.
TEST(Terminal, LettersAreUtf8OnlyWhereTheTerminalSaysSo) {
    struct Case {
        bool utf8;
        const char* typed;  // at the word question, then erase and Enter
        const char* word;
        const char* key;    // at the key question
        const char* code;
        const char* rest;   // what the key left for the next word
    };
    const Case cases[] = {
        {true, "a\xc3\xb1", "a", "\xc3\xb1", "241", ""},     // ñ
        {true, "a\xbf", "a", "\xbf", "191", ""},              // a stray continuation byte
        {false, "a\xbf", "a", "\xbf", "191", ""},             // an inverted question mark in Latin-1
        {false, "a\xc3\xb1", "a\xc3", "\xc3\xb1", "195", "\xb1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.utf8 ? "utf8 " : "bytes ") + c.typed);
        Terminal t({.utf8 = c.utf8});
        ASSERT_TRUE(t.wait_for("word?"));
        t.type(std::string(c.typed) + "\x7f\r");
        ASSERT_TRUE(t.wait_for(std::string("[") + c.word + "]key?"));
        EXPECT_NE(t.seen.find(std::string("word?") + c.typed + "\b \b\r\n[" + c.word + "]key?"), std::string::npos);
        ASSERT_TRUE(t.wait_for_mode(false));
        t.type(c.key);
        t.type("b\r");
        const std::string key = c.key;
        const std::string key_echo = key.substr(0, key.size() - std::strlen(c.rest));
        ASSERT_TRUE(t.wait_for("]key?" + key_echo + "[" + c.code + "]again?" + c.rest + "b\r\n[" + c.rest + "b]key?"));
    }
}

// The settings of a fresh pseudo-terminal, with an erase key and a mode of the user's own: what
// a program that ends must leave behind.
termios user_settings() {
    int master = -1, slave = -1;
    termios settings{};
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
        tcgetattr(slave, &settings);
        close(master);
        close(slave);
    }
    settings.c_cc[VERASE] = '\b';
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
    return settings;
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A signal that ends the program by default (`| head` closing the pipe, a timer, kill, abort)
// leaves the terminal as it was before the program started, and still ends it, as the shell then
// sees; a signal ignored at the start stays ignored.
TEST(Terminal, SignalsThatEndTheProgramPutTheSettingsBack) {
    const termios user = user_settings();
    const struct {
        int sig;
        bool ignored;
    } cases[] = {
        {SIGPIPE, false}, {SIGALRM, false}, {SIGUSR1, false}, {SIGHUP, false},
        {SIGXCPU, false}, {SIGABRT, false}, {SIGUSR2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        Terminal t({.then = [&user, c] {
            tcsetattr(0, TCSANOW, &user);
            if (c.ignored) signal(c.sig, SIG_IGN);
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
        }});
        ASSERT_TRUE(t.wait_for("word?"));
        t.type("x\r");
        ASSERT_TRUE(t.wait_for("[x]key?"));
        ASSERT_TRUE(t.wait_for_mode(false));
        t.child.kill(c.sig);
        if (c.ignored) {
            t.type("s");
            ASSERT_TRUE(t.wait_for("[115]again?"));
            continue;
        }
        const int status = t.exit_status();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
        termios after{};
        tcgetattr(t.master, &after);
        EXPECT_TRUE(same_settings(after, user));
    }
}

// `program < /dev/tty > file`: standard input is open for reading only, yet what is typed shows
// on the terminal, and the file holds the dialogue alone, as with piped answers.
TEST(Terminal, TypingShowsWhenTheOutputGoesToAFile) {
    testsupport::ScratchDir dir;
    const std::string file = (dir / "out.txt").string();
    Terminal t({.then = [&file] {
        const int in = open("/dev/tty", O_RDONLY);
        const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
    }});
    ASSERT_TRUE(t.wait_for_mode(false));
    t.type("juego.smp\r");
    ASSERT_TRUE(t.wait_for("juego.smp\r\n"));
    t.type("sb\x7f" "c\r\r");
    const int status = t.exit_status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(t.seen, "juego.smp\r\nb\b \bc\r\n");
    const testsupport::Bytes written = testsupport::read_file(file);
    EXPECT_EQ(std::string(written.begin(), written.end()), "word?[juego.smp]key?s[115]again?[c]key?[13]done\n");
}

// A capture loop asks whether a key is waiting; an arrow is one key there too, and once read
// nothing of it is still waiting or ends up in the next name.
TEST(Terminal, KeyWaitingTakesASequenceAsOneKey) {
    Terminal t({.script = "waiting"});
    ASSERT_TRUE(t.wait_for("wait?"));
    t.type("\x1b[A");
    ASSERT_TRUE(t.wait_for("[1][27][0]word?"));
    t.type("b\r");
    ASSERT_TRUE(t.wait_for("[b]done"));
    const int status = t.exit_status();  // the settings come back on the way out, after "done"
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(t.canonical());
}

// Ctrl-Z at a key question hands the shell the terminal as the user had it; after `fg` one key
// answers without Enter, and what was typed before the resume answers nothing. The same after a
// stop that the program cannot see coming (SIGSTOP), with the shell's line mode left behind.
TEST(Terminal, KeyQuestionsAfterCtrlZAndFg) {
    Terminal t({.as_job = true});
    ASSERT_TRUE(t.wait_for("word?"));
    t.type("x\r");
    ASSERT_TRUE(t.wait_for("[x]key?"));
    ASSERT_TRUE(t.wait_for_mode(false));
    t.type("\x1a");
    ASSERT_TRUE(t.wait_for_stop());
    EXPECT_TRUE(t.canonical());
    t.type("n\r");
    kill(t.probe(), SIGCONT);
    ASSERT_TRUE(t.wait_for_mode(false));
    t.type("s");
    ASSERT_TRUE(t.wait_for("[115]again?"));
    EXPECT_NE(t.seen.find("s[115]again?"), std::string::npos);

    t.type("b\r");
    ASSERT_TRUE(t.wait_for("[b]key?"));
    ASSERT_TRUE(t.wait_for_mode(false));
    kill(t.probe(), SIGSTOP);
    ASSERT_TRUE(t.wait_for_stop());
    termios line_mode{};
    tcgetattr(t.master, &line_mode);
    line_mode.c_lflag |= ICANON | ECHO;
    tcsetattr(t.master, TCSANOW, &line_mode);
    t.type("n\r");
    kill(t.probe(), SIGCONT);
    ASSERT_TRUE(t.wait_for_mode(false));
    t.type("y");
    ASSERT_TRUE(t.wait_for("[121]done"));
    int status = t.exit_status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(t.canonical());
}

// After `fg` the shell's lines stand between the question and the cursor: the question's last line
// with text shows again from its start, with its line ends and what was typed of the answer, which
// goes on from there. With the output in a file, the typing alone shows again, and the file is as
// without the stop.
TEST(Terminal, TheQuestionShowsAgainAfterFg) {
    struct Case {
        const char* script;
        bool output_to_file;
        const char* typed;  // before Ctrl-Z
        const char* asked;  // the screen then
        const char* rest;   // typed after `fg`
        const char* after;  // the screen from `fg` on
    };
    const Case cases[] = {
        {nullptr, false, "x\r", "[x]key?", "s", "\r[x]key?s[115]again?"},
        {nullptr, false, "x\rsabc", "again?abc", "d\r", "\r[x]key?s[115]again?abcd\r\n[abcd]key?"},
        {"breaks", false, "", "key?\r\n\r\n", "n", "\rkey?\r\n\r\n[110]done\r\n"},
        {nullptr, true, "x\rsabc", "x\r\nabc", "d\r", "\rabcd\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        testsupport::ScratchDir dir;
        const std::string file = (dir / "out.txt").string();
        Terminal t({.script = c.script, .as_job = true, .then = [&c, &file] {
                        if (c.output_to_file) dup2(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
                    }});
        ASSERT_TRUE(t.wait_for_mode(false));
        t.type(c.typed);
        ASSERT_TRUE(t.wait_for(c.asked));
        t.type("\x1a");
        ASSERT_TRUE(t.wait_for_stop());
        const std::size_t stopped = t.seen.size();
        kill(t.probe(), SIGCONT);
        ASSERT_TRUE(t.wait_for_mode(false));
        t.type(c.rest);
        ASSERT_TRUE(t.wait_for(c.after));
        EXPECT_EQ(t.seen.substr(stopped), c.after);
        if (!c.output_to_file) continue;
        t.type("n");
        const int status = t.exit_status();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const testsupport::Bytes written = testsupport::read_file(file);
        EXPECT_EQ(std::string(written.begin(), written.end()), "word?[x]key?s[115]again?[abcd]key?[110]done\n");
    }
}

// A shell without job control ignores Ctrl-Z for its commands; so does the program then.
TEST(Terminal, IgnoredCtrlZStaysIgnored) {
    Terminal t({.as_job = true, .stop_ignored = true});
    ASSERT_TRUE(t.wait_for("word?"));
    t.type("x\r");
    ASSERT_TRUE(t.wait_for("[x]key?"));
    ASSERT_TRUE(t.wait_for_mode(false));
    std::ifstream status("/proc/" + std::to_string(t.probe()) + "/status");
    std::string line;
    while (std::getline(status, line) && line.rfind("SigIgn:", 0) != 0) {
    }
    const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_NE(ignored & (1ULL << (SIGTSTP - 1)), 0u);
    t.type("\x1a");
    t.type("s");
    ASSERT_TRUE(t.wait_for("s[115]again?"));
}

}  // namespace
