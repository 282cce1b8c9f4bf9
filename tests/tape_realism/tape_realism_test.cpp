// Worn tapes captured by tramula from files and decoded by brimolt: every block back, none extra.
#include <gtest/gtest.h>

#include "capture_support.h"
#include "tape_realism.h"

namespace {

TEST(TapeRealism, WornDecksDecodeWhole) {
    testsupport::ScratchDir dir;
    const auto wav = dir / "tape.wav", smp = dir / "tape.smp", out = dir / "out.tap";
    for (std::size_t i = 0; i < realism::decoded_whole; ++i) {
        const realism::Deck& deck = realism::decks()[i];
        SCOPED_TRACE(deck.name);
        const auto blocks = realism::sample_blocks(deck.seed);
        ASSERT_TRUE(realism::write_wav(wav, realism::render(blocks, deck, 44100), 44100));
        ASSERT_EQ(capture::capture_file(wav, smp, "").status, 0);
        auto decoded = capture::decode(smp, out);
        EXPECT_EQ(capture::load_errors(decoded.out), 0) << decoded.out;
        EXPECT_EQ(testsupport::read_file(out), realism::tap_file(blocks)) << decoded.out;
    }
}

}  // namespace
