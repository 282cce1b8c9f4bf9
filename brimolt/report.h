// brimolt --report: where each block lies in the recording, how it ended, and the data behind the
// pictures of a block that failed. Gathered from the decoder as blocks end; the samples of a
// failed block are read again from the SMP only when the report is written, so decoding pays
// nothing for it, and a stretch at a time, so that a block of any length costs the same memory.
// The report's files are written under temporary names in the directory held open from the
// start, and put in place together once all of them are whole.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "cycle_decoder.h"
#include "files.h"

namespace brimolt {

// Samples per second of a 1500-baud recording, the rate every SMP is taken at for its speed.
inline constexpr double samples_per_second = 11111.0;
// A pilot cycle as the Spectrum's ROM writes it: two half-cycles of 2168 T-states at 3.5 MHz.
// Against it each block's measured pilot cycle tells how many samples a second of tape took,
// whatever the deck's speed or tramula's correction of it.
inline constexpr double pilot_cycle_seconds = 2.0 * 2168.0 / 3.5e6;
// Samples of the waveform shown on either side of the cycle that ended a block.
inline constexpr std::uint64_t waveform_margin = 250;
// Histogram bins: one per cycle length; the last one also holds every longer cycle.
inline constexpr std::size_t histogram_bins = 25;
// Block pictures drawn at most, the first ones in the recording: a long stretch of noise can
// make thousands of blocks, each picture some 100 KB and 10 ms.
inline constexpr std::uint32_t picture_cap = 100;

// printf into a string of any length: a directory's name may be long.
template <typename... Args>
std::string format(const char* form, Args... args) {
    std::string s(static_cast<std::size_t>(std::snprintf(nullptr, 0, form, args...)), '\0');
    std::snprintf(s.data(), s.size() + 1, form, args...);
    return s;
}

// One block as the report lists it, in the order found.
struct ReportBlock {
    std::uint32_t number = 0;       // from 1
    std::uint64_t pilot_start = 0;  // first sample of the pilot run that was found
    std::uint64_t data_start = 0;   // first sample of the first data cycle
    // Where the block's signal ended: the first sample of the cycle that ended it (or that the
    // end of the recording cut off); at the length limit, the sample after its last cycle.
    std::uint64_t data_end = 0;
    std::uint64_t block_end = 0;     // where the search for the next block began
    std::uint64_t pilot_cycles = 0;  // cycles of the pilot tone, the ten that found it included
    std::uint32_t length = 0;        // bytes
    bool check_passed = false;
    decoder::BlockEnd end = decoder::BlockEnd::no_bit;
    // Samples in the cycle that ended the block (a cycle that is no bit, a weak one), however
    // long: a gap of silence is one long cycle.
    std::uint64_t end_cycle_length = 0;
    double pilot_mean_length = 0.0;  // samples per pilot cycle
    // Bits of a byte left unfinished when the recording ended inside the block (BlockEnd::input_end).
    std::uint8_t partial_bits = 0;
};

// The tape's own time: seconds into the tape from where the recording began, at the tape's true
// speed. From each block's pilot tone up to the next block's, a second of tape is the samples that
// the block's pilot cycle gives; before the first pilot, the first block's; with no block, the
// nominal 11111 samples per second.
struct TapeClock {
    struct Stretch {
        std::uint64_t from = 0;  // the recording sample where it begins
        double seconds = 0.0;    // the tape's time there
        double rate = samples_per_second;  // samples per second of tape
    };
    std::vector<Stretch> stretches;  // in order, the first from sample 0; empty: nominal
};
TapeClock tape_clock(std::span<const ReportBlock> blocks);
double tape_seconds(const TapeClock& clock, std::uint64_t sample);

// An open descriptor, closed when its owner goes.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int fd_) : fd(fd_) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept;
    ~Descriptor();
};

struct Report {
    std::string dir;  // empty: no report was asked for, or it cannot be written
    // The directory, open from prepare_report on and locked for this run alone: every file is
    // made and replaced through it, so that a link planted in it is never followed.
    Descriptor dir_fd;
    std::vector<ReportBlock> blocks;
};

// Makes the directory if it is missing (its parent must exist), opens and locks it, and checks
// that a report can be made in it; none of the files it would replace may be the SMP or the TAP
// open on `smp_fd` and `tap_fd`. An earlier report stays as it is until write_report replaces
// it. A failure (another run holding the directory included) is reported on standard error,
// `dir` is cleared and the result is false.
bool prepare_report(Report& report, int smp_fd, int tap_fd);

// Notes the block that the decoder has just ended. False when there was no memory for it: that
// is reported and the report dropped.
bool note_block(Report& report, const decoder::TapeDecoder& d);

// Drops the report without writing it; the earlier report stays.
void drop_report(Report& report);

// A block that did not end at a cycle that is no bit (a weak cycle, the length limit or the end
// of the recording): the tape went on past what could be read, or stopped inside the block. A
// block that loaded correctly and that the end of the recording met after its last whole byte
// is the tape's last block followed by silence, and did not end early.
bool ended_early(const ReportBlock& block);

// A block that gets a picture of its own: it failed its check or ended early.
inline bool needs_picture(const ReportBlock& block) { return !block.check_passed || ended_early(block); }

// How the block ended, as report.txt says it ("un ciclo de 20 muestras que no es bit").
std::string end_description(const ReportBlock& block);

// "1 byte", "2 bytes".
std::string byte_count(std::uint32_t bytes);

// The line of report.txt for one block, its times on `clock`, and the closing line; each ends in
// "\n".
std::string block_line(const ReportBlock& block, const TapeClock& clock = {});
std::string summary_line(std::span<const ReportBlock> blocks);

// Counts of cycle lengths, the pilot tone (with the sync) apart from the data.
struct CycleHistogram {
    std::array<std::uint32_t, histogram_bins> pilot{};
    std::array<std::uint32_t, histogram_bins> data{};
};

// The stretch of waveform drawn around the cycle that ended a block.
struct WaveformWindow {
    std::uint64_t first = 0;  // recording sample of samples[0]
    std::vector<std::int8_t> samples;
    std::vector<std::uint64_t> boundaries;  // where each cycle in the window begins, in order
    std::uint64_t end_cycle_start = 0;      // the cycle that ended the block: [start, end)
    std::uint64_t end_cycle_end = 0;
};

struct BlockPicture {
    CycleHistogram histogram;
    WaveformWindow waveform;
};

// The range of recording samples that a block's picture is made from: [first, last).
struct SampleRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};
SampleRange picture_range(const ReportBlock& block, std::uint64_t total_samples);

// Cycles measured from a fresh start, as the decoder does after a reset, over the recording
// samples [from, to).
struct CycleRun {
    decoder::CycleMeter meter;
    std::uint64_t from = 0, to = 0;
    std::uint64_t open_start = 0;  // where the cycle not yet closed began
    std::uint64_t closed = 0;      // cycles closed so far
    std::uint64_t last_start = 0;  // where the last closed cycle began
    std::vector<std::uint64_t> kept_starts;  // starts of closed cycles inside the kept stretch
};

// A block's picture gathered from the samples of picture_range fed in order, in memory that does
// not grow with the block: the histogram's counts as the cycles close, and only the stretch of
// samples around the block's end that the waveform can show.
struct PictureBuilder {
    ReportBlock block;
    std::uint64_t total_samples = 0;
    std::uint64_t next = 0;  // the recording sample that the next one fed is
    CycleRun pilot, data, after;
    std::uint64_t keep_first = 0, keep_last = 0;  // the stretch kept: [keep_first, keep_last)
    std::vector<std::int8_t> kept;
    BlockPicture picture;
};
void picture_start(PictureBuilder& builder, const ReportBlock& block, std::uint64_t total_samples);
// The next samples of the block's range, in order.
void picture_feed(PictureBuilder& builder, std::span<const std::int8_t> samples);
// Once the whole range is fed.
BlockPicture picture_finish(PictureBuilder& builder);

// The data behind a block's picture, from the samples of picture_range (`samples`, the first of
// them being recording sample range.first) of a recording of `total_samples`.
BlockPicture block_picture(const ReportBlock& block, std::span<const std::int8_t> samples, SampleRange range,
                           std::uint64_t total_samples);

// Writes report.txt, tape.png and a block-NN.png for each of the first picture_cap blocks that
// need one, reading the samples of those blocks again from the SMP open on `smp_fd`. The files go
// in whole or not at all: each is written under a temporary name and all are renamed into place
// at the end, report.txt last, then the block pictures of an earlier report that this one has no
// picture for are removed; a signal that ends the program meanwhile removes the temporary files.
// The first failure ends it, is reported once on standard error, and leaves the earlier report;
// false then.
bool write_report(Report& report, int smp_fd, std::uint64_t total_samples);

// The name of a block's picture: block-01.png and on, wider past 99.
std::string block_picture_name(std::uint32_t number);

}  // namespace brimolt
