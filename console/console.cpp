// Console input over a terminal or a pipe, with the terminal put back on every way out.
#include "console.h"

#include <fcntl.h>
#include <poll.h>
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
    termios raw{};                       // saved, minus line editing and echo: one key at a time
    int fd = -1;
    int echo_fd = -1;                    // the terminal opened for writing, or -1
    volatile sig_atomic_t active = 0;
    volatile sig_atomic_t taken = 0;     // the terminal is in raw mode for the console
    volatile sig_atomic_t resumes = 0;   // times the program went on after a stop
};
TerminalGuard guard;

// The settings as the user had them, for a way out or a stop; the console takes the terminal
// again on the way back from a stop.
void put_back_saved() {
    if (guard.active) tcsetattr(guard.fd, TCSANOW, &guard.saved);
}

// Ends the program by the signal that came, as it would have without us, once the terminal is
// back: the exit status still tells the signal. A fault (SIGSEGV and the like) raised here ends
// the program as soon as the handler returns, before the faulting instruction runs again.
void restore_on_signal(int sig) {
    put_back_saved();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Signals whose default action ends the program; the others stop it, go on or are not ours to
// catch. SIGXFSZ is ignored instead, so that a write past the size limit fails as a write.
bool ends_by_default(int sig) {
    switch (sig) {
        case SIGKILL: case SIGSTOP: case SIGTSTP: case SIGTTIN: case SIGTTOU:
        case SIGCONT: case SIGCHLD: case SIGURG: case SIGWINCH: case SIGXFSZ:
            return false;
        default:
            return true;
    }
}

void handle(int sig, void (*handler)(int)) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // A stop and a resume must not make a read or a write to the terminal fail.
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

// After a stop: the console goes on in single-key mode whatever the shell left behind, and
// nothing typed before the resume answers it unless it showed as part of the answer (the console
// drops its own bytes on seeing the count, and shows the question again).
// The flush comes first: once single-key mode shows, what is typed counts.
void take_terminal_back() {
    tcflush(guard.fd, TCIFLUSH);
    if (guard.taken) tcsetattr(guard.fd, TCSANOW, &guard.raw);
    guard.resumes = guard.resumes + 1;
}

void resume_on_signal(int) {
    const int saved_errno = errno;
    take_terminal_back();
    errno = saved_errno;
}

// Ctrl-Z: the shell gets the terminal as the user had it, then the default action stops us.
// The stop can also be dropped (an orphaned process group), so the way back is taken here too,
// not only on SIGCONT.
void stop_on_signal(int) {
    const int saved_errno = errno;
    put_back_saved();
    handle(SIGTSTP, SIG_DFL);
    sigset_t stop{};
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    const int resumes = guard.resumes;
    raise(SIGTSTP);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    handle(SIGTSTP, stop_on_signal);
    // Once only: a second flush after SIGCONT's could drop a key typed in between.
    if (guard.resumes == resumes) take_terminal_back();
    errno = saved_errno;
}

void install_guard(int fd) {
    if (guard.active || tcgetattr(fd, &guard.saved) != 0) return;
    guard.raw = guard.saved;
    guard.raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    guard.raw.c_cc[VMIN] = 1;
    guard.raw.c_cc[VTIME] = 0;
    guard.fd = fd;
    // Standard input may be open for reading only (`< /dev/tty`): what is typed is echoed through
    // a descriptor of our own on the same terminal.
    if (const char* name = ttyname(fd)) guard.echo_fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    guard.active = 1;
    std::atexit(put_back_saved);
    // A signal that the caller ignores or handles is left as it is (nohup, a shell without
    // job control ignoring Ctrl-Z, a sanitizer's fault handler). Every other one that would end
    // the program puts the terminal back first: `| head` (SIGPIPE), timers, kill.
    auto is_default = [](int sig) {
        struct sigaction current{};
        return sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_DFL;
    };
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        if (ends_by_default(sig) && is_default(sig)) {
            struct sigaction action{};
            action.sa_handler = restore_on_signal;
            sigemptyset(&action.sa_mask);
            sigaction(sig, &action, nullptr);
        }
    }
    if (is_default(SIGTSTP)) handle(SIGTSTP, stop_on_signal);
    if (is_default(SIGCONT)) handle(SIGCONT, resume_on_signal);
}

// The last line that standard output showed with any text on it, with the line ends after it, so
// that a question can be shown again after a stop; a question may end in line ends (quendar's
// save question ends in two).
// Plain storage, as the stream still writes during exit, after static objects are destroyed.
struct ScreenLine {
    char text[1024];
    std::size_t size = 0;
    bool too_long = false;  // a line longer than text holds is not shown again at all
    bool ended = false;     // the last byte ended a line: the next text starts another
    bool tracked = false;
    int written_at = 0;     // the count of resumes before the last write: a later one hid it
};
ScreenLine screen;

void note_shown(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        const bool line_end = c == '\n' || c == '\r';
        if (!line_end && screen.ended) {
            screen.size = 0;
            screen.too_long = false;
        }
        screen.ended = line_end;
        if (screen.size == sizeof screen.text) screen.too_long = true;
        else screen.text[screen.size++] = c;
    }
}

std::string screen_line() { return screen.too_long ? std::string() : std::string(screen.text, screen.size); }

// Writes as the stream on the descriptor did, noting what reaches the screen.
ssize_t write_to_screen(void*, const char* data, std::size_t size) {
    screen.written_at = guard.resumes;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::write(STDOUT_FILENO, data + done, size - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote == 0) errno = EIO;
            break;
        }
        note_shown(data + done, static_cast<std::size_t>(wrote));
        done += static_cast<std::size_t>(wrote);
    }
    return done == size ? static_cast<ssize_t>(size) : -1;
}

// Standard output at the terminal goes on through a stream of our own on the same descriptor,
// line-buffered as a terminal's is: the same bytes at the same moments, and every one of them seen,
// whoever flushes. A stream already in error is left as it is, for its error to be reported.
void track_screen() {
#ifdef __GLIBC__
    if (screen.tracked || !isatty(STDOUT_FILENO)) return;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return;
    FILE* tracked = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, write_to_screen, nullptr, nullptr});
    if (tracked == nullptr) return;
    setvbuf(tracked, nullptr, _IOLBF, BUFSIZ);
    stdout = tracked;
    screen.tracked = true;
#endif
}

// At a terminal the console keeps raw mode from its start to the program's end and echoes what
// it reads itself: a key typed before its question is echoed once, when the question takes it,
// and a key that starts or stops a job is never echoed. The flag goes up before raw mode, so
// that a stop in between never leaves a question without it.
void take_terminal(const Console& con) {
    if (!con.is_terminal || guard.taken) return;
    guard.taken = 1;
    tcsetattr(con.fd, TCSANOW, &guard.raw);
}

std::size_t buffered(const Console& con) { return con.buffer.size() - con.position; }

bool edit_line(Console& con);
void echo_typed(Console& con, const std::string& text);

// Reads more input into the buffer; false at end of input (or a read error, taken as the end).
// At the terminal that is one line, edited as the terminal's own line mode would.
bool fill(Console& con) {
    if (con.at_end) return false;
    if (con.is_terminal) return edit_line(con);
    if (con.position == con.buffer.size()) {
        con.buffer.clear();
        con.position = 0;
    }
    char chunk[4096];
    for (;;) {
        ssize_t got = ::read(con.fd, chunk, sizeof chunk);
        if (got > 0) {
            con.buffer.insert(con.buffer.end(), chunk, chunk + got);
            con.resumes_seen = guard.resumes;  // typed after the last resume, if any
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

// Bytes and a held key from before a stop answer nothing after it: the terminal's own queue is
// flushed on the resume, and this drops what the console had already read.
void forget_if_resumed(Console& con) {
    if (!con.is_terminal || con.resumes_seen == guard.resumes) return;
    con.resumes_seen = guard.resumes;
    con.buffer.clear();
    con.position = 0;
    con.mid_line = false;
    con.held = TerminalKey{};
}

// The dialogue is flushed before input is awaited. The reason of the first failure is kept for
// the end of the run, when the stream's error flag alone could no longer tell it.
void flush_output(Console& con) {
    if (std::fflush(stdout) != 0 && con.output_error == 0) con.output_error = errno;
}

// After a stop the shell's lines stand between the question and the cursor: the question's
// line shows again from its start, with the answer typed so far. A line end would leave a blank
// line after the shell's own, and a resume that the shell did not see rewrites the line in place.
void show_again_if_resumed(Console& con) {
    if (!con.is_terminal || con.resumes_shown == guard.resumes) return;
    con.resumes_shown = guard.resumes;
    if (!con.prompt.empty() || !con.typed.empty()) echo_typed(con, "\r" + con.prompt + con.typed);
}

// `waiting`: key_waiting, asked again and again for one question until a read takes the key.
void prepare_read(Console& con, bool waiting = false) {
    // The count before the flush: a stop once the prompt shows is one to show it again after.
    // Where the screen is tracked, the count before its last write, as a prompt with line ends in
    // it shows in part while it is printed, before the read begins.
    const int resumes = guard.resumes;
    flush_output(con);
    take_terminal(con);
    forget_if_resumed(con);
    if (!con.is_terminal) return;
    if (!con.asking) {
        con.prompt = screen_line();
        con.resumes_shown = screen.tracked ? screen.written_at : resumes;
    }
    con.asking = waiting;
    show_again_if_resumed(con);
}

constexpr int escape = 0x1b;
// The bytes of one key come from the terminal together; a lone ESC is told from the start of a
// sequence by nothing following within this time. Short enough not to be felt after ESC alone,
// long enough for a sequence sent over ssh.
constexpr int sequence_gap_ms = 40;

// Next byte at the terminal without consuming it: from the buffer, else read within `wait_ms`
// (-1: as long as it takes); -1 when none comes. Raw mode must be on.
int peek_within(Console& con, int wait_ms) {
    if (buffered(con) > 0) return static_cast<unsigned char>(con.buffer[con.position]);
    con.buffer.clear();
    con.position = 0;
    pollfd p{con.fd, POLLIN, 0};
    int ready;
    do {
        show_again_if_resumed(con);  // a stop ends the wait
        ready = ::poll(&p, 1, wait_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return -1;
    unsigned char byte = 0;
    ssize_t got;
    do {
        got = ::read(con.fd, &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) return -1;
    con.buffer.push_back(static_cast<char>(byte));
    con.resumes_seen = guard.resumes;
    return byte;
}

// UTF-8 only where the terminal says it speaks it (IUTF8); elsewhere every byte is a letter of
// its own, an inverted question mark in Latin-1 (0xBF) as much as any.
bool terminal_utf8() { return (guard.saved.c_iflag & IUTF8) != 0; }
bool utf8_lead(int b) { return terminal_utf8() && b >= 0xC2 && b <= 0xF4; }
bool continuation_byte(int b) { return b >= 0x80 && b <= 0xBF; }

// Takes the next byte if `fits` says it belongs to the key; returns it, or -1.
template <typename Fits>
int take_if(Console& con, Fits fits) {
    const int c = peek_within(con, sequence_gap_ms);
    if (c < 0 || !fits(c)) return -1;
    ++con.position;
    return c;
}

// The rest of a key that began with ESC: CSI (ESC [ parameters, intermediates, a final byte
// 0x40-0x7E; the Linux console's F1-F5 are ESC [ [ letter), SS3 (ESC O letter) or Alt with a
// key (ESC key; ESC ESC [ A is Alt with an arrow on some terminals). A byte that cannot belong
// to the sequence is left for the next key.
void skip_escape_tail(Console& con) {
    auto any = [](int) { return true; };
    int c = take_if(con, any);
    if (utf8_lead(c)) {
        while (take_if(con, continuation_byte) >= 0) {
        }
        return;
    }
    if (c == escape) c = take_if(con, [](int b) { return b == '[' || b == 'O'; });
    if (c == 'O') {
        take_if(con, [](int b) { return b >= 0x20 && b <= 0x7E; });
    } else if (c == '[') {
        if (take_if(con, [](int b) { return b == '['; }) == '[') {
            take_if(con, [](int b) { return b >= 0x40 && b <= 0x7E; });
            return;
        }
        while (take_if(con, [](int b) { return b >= 0x20 && b <= 0x3F; }) >= 0) {
        }
        take_if(con, [](int b) { return b >= 0x40 && b <= 0x7E; });
    }
}

// One key press, whole, with raw mode on. An escape sequence answers as ESC and echoes nothing:
// its bytes on the screen would move the cursor or change colours. A UTF-8 letter (where the
// terminal speaks UTF-8) answers as its code point and echoes as typed.
TerminalKey read_terminal_key(Console& con) {
    const int first = peek_within(con, -1);
    if (first < 0) return {};
    ++con.position;
    if (first == escape) {
        skip_escape_tail(con);
        return {escape, ""};
    }
    TerminalKey key{first, std::string(1, static_cast<char>(first))};
    if (!utf8_lead(first)) return key;
    const int length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
    int code = first & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const int next = take_if(con, continuation_byte);
        if (next < 0) return {first, ""};  // cut short: the lead byte, and no garbage on the screen
        code = code << 6 | (next & 0x3F);
        key.echo.push_back(static_cast<char>(next));
    }
    key.code = code;
    return key;
}

// What the user types into a line shows on the terminal, wherever the program's output goes.
void echo_typed(Console& con, const std::string& text) {
    if (isatty(STDOUT_FILENO)) {
        std::fputs(text.c_str(), stdout);
        flush_output(con);
    } else if (::write(guard.echo_fd >= 0 ? guard.echo_fd : con.fd, text.data(), text.size()) < 0) {
        // Nothing to do: the echo is for the eye only.
    }
}

// The bytes of the line's last letter: a UTF-8 lead byte with its continuation bytes where the
// terminal speaks UTF-8 (a stray continuation byte is a letter of its own), else one byte.
std::size_t last_letter_size(const std::string& line) {
    auto byte = [&line](std::size_t from_end) { return static_cast<unsigned char>(line[line.size() - from_end]); };
    if (!terminal_utf8()) return 1;
    for (std::size_t size = 1; size <= 4 && size <= line.size(); ++size) {
        const int b = byte(size);
        if (continuation_byte(b)) continue;
        const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        return utf8_lead(b) && length == size ? size : 1;
    }
    return 1;
}

// Drops the last letter of the line and rubs it out on screen.
bool rub_out(Console& con, std::string& line) {
    if (line.empty()) return false;
    line.resize(line.size() - last_letter_size(line));
    echo_typed(con, "\b \b");
    return true;
}

// One line typed at the terminal, with the terminal's own editing keys (erase, kill, word
// erase, end of input); keys that move the cursor and other control keys are dropped. The line
// and its line end go into the buffer; false for end of input on an empty line. The line so far
// is in con.typed, to be shown again after a stop; it goes on from there.
bool edit_line(Console& con) {
    auto is = [](int c, int which) {
        const cc_t key = guard.saved.c_cc[which];
        return key != _POSIX_VDISABLE && c == key;
    };
    std::string& line = con.typed;
    line.clear();
    for (;;) {
        const TerminalKey key = read_terminal_key(con);
        // A byte read ahead past the key stays for the next one.
        con.buffer.erase(con.buffer.begin(), con.buffer.begin() + static_cast<std::ptrdiff_t>(con.position));
        con.position = 0;
        const int c = key.code;
        // Read before a stop, not yet shown: it answers nothing.
        if (c >= 0 && con.resumes_seen != guard.resumes) continue;
        if (c < 0 || (is(c, VEOF) && line.empty())) {
            line.clear();
            con.at_end = true;
            return false;
        }
        if (c == '\n' || c == '\r') {
            echo_typed(con, "\n");
            line.push_back('\n');
            break;
        }
        if (is(c, VERASE) || c == '\b' || c == 0x7f) {
            rub_out(con, line);
        } else if (is(c, VKILL)) {
            while (rub_out(con, line)) {
            }
        } else if (is(c, VWERASE)) {
            while (!line.empty() && is_blank(line.back()) && rub_out(con, line)) {
            }
            while (!line.empty() && !is_blank(line.back()) && rub_out(con, line)) {
            }
        } else if ((c >= 0x20 || c == '\t') && !key.echo.empty()) {
            line += key.echo;
            echo_typed(con, key.echo);
        }
    }
    con.buffer.insert(con.buffer.begin(), line.begin(), line.end());
    line.clear();
    con.resumes_seen = guard.resumes;
    return true;
}

}  // namespace

void restore_terminal() {
    guard.taken = 0;
    put_back_saved();
}

void ignore_file_size_signal() { signal(SIGXFSZ, SIG_IGN); }

void open_console(Console& con, int fd) {
    ignore_file_size_signal();
    con = Console{};
    con.fd = fd;
    con.is_terminal = isatty(fd) != 0;
    if (con.is_terminal) {
        install_guard(fd);
        track_screen();
    }
    take_terminal(con);
}

std::string read_word(Console& con) {
    prepare_read(con);
    con.held = TerminalKey{};  // a key held for a key question is no part of a typed word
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
    prepare_read(con);
    con.held = TerminalKey{};
    std::string line;
    for (int c = take(con); c >= 0 && c != '\n'; c = take(con)) line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    con.mid_line = false;
    return line;
}

NumberResult read_unsigned(Console& con, std::uint32_t& value) {
    prepare_read(con);
    con.held = TerminalKey{};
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
    prepare_read(con);
    if (con.mid_line) {
        discard_line(con);
        con.mid_line = false;
    }
    if (!con.is_terminal) {
        int first = take(con);
        const int key = (first < 0 || first == '\n' || first == '\r') ? key_enter : first;
        if (first >= 0 && first != '\n') discard_line(con);
        if (echo) {
            std::putchar(key);
            flush_output(con);
        }
        return key;
    }
    TerminalKey key;
    std::swap(key, con.held);
    if (key.code < 0) key = read_terminal_key(con);
    if (key.code < 0 || key.code == '\n') key = {key_enter, "\r"};
    if (echo) {
        std::fputs(key.echo.c_str(), stdout);
        flush_output(con);
    }
    return key.code;
}

bool key_waiting(Console& con) {
    prepare_read(con, true);
    auto ready = [&con] {
        pollfd p{con.fd, POLLIN, 0};
        return !con.at_end && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)) != 0;
    };
    if (con.is_terminal) {
        // The line end after a typed word belongs to that answer, not to the next question.
        if (con.mid_line) {
            const auto rest = con.buffer.begin() + static_cast<std::ptrdiff_t>(con.position);
            const auto end = std::find(rest, con.buffer.end(), '\n');
            if (end != con.buffer.end()) {
                con.position = static_cast<std::size_t>(end - con.buffer.begin()) + 1;
                con.mid_line = false;
            }
        }
        if (con.held.code >= 0 || buffered(con) > 0) return true;
        // One key, not a whole line, counts. A key there is read whole at once, so that the tail
        // of an escape sequence is never a key of its own.
        const bool waiting = ready();
        if (waiting) con.held = read_terminal_key(con);
        if (waiting && con.held.code < 0) con.held = {key_enter, "\r"};  // a hang-up reads as Enter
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
