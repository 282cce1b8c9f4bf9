// A tiny program over the console library for terminal tests: words and keys in turn, or with
// the argument "waiting", the "is a key waiting" test before a key and a word; with "late",
// words and keys after a busy spell; with "breaks", a key question whose text ends in line ends.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "console.h"

namespace {

int words_and_keys(console::Console& con) {
    std::printf("word?");
    std::string word = console::read_word(con);
    std::printf("[%s]key?", word.c_str());
    int key = console::read_key(con, true);
    std::printf("[%d]again?", key);
    word = console::read_word(con);
    std::printf("[%s]key?", word.c_str());
    int key2 = console::read_key(con, false);
    std::printf("[%d]done\n", key2);
    return 0;
}

// Waits for a key as a capture loop does, then asks whether one is still waiting before and
// after reading it.
int waiting(console::Console& con) {
    std::printf("wait?");
    std::fflush(stdout);
    while (!console::key_waiting(con)) usleep(1000);
    std::printf("[%d]", console::key_waiting(con) ? 1 : 0);
    const int key = console::read_key(con, false);
    std::printf("[%d][%d]word?", key, console::key_waiting(con) ? 1 : 0);
    const std::string word = console::read_word(con);
    std::printf("[%s]done\n", word.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    console::Console con;
    console::open_console(con);
    if (argc > 1 && std::strcmp(argv[1], "waiting") == 0) return waiting(con);
    if (argc > 1 && std::strcmp(argv[1], "breaks") == 0) {
        std::printf("key?\n\n");
        std::printf("[%d]done\n", console::read_key(con, false));
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "late") == 0) {
        // Busy for a while before the first question, as a program detecting its hardware.
        std::printf("busy");
        std::fflush(stdout);
        usleep(300000);
        std::printf(".");
    }
    return words_and_keys(con);
}
