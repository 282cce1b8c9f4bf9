// Writes the worn-deck corpus to a directory: for each case a WAV at 44.1 kHz and the TAP it holds.
#include <cstdio>

#include "tape_realism.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tape_realism_render DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    for (std::size_t i = 0; i < realism::decks().size(); ++i) {
        const realism::Deck& deck = realism::decks()[i];
        const auto blocks = realism::sample_blocks(deck.seed);
        const auto tap = realism::tap_file(blocks);
        const std::string base = (dir / ("case" + std::to_string(i))).string();
        std::FILE* f = std::fopen((base + ".tap").c_str(), "wb");
        if (!f || std::fwrite(tap.data(), 1, tap.size(), f) != tap.size() || std::fclose(f) != 0) return 1;
        if (!realism::write_wav(base + ".wav", realism::render(blocks, deck, 44100), 44100)) return 1;
        std::printf("case%zu\t%s\n", i, deck.name);
    }
    return 0;
}
