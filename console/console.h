// Console input for the interactive programs: words, numbers, lines and single keys,
// from a terminal or from piped input alike.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace console {

// Code that a key question returns for Enter (and for end of piped input).
inline constexpr int key_enter = '\r';

enum class NumberResult { ok, not_a_number, end_of_input };

// A key read whole at the terminal: its code and what echoing it prints.
struct TerminalKey {
    int code = -1;
    std::string echo;
};

// Input state of one program: stdin (or a test's pipe) read through our own buffer,
// so that "is a key waiting" can look at what is buffered without blocking.
struct Console {
    int fd = 0;
    bool is_terminal = false;
    std::vector<char> buffer;     // bytes read from fd and not yet consumed
    std::size_t position = 0;     // next unconsumed byte of buffer
    bool at_end = false;          // fd reported end of input
    bool mid_line = false;        // the line end after the last word or number is still unread
    TerminalKey held;             // terminal: a key that key_waiting read, kept for the next key question
    int resumes_seen = 0;         // terminal: the count of resumes when the buffer was last filled
    // Terminal: the question is shown again after a stop, as the screen had it: the prompt is the
    // text of its last line on standard output when it was asked (empty where standard output is
    // no terminal), typed the answer so far on the line being edited.
    std::string prompt;
    std::string typed;
    int resumes_shown = 0;        // terminal: the count of resumes when the question last showed
    bool asking = false;          // key_waiting's question, open until a read takes the key
    int output_error = 0;         // errno of the first failed flush of standard output, or 0
};

// Sets up console input over fd. A terminal is kept in single-key mode without echo from here
// on, the console echoing what it reads to the terminal itself (a key typed early shows once, a
// line is edited as in the terminal's line mode, UTF-8 only where the terminal is set for it);
// the terminal settings are put back on every way out (normal exit, every signal that would end
// the program, the signal then ending it all the same) and while the program is stopped
// (Ctrl-Z), and for a key question to go on in single-key mode after `fg`, the question that
// waits shown again on a line of its own with what was typed of the answer. Where standard output
// is the terminal too, it is then kept track of for that (it becomes a stream of the console's
// own, writing to the same descriptor). Calls ignore_file_size_signal, terminal or not.
void open_console(Console& con, int fd = 0);

// Ignores SIGXFSZ, so that a write past the file size limit (`ulimit -f`) fails with EFBIG and is
// reported like any failed write instead of ending the program without a word. For a program
// that has no console.
void ignore_file_size_signal();

// One whitespace-free word, leading white space skipped; empty at end of input.
std::string read_word(Console& con);

// The rest of the current line, without its line end; empty at end of input.
std::string read_line(Console& con);

// One unsigned decimal number, leading white space skipped. A reply that is not a number
// is discarded up to the end of its line so that a repeated prompt does not meet it again.
NumberResult read_unsigned(Console& con, std::uint32_t& value);

// One key without waiting for Enter. Terminal: a key that sends
// several bytes (an escape sequence, a UTF-8 letter) is one key, an escape sequence coming back
// as its first byte, ESC. Piped: one line, its first character being the key and an empty line
// Enter. End of input answers Enter.
int read_key(Console& con, bool echo);

// True when a key press (terminal) or a whole line (piped) can be read without blocking. At the
// terminal the key is taken whole then and kept for the next key question.
bool key_waiting(Console& con);

// Puts back the terminal settings saved by open_console; safe to call more than once. A read
// after it takes the terminal again.
void restore_terminal();

}  // namespace console
