// Fuzz target: brimolt --report's rows and the data behind each block's picture, over an SMP
// stream decoded as brimolt decodes it, with the windows and counts checked against the
// recording. The drawing is left out: loading fonts for every input would make fuzzing crawl.
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <span>
#include <vector>

#include "cycle_decoder.h"
#include "report.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::uint8_t> buffer(65536);
    decoder::TapeDecoder d;
    decoder::decoder_reset(d, buffer);
    brimolt::Report report;
    const std::span<const std::int8_t> recording(reinterpret_cast<const std::int8_t*>(data), size);
    for (std::span<const std::int8_t> rest = recording; !rest.empty();) {
        decoder::Event event = decoder::Event::none;
        rest = rest.subspan(decoder::decoder_feed(d, rest, event));
        if (event == decoder::Event::block_ended) brimolt::note_block(report, d);
    }
    if (decoder::decoder_finish(d) == decoder::Event::block_ended) brimolt::note_block(report, d);

    for (const brimolt::ReportBlock& block : report.blocks) {
        check(block.pilot_start < block.data_start && block.data_start <= block.data_end &&
              block.data_end < block.block_end && block.block_end <= size);
        (void)brimolt::block_line(block);
        const brimolt::SampleRange range = brimolt::picture_range(block, size);
        check(range.first <= block.pilot_start && range.last <= size && range.first < range.last);
        const brimolt::BlockPicture picture =
            brimolt::block_picture(block, recording.subspan(range.first, range.last - range.first), range, size);
        const brimolt::WaveformWindow& w = picture.waveform;
        const std::uint64_t last = w.first + w.samples.size();
        check(w.first >= range.first && last <= range.last);
        check(w.first <= w.end_cycle_start && w.end_cycle_start < w.end_cycle_end && w.end_cycle_end <= size);
        for (std::size_t i = 0; i < w.boundaries.size(); ++i)
            check(w.boundaries[i] >= w.first && w.boundaries[i] < last &&
                  (i == 0 || w.boundaries[i] > w.boundaries[i - 1]));
        // Eight bit cycles a byte, and the cycle that ended the block unless the recording cut it.
        const auto& h = picture.histogram;
        const std::uint64_t data_cycles = std::accumulate(h.data.begin(), h.data.end(), std::uint64_t{0});
        check(data_cycles >= std::uint64_t{block.length} * 8);
        check(std::accumulate(h.pilot.begin(), h.pilot.end(), std::uint64_t{0}) == block.pilot_cycles);
    }
    return 0;
}
