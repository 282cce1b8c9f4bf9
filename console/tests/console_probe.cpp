// A tiny program over the console library for terminal tests: words and keys in turn.
#include <cstdio>

#include "console.h"

int main() {
    console::Console con;
    console::open_console(con);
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
