// Console input over a terminal or a pipe, with the terminal put back on every way out.
#include "console.h"

#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace console {
namespace {

// The saved terminal settings must be reachable from a signal handler, so they live here
// rather than in the Console struct; they are written once, before any handler can run.
struct TerminalGuard {
    termios saved{};
    int fd = -1;
    volatile sig_atomic_t active = 0;
};
TerminalGuard guard;

void restore_on_signal(int sig) {
    restore_terminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_guard(int fd) {
    if (guard.active || tcgetattr(fd, &guard.saved) != 0) return;
    guard.fd = fd;
    guard.active = 1;
    std::atexit(restore_terminal);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction current{};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction action{};
            action.sa_handler = restore_on_signal;
            sigemptyset(&action.sa_mask);
            sigaction(sig, &action, nullptr);
        }
    }
}

std::size_t buffered(const Console& con) { return con.buffer.size() - con.position; }

// Reads more input into the buffer; false at end of input (or a read error, taken as the end).
bool fill(Console& con) {
    if (con.at_end) return false;
    if (con.position == con.buffer.size()) {
        con.buffer.clear();
        con.position = 0;
    }
    char chunk[4096];
    for (;;) {
        ssize_t got = ::read(con.fd, chunk, sizeof chunk);
        if (got > 0) {
            con.buffer.insert(con.buffer.end(), chunk, chunk + got);
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        con.at_end = true;
        return false;
    }
}

// Next byte without consuming it; -1 at end of input.
int peek(Console& con) {
    if (buffered(con) == 0 && !fill(con)) return -1;
    return static_cast<unsigned char>(con.buffer[con.position]);
}

int take(Console& con) {
    int c = peek(con);
    if (c >= 0) ++con.position;
    return c;
}

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

void skip_blanks(Console& con) {
    while (is_blank(peek(con))) ++con.position;
}

// Drops input up to and including the next line end.
void discard_line(Console& con) {
    for (int c = take(con); c >= 0 && c != '\n'; c = take(con)) {
    }
}

void prepare_read() { std::fflush(stdout); }

int read_terminal_key(Console& con) {
    if (buffered(con) > 0) return take(con);
    termios raw = guard.saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(con.fd, TCSANOW, &raw);
    unsigned char key = 0;
    ssize_t got;
    do {
        got = ::read(con.fd, &key, 1);
    } while (got < 0 && errno == EINTR);
    tcsetattr(con.fd, TCSANOW, &guard.saved);
    return got == 1 ? key : -1;
}

}  // namespace

void restore_terminal() {
    if (guard.active) tcsetattr(guard.fd, TCSANOW, &guard.saved);
}

void open_console(Console& con, int fd) {
    con = Console{};
    con.fd = fd;
    con.is_terminal = isatty(fd) != 0;
    if (con.is_terminal) install_guard(fd);
}

std::string read_word(Console& con) {
    prepare_read();
    skip_blanks(con);
    std::string word;
    for (int c = peek(con); c >= 0 && !is_blank(c); c = peek(con)) {
        word.push_back(static_cast<char>(c));
        ++con.position;
    }
    con.mid_line = true;
    return word;
}

std::string read_line(Console& con) {
    prepare_read();
    std::string line;
    for (int c = take(con); c >= 0 && c != '\n'; c = take(con)) line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    con.mid_line = false;
    return line;
}

NumberResult read_unsigned(Console& con, std::uint32_t& value) {
    prepare_read();
    skip_blanks(con);
    int c = peek(con);
    if (c < 0) return NumberResult::end_of_input;
    if (c < '0' || c > '9') {
        discard_line(con);
        con.mid_line = false;
        return NumberResult::not_a_number;
    }
    std::uint64_t number = 0;
    for (; c >= '0' && c <= '9'; c = peek(con)) {
        number = std::min<std::uint64_t>(number * 10 + static_cast<unsigned>(c - '0'), UINT32_MAX);
        ++con.position;
    }
    value = static_cast<std::uint32_t>(number);
    con.mid_line = true;
    return NumberResult::ok;
}

int read_key(Console& con, bool echo) {
    prepare_read();
    if (con.mid_line) {
        discard_line(con);
        con.mid_line = false;
    }
    int key;
    if (con.is_terminal) {
        key = read_terminal_key(con);
        if (key < 0 || key == '\n') key = key_enter;
    } else {
        int first = take(con);
        key = (first < 0 || first == '\n' || first == '\r') ? key_enter : first;
        if (first >= 0 && first != '\n') discard_line(con);
    }
    if (echo) {
        std::putchar(key);
        std::fflush(stdout);
    }
    return key;
}

std::FILE* ask_file(Console& con, const char* prompt, const char* mode) {
    std::printf("%s", prompt);
    const std::string name = read_word(con);
    std::FILE* file = name.empty() ? nullptr : std::fopen(name.c_str(), mode);
    struct stat info{};
    if (file != nullptr && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        file = nullptr;
    }
    return file;
}

bool key_waiting(Console& con) {
    std::fflush(stdout);
    auto ready = [&con] {
        pollfd p{con.fd, POLLIN, 0};
        return !con.at_end && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)) != 0;
    };
    if (con.is_terminal) {
        if (buffered(con) > 0) return true;
        // One key, not a whole line, counts: look at the terminal in non-canonical mode.
        termios raw = guard.saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        tcsetattr(con.fd, TCSANOW, &raw);
        bool waiting = ready();
        tcsetattr(con.fd, TCSANOW, &guard.saved);
        return waiting;
    }
    auto has_line = [&con] {
        for (std::size_t i = con.position; i < con.buffer.size(); ++i)
            if (con.buffer[i] == '\n') return true;
        return false;
    };
    while (!has_line() && ready()) {
        if (!fill(con)) break;
    }
    // A last line cut off by the end of input still counts as a line.
    return has_line() || (con.at_end && buffered(con) > 0);
}

}  // namespace console
