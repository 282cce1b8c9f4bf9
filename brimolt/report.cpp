// brimolt --report: the block rows, report.txt, and the data behind each picture.
#include "report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "errors.h"
#include "report_drawing.h"
#include "texts.h"

namespace brimolt {
namespace {

constexpr char text_name[] = "report.txt";
constexpr char tape_name[] = "tape.png";

std::string in_dir(const Report& report, const std::string& name) { return report.dir + "/" + name; }

void report_failure(const std::string& path, int error) {
    console::report_error(format(texts::report_not_written, path.c_str(), std::strerror(error)).c_str());
}

// block-NN.png: the pictures that an earlier report may have left.
bool is_block_picture(const std::string& name) {
    constexpr std::size_t prefix = 6, suffix = 4;  // "block-", ".png"
    if (name.size() <= prefix + suffix || name.compare(0, prefix, "block-") != 0 ||
        name.compare(name.size() - suffix, suffix, ".png") != 0)
        return false;
    return std::all_of(name.begin() + prefix, name.end() - suffix, [](char c) { return c >= '0' && c <= '9'; });
}

// The user's own files are never replaced, whatever they are named.
bool is_users_file(const std::string& path, int smp_fd, int tap_fd) {
    return console::names_open_file(path.c_str(), smp_fd) || console::names_open_file(path.c_str(), tap_fd);
}

// Only the last part of the path is made: a missing parent is more likely a typing error than a
// wish for a tree of folders.
int make_directory(const std::string& dir) {
    if (mkdir(dir.c_str(), 0777) == 0) return 0;
    if (errno != EEXIST) return errno;
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0) return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

double seconds(std::uint64_t sample) { return static_cast<double>(sample) / samples_per_second; }

std::uint64_t before(std::uint64_t sample, std::uint64_t distance) { return sample > distance ? sample - distance : 0; }

// Reads recording samples [range.first, range.last) from the SMP without moving its stream.
int read_samples(int fd, SampleRange range, std::vector<std::int8_t>& samples) {
    samples.resize(range.last - range.first);
    std::size_t done = 0;
    while (done < samples.size()) {
        const ssize_t got =
            pread(fd, samples.data() + done, samples.size() - done, static_cast<off_t>(range.first + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return EIO;  // the recording is shorter than when it was decoded
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

// Why a report cannot be had: the path concerned and its error, or a report name that is one of
// the user's own files.
struct Refusal {
    std::string path;
    int error = 0;
    bool users_file = false;
};

// Removes report.txt, tape.png and every block-NN.png, unless one of them is the SMP or the TAP.
Refusal clear_earlier_report(const Report& report, int smp_fd, int tap_fd) {
    std::vector<std::string> old{in_dir(report, text_name), in_dir(report, tape_name)};
    std::error_code ec;
    for (std::filesystem::directory_iterator it(report.dir, ec), end; !ec && it != end; it.increment(ec))
        if (is_block_picture(it->path().filename().string())) old.push_back(it->path().string());
    if (ec) return {report.dir, ec.value()};
    for (const std::string& path : old)
        if (is_users_file(path, smp_fd, tap_fd)) return {path, 0, true};
    for (const std::string& path : old)
        if (unlink(path.c_str()) != 0 && errno != ENOENT) return {path, errno};
    return {};
}

void add_boundaries(const MeasuredCycles& measured, std::vector<std::uint64_t>& boundaries) {
    for (const Cycle& c : measured.cycles) boundaries.push_back(c.start);
    boundaries.push_back(measured.open_start);
}

}  // namespace

ReportOption find_report_option(int argc, const char* const* argv, std::string& dir) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--report") != 0) continue;
        if (i + 1 >= argc || argv[i + 1][0] == '\0') return ReportOption::missing_dir;
        dir = argv[i + 1];
        return ReportOption::given;
    }
    return ReportOption::none;
}

bool prepare_report(Report& report, int smp_fd, int tap_fd) {
    Refusal refusal{report.dir, make_directory(report.dir)};
    if (refusal.error == 0) refusal = clear_earlier_report(report, smp_fd, tap_fd);
    if (refusal.error == 0 && !refusal.users_file) {
        errno = 0;
        report.text = console::open_file(in_dir(report, text_name), "w");
        if (report.text) return true;
        refusal = {in_dir(report, text_name), errno != 0 ? errno : EISDIR};
    }
    if (refusal.users_file)
        console::report_error(format(texts::report_not_written, report.dir.c_str(),
                                     format(texts::report_would_replace, refusal.path.c_str()).c_str())
                                  .c_str());
    else
        report_failure(refusal.path, refusal.error);
    report.dir.clear();
    return false;
}

void note_block(Report& report, const decoder::TapeDecoder& d) {
    ReportBlock block;
    block.number = static_cast<std::uint32_t>(report.blocks.size() + 1);
    block.pilot_start = d.pilot_start;
    block.data_start = d.data_start;
    block.data_end = d.end_cycle_start;
    block.block_end = d.block_end;
    block.pilot_cycles = d.pilot_cycles;
    block.length = d.tape_block_length;
    block.check_passed = d.block_xor == 0;
    block.end = d.end;
    // The closing sample of the block's last cycle is block_end - 1; the meter's own length
    // stops counting at 255.
    if (d.end == decoder::BlockEnd::no_bit || d.end == decoder::BlockEnd::weak_cycle)
        block.end_cycle_length = d.block_end - 1 - d.end_cycle_start;
    block.pilot_mean_length = decoder::pilot_mean_length(d);
    report.blocks.push_back(block);
}

std::string end_description(const ReportBlock& block) {
    switch (block.end) {
        case decoder::BlockEnd::no_bit:
            return format(texts::report_end_no_bit, static_cast<unsigned long long>(block.end_cycle_length));
        case decoder::BlockEnd::weak_cycle:
            return format(texts::report_end_weak, static_cast<unsigned long long>(block.end_cycle_length));
        case decoder::BlockEnd::length_limit:
            return texts::report_end_limit;
        case decoder::BlockEnd::input_end:
            return texts::report_end_input;
    }
    return "";
}

bool ended_early(const ReportBlock& block) { return block.end != decoder::BlockEnd::no_bit; }

std::string block_line(const ReportBlock& block) {
    return format(texts::report_block_line, block.number, static_cast<unsigned long long>(block.pilot_start),
                  seconds(block.pilot_start), static_cast<unsigned long long>(block.data_start),
                  seconds(block.data_start), static_cast<unsigned long long>(block.data_end), seconds(block.data_end),
                  block.length, block.check_passed ? texts::report_check_passed : texts::report_check_failed,
                  end_description(block).c_str(), static_cast<unsigned long long>(block.pilot_cycles),
                  block.pilot_mean_length);
}

std::string summary_line(std::span<const ReportBlock> blocks) {
    const auto failed =
        std::count_if(blocks.begin(), blocks.end(), [](const ReportBlock& b) { return !b.check_passed; });
    return format(texts::report_summary, static_cast<unsigned>(blocks.size()), static_cast<unsigned>(failed));
}

std::string block_picture_name(std::uint32_t number) { return format("block-%02u.png", number); }

MeasuredCycles measure_cycles(std::span<const std::int8_t> samples, std::uint64_t first) {
    MeasuredCycles measured;
    measured.open_start = first;
    decoder::CycleMeter meter;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::uint8_t length = 0, amplitude = 0;
        if (decoder::measure_cycle(meter, samples[i], length, amplitude) != 0) continue;
        measured.cycles.push_back({measured.open_start, length, amplitude});
        measured.open_start = first + i;  // the closing sample begins the next cycle
    }
    return measured;
}

SampleRange picture_range(const ReportBlock& block, std::uint64_t total_samples) {
    // The window never starts before the data's first cycle less the margin, nor ends past the
    // block's end plus the margin.
    return {std::min(block.pilot_start, before(block.data_start, waveform_margin)),
            std::min(total_samples, block.block_end + waveform_margin)};
}

BlockPicture block_picture(const ReportBlock& block, std::span<const std::int8_t> samples, SampleRange range,
                           std::uint64_t total_samples) {
    const auto part = [&](std::uint64_t from, std::uint64_t to) {
        from = std::clamp(from, range.first, range.last);
        to = std::clamp(to, from, range.last);
        return samples.subspan(from - range.first, to - from);
    };
    BlockPicture picture;
    // The pilot as the decoder counted it, then the data from the first data cycle on, measured
    // the way the decoder measured them.
    const MeasuredCycles pilot = measure_cycles(part(block.pilot_start, block.data_start), block.pilot_start);
    const MeasuredCycles data = measure_cycles(part(block.data_start, block.block_end), block.data_start);
    const std::size_t pilot_count = std::min<std::size_t>(pilot.cycles.size(), block.pilot_cycles);
    for (std::size_t i = 0; i < pilot_count; ++i)
        ++picture.histogram.pilot[std::min<std::size_t>(pilot.cycles[i].length, histogram_bins - 1)];
    for (const Cycle& c : data.cycles) ++picture.histogram.data[std::min<std::size_t>(c.length, histogram_bins - 1)];

    // The cycle that ended the block; at the length limit, the block's last cycle.
    WaveformWindow& w = picture.waveform;
    w.end_cycle_start = block.data_end;
    w.end_cycle_end = block.end == decoder::BlockEnd::input_end ? block.block_end : block.block_end - 1;
    if (block.end == decoder::BlockEnd::length_limit && !data.cycles.empty()) {
        w.end_cycle_start = data.cycles.back().start;
        w.end_cycle_end = block.data_end;
    }
    // A long cycle (silence) is shown only in part: the window stays a few margins wide.
    w.first = before(w.end_cycle_start, waveform_margin);
    const std::uint64_t last =
        std::min({total_samples, w.end_cycle_end + waveform_margin, w.end_cycle_start + 2 * waveform_margin});
    const auto shown = part(w.first, last);
    w.samples.assign(shown.begin(), shown.end());

    // Past the block the decoder started afresh on the sample after the one that closed it.
    const MeasuredCycles after = measure_cycles(part(block.block_end, last), block.block_end);
    std::vector<std::uint64_t> all;
    add_boundaries(pilot, all);
    add_boundaries(data, all);
    if (block.block_end < last) add_boundaries(after, all);
    // The sample that closed the block's last cycle was dropped, so the next search began one
    // sample on: one boundary stands for both.
    for (std::uint64_t b : all)
        if (b >= w.first && b < last && (w.boundaries.empty() || b > w.boundaries.back() + 1))
            w.boundaries.push_back(b);
    return picture;
}

bool write_report(Report& report, int smp_fd, std::uint64_t total_samples) {
    if (report.dir.empty()) return true;
    bool written = true;
    std::string text;
    for (const ReportBlock& block : report.blocks) text += block_line(block);
    text += summary_line(report.blocks);
    errno = 0;
    std::fwrite(text.data(), 1, text.size(), report.text.get());
    int error = std::ferror(report.text.get()) ? (errno != 0 ? errno : EIO) : 0;
    const int close_error = console::close_file(report.text);
    if (error == 0) error = close_error;
    if (error != 0) {
        report_failure(in_dir(report, text_name), error);
        unlink(in_dir(report, text_name).c_str());  // a report cut short would pass for a whole one
        written = false;
    }

    error = draw_tape(in_dir(report, tape_name), report.blocks, total_samples);
    if (error != 0) {
        report_failure(in_dir(report, tape_name), error);
        written = false;
    }

    std::vector<std::int8_t> samples;
    for (const ReportBlock& block : report.blocks) {
        if (!needs_picture(block)) continue;
        const SampleRange range = picture_range(block, total_samples);
        error = read_samples(smp_fd, range, samples);
        if (error != 0) {
            console::report_error(format(texts::report_samples_lost, block.number, std::strerror(error)).c_str());
            written = false;
            continue;
        }
        const std::string path = in_dir(report, block_picture_name(block.number));
        error = draw_block(path, block, block_picture(block, samples, range, total_samples));
        if (error != 0) {
            report_failure(path, error);
            written = false;
        }
    }
    release_drawing();
    return written;
}

}  // namespace brimolt
