// Piped console input: words, numbers, lines and keys as a script feeds them.
#include "console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

// A console reading from a pipe that holds the given text; the write end stays open when
// keep_open is set, so that the input has not ended yet.
struct PipedConsole {
    // The text is written into the pipe before the console opens. Closing the write end makes the
    // reads reach end of input once the text is used up.
    explicit PipedConsole(const std::string& text, bool keep_open = false) {
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        if (!keep_open) {
            close(fds[1]);
            fds[1] = -1;
        }
        console::open_console(con, fds[0]);
    }
    // The write end is closed here only if keep_open left it open.
    ~PipedConsole() {
        close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
    }
    int fds[2] = {-1, -1};
    console::Console con;
};

TEST(PipedConsole, KeyAfterWordTakesTheNextLine) {
    // The word takes "juego.smp"; the rest of its line, " extra words", answers no key, so the
    // next key is 'n'. The empty line then gives Enter, and so does end of input.
    PipedConsole p("juego.smp extra words\nn\nS\n\n");
    EXPECT_EQ(console::read_word(p.con), "juego.smp");
    EXPECT_EQ(console::read_key(p.con, false), 'n');
    EXPECT_EQ(console::read_key(p.con, false), 'S');
    EXPECT_EQ(console::read_key(p.con, false), console::key_enter);
    EXPECT_EQ(console::read_key(p.con, false), console::key_enter);  // end of input
    EXPECT_EQ(console::read_word(p.con), "");
}

TEST(PipedConsole, KeyLineKeepsOnlyItsFirstCharacter) {
    PipedConsole p("no\nyes\n");
    EXPECT_EQ(console::read_key(p.con, false), 'n');
    EXPECT_EQ(console::read_key(p.con, false), 'y');
}

TEST(PipedConsole, WordsSkipBlankLines) {
    // Leading line ends, blanks and tabs are skipped. "b.bin" has no line end yet is still a word.
    PipedConsole p("\n\n  a.tap\n\tb.bin");
    EXPECT_EQ(console::read_word(p.con), "a.tap");
    EXPECT_EQ(console::read_word(p.con), "b.bin");
    EXPECT_EQ(console::read_word(p.con), "");
}

TEST(PipedConsole, LinesKeepTheirBlanks) {
    // "\r\n" ends a line like "\n", with the CR dropped, while the blank inside the name is kept.
    PipedConsole p("mi juego.z80\r\nsalida.sp\n");
    EXPECT_EQ(console::read_line(p.con), "mi juego.z80");
    EXPECT_EQ(console::read_line(p.con), "salida.sp");
    EXPECT_EQ(console::read_line(p.con), "");
}

TEST(PipedConsole, NumbersAndRepliesThatAreNoNumbers) {
    // The whole line "abc def" is dropped, value keeping 7. " 1800" passes its leading blank.
    // 99999999999 is larger than 32 bits and comes back ok as UINT32_MAX.
    PipedConsole p("abc def\n 1800\n99999999999\n");
    std::uint32_t value = 7;
    EXPECT_EQ(console::read_unsigned(p.con, value), console::NumberResult::not_a_number);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(console::read_unsigned(p.con, value), console::NumberResult::ok);
    EXPECT_EQ(value, 1800u);
    EXPECT_EQ(console::read_unsigned(p.con, value), console::NumberResult::ok);
    EXPECT_EQ(value, UINT32_MAX);
    EXPECT_EQ(console::read_unsigned(p.con, value), console::NumberResult::end_of_input);
}

TEST(PipedConsole, KeyWaitingNeedsAWholeLine) {
    // With the write end open, "x" without a line end is not yet a whole line, so no key is
    // waiting.
    PipedConsole partial("x", true);
    EXPECT_FALSE(console::key_waiting(partial.con));
    PipedConsole whole("x\n", true);
    EXPECT_TRUE(console::key_waiting(whole.con));
    EXPECT_EQ(console::read_key(whole.con, false), 'x');
    EXPECT_FALSE(console::key_waiting(whole.con));
    PipedConsole ended("");
    EXPECT_FALSE(console::key_waiting(ended.con));
}

}  // namespace
