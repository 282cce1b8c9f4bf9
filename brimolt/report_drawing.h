// brimolt --report: the pictures, drawn with cairo from data that report.h computes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "report.h"

namespace brimolt {

// Sizes of the pictures in pixels.
inline constexpr int tape_picture_width = 1200;
inline constexpr int tape_picture_height = 240;
inline constexpr int block_picture_width = 1000;
inline constexpr int block_picture_height = 760;

// tape.png, into `file`: the whole recording of `total_samples` as a time line in the tape's own
// seconds (`clock`), a bar per block, the pilot part lighter, passed and failed blocks in their
// own colours. 0, or the error number.
int draw_tape(std::FILE* file, std::span<const ReportBlock> blocks, const TapeClock& clock,
              std::uint64_t total_samples);

// block-NN.png, into `file`: the histogram of the block's cycle lengths over the pilot and bit
// windows, and the waveform around the cycle that ended it, marked with the tape's time there.
// 0, or the error number.
int draw_block(std::FILE* file, const ReportBlock& block, const BlockPicture& picture, const TapeClock& clock);

// Lets cairo drop the fonts it keeps between pictures, once there are no more to draw.
void release_drawing();

}  // namespace brimolt
