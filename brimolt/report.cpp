// brimolt --report: the block rows, report.txt, the data behind each picture, and the report's
// directory: held open and locked for the run, written through temporary files that only a
// complete report renames into place.
#include "report.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "errors.h"
#include "files.h"
#include "report_drawing.h"
#include "texts.h"

namespace brimolt {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) close(fd);
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd >= 0) close(fd);
}

namespace {

constexpr char text_name[] = "report.txt";
constexpr char tape_name[] = "tape.png";

// Samples before the block's end that the waveform may need besides its margin: at the length
// limit it is drawn from the start of the last cycle, a bit of at most 16 samples.
constexpr std::uint64_t waveform_slack = 256;
// The stretch of the SMP read at a time for a picture.
constexpr std::size_t read_chunk = 1 << 16;
// Twice the memory that drawing the pictures takes at its peak (a picture's surface, the fonts).
constexpr std::size_t drawing_headroom = std::size_t{16} << 20;

// The font library does not check its own allocations, and crashes on one that fails: the
// drawing's memory is asked for once before it starts, so that a shortage is said instead.
bool drawing_memory_available() {
    void* memory = mmap(nullptr, drawing_headroom, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return false;
    munmap(memory, drawing_headroom);
    return true;
}

std::string in_dir(const Report& report, const std::string& name) { return report.dir + "/" + name; }

void report_failure(const std::string& path, const char* reason) {
    console::report_error(format(texts::report_not_written, path.c_str(), reason).c_str());
}

void report_failure(const std::string& path, int error) { report_failure(path, std::strerror(error)); }

// block-NN.png: the pictures that an earlier report may have left.
bool is_block_picture(const std::string& name) {
    constexpr std::size_t prefix = 6, suffix = 4;  // "block-", ".png"
    if (name.size() <= prefix + suffix || name.compare(0, prefix, "block-") != 0 ||
        name.compare(name.size() - suffix, suffix, ".png") != 0)
        return false;
    return std::all_of(name.begin() + prefix, name.end() - suffix, [](char c) { return c >= '0' && c <= '9'; });
}

// The temporary files of the report being written, where a signal handler can find them: names
// in fixed storage, the count raised only once a name is whole.
constexpr int max_temporaries = static_cast<int>(picture_cap) + 2;
constexpr std::size_t temporary_name_size = 32;
struct Temporaries {
    volatile sig_atomic_t dir_fd = -1;
    char names[max_temporaries][temporary_name_size]{};
    volatile sig_atomic_t count = 0;
};
Temporaries temporaries;

// The signals that end the program and that a handler can see.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};
constexpr std::size_t ending_signal_count = std::size(ending_signals);
struct sigaction earlier_actions[ending_signal_count];

void remove_temporaries() {
    for (int i = 0; i < temporaries.count; ++i) unlinkat(temporaries.dir_fd, temporaries.names[i], 0);
    temporaries.count = 0;
}

// The action that was there before (the console's, which puts the terminal back, or the
// default) takes the signal once it is returned to.
void remove_on_signal(int sig) {
    remove_temporaries();
    for (std::size_t i = 0; i < ending_signal_count; ++i)
        if (ending_signals[i] == sig) sigaction(sig, &earlier_actions[i], nullptr);
    raise(sig);
}

// Holds back the signals that end the program while it lives.
struct SignalsHeld {
    sigset_t earlier{};
    SignalsHeld() {
        sigset_t set{};
        sigemptyset(&set);
        for (int sig : ending_signals) sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &earlier);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &earlier, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// While the files are written, a signal that ends the program removes them first. A signal that
// is ignored (nohup) stays ignored.
struct RemovalOnSignals {
    bool installed[ending_signal_count]{};
    explicit RemovalOnSignals(int dir_fd) {
        temporaries.dir_fd = dir_fd;
        temporaries.count = 0;
        for (std::size_t i = 0; i < ending_signal_count; ++i) {
            if (sigaction(ending_signals[i], nullptr, &earlier_actions[i]) != 0 ||
                earlier_actions[i].sa_handler == SIG_IGN)
                continue;
            struct sigaction action {};
            action.sa_handler = remove_on_signal;
            sigemptyset(&action.sa_mask);
            for (int sig : ending_signals) sigaddset(&action.sa_mask, sig);
            installed[i] = sigaction(ending_signals[i], &action, nullptr) == 0;
        }
    }
    ~RemovalOnSignals() {
        SignalsHeld held;
        remove_temporaries();
        for (std::size_t i = 0; i < ending_signal_count; ++i)
            if (installed[i]) sigaction(ending_signals[i], &earlier_actions[i], nullptr);
    }
    RemovalOnSignals(const RemovalOnSignals&) = delete;
    RemovalOnSignals& operator=(const RemovalOnSignals&) = delete;
};

// A new empty file under a fresh temporary name, made so that nothing already there, a link
// included, is ever written through, and noted for removal. 0, or the error number.
int make_temporary(int dir_fd, console::FilePtr& file, int& slot) {
    SignalsHeld held;
    if (temporaries.count >= max_temporaries) return EMFILE;
    slot = temporaries.count;
    std::string name;
    const int fd = console::create_temporary(dir_fd, "", ".brimolt-", name);
    if (fd < 0) return errno;
    // Noted where the signal handler can reach it; signals are held, so there is no gap.
    std::snprintf(temporaries.names[slot], temporary_name_size, "%s", name.c_str());
    temporaries.count = slot + 1;
    file.reset(fdopen(fd, "wb"));
    if (file) return 0;
    const int error = errno;
    close(fd);
    return error;  // the file stays noted and goes with the rest
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// The block pictures in the directory, by name; 0, or the error number.
int block_pictures_in(int dir_fd, std::vector<std::string>& names) {
    const int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
    if (!dir) {
        const int error = errno;
        close(fd);
        return error;
    }
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
        if (is_block_picture(entry->d_name)) names.emplace_back(entry->d_name);
        errno = 0;
    }
    return errno;
}

// The user's own files are never replaced, whatever they are named; a link is followed here
// only to look.
bool is_users_file(int dir_fd, const std::string& name, int smp_fd, int tap_fd) {
    struct stat named {};
    if (fstatat(dir_fd, name.c_str(), &named, 0) != 0) return false;
    for (int fd : {smp_fd, tap_fd}) {
        struct stat open {};
        if (fstat(fd, &open) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino) return true;
    }
    return false;
}

// Only the last part of the path is made: a missing parent is more likely a typing error than a
// wish for a tree of folders. A directory made here is opened without following a link, since a
// link there now was put in its place by someone else; one that was there is the user's choice,
// link or not.
int open_directory(const std::string& dir, Descriptor& fd) {
    const bool made = mkdir(dir.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) return errno;
    fd = Descriptor(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (made ? O_NOFOLLOW : 0)));
    return fd.fd >= 0 ? 0 : errno;
}

// Why a report cannot be had: the path concerned and its error, a report name that is one of the
// user's own files, or another run holding the directory.
struct Refusal {
    std::string path;
    int error = 0;
    bool users_file = false;
    bool in_use = false;
};

Refusal check_directory(const Report& report, int smp_fd, int tap_fd) {
    const int dir_fd = report.dir_fd.fd;
    // One run at a time: two runs writing one directory would leave one's report.txt beside the
    // other's pictures. The second is refused rather than kept waiting behind a dialogue that may
    // wait hours for its answers. A file system without locks still gets its report.
    if (flock(dir_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return {report.dir, 0, false, true};
    std::vector<std::string> names{text_name, tape_name};
    if (const int error = block_pictures_in(dir_fd, names); error != 0) return {report.dir, error};
    for (const std::string& name : names)
        if (is_users_file(dir_fd, name, smp_fd, tap_fd)) return {in_dir(report, name), 0, true};
    // Whether files can be made there is best known at once, by making one.
    SignalsHeld held;
    temporaries.dir_fd = dir_fd;
    temporaries.count = 0;
    console::FilePtr probe;
    int slot = 0;
    const int error = make_temporary(dir_fd, probe, slot);
    probe.reset();
    remove_temporaries();
    return {in_dir(report, text_name), error};
}

std::uint64_t before(std::uint64_t sample, std::uint64_t distance) { return sample > distance ? sample - distance : 0; }

// Reads recording samples [first, first + into.size()) from the SMP without moving its stream.
int read_samples(int fd, std::uint64_t first, std::span<std::int8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t got = pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(first + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return EIO;  // the recording is shorter than when it was decoded
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

void run_start(CycleRun& run, std::uint64_t from, std::uint64_t to) {
    run = CycleRun{};
    run.from = from;
    run.to = to;
    run.open_start = from;
}

// Bit i set where samples[i] is negative, for up to 64 samples.
std::uint64_t negative_mask(const std::int8_t* samples, std::size_t count) {
#if defined(__SSE2__)
    if (count == 64) {
        std::uint64_t mask = 0;
        for (int q = 0; q < 4; ++q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 16 * q));
            mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))} << (16 * q);
        }
        return mask;
    }
#endif
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < count; ++i) mask |= std::uint64_t{samples[i] < 0} << i;
    return mask;
}

// decoder::measure_cycle less the amplitude, which the picture does not show, over the run's part
// of `samples` (the first of them recording sample `first`): every second change of sign closes a
// cycle, whose closing sample begins the next, and `closed` takes each cycle's length (at most
// 255). The changes are found 64 samples at a time, as the decoder finds them: a branch on each
// sample's sign, which no processor can foretell, made this take as long as encoding the picture.
template <typename Closed>
void measure_run(CycleRun& run, const PictureBuilder& b, std::span<const std::int8_t> samples, std::uint64_t first,
                 Closed&& closed) {
    std::uint64_t at = std::max(first, run.from);
    const std::uint64_t to = std::min(first + samples.size(), run.to);
    if (at >= to) return;
    decoder::CycleMeter& m = run.meter;
    if (!m.started) {
        m = decoder::CycleMeter{true, samples[static_cast<std::size_t>(at - first)], 1, 0, false};
        ++at;
    }
    bool negative = m.previous < 0, changed = m.changed;
    while (at < to) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(64, to - at));
        const std::uint64_t mask = negative_mask(samples.data() + (at - first), count);
        std::uint64_t changes = mask ^ ((mask << 1) | std::uint64_t{negative});
        if (count < 64) changes &= (std::uint64_t{1} << count) - 1;
        while (changes != 0) {
            const std::uint64_t j = at + static_cast<unsigned>(__builtin_ctzll(changes));
            changes &= changes - 1;
            changed = !changed;
            if (changed) continue;
            const auto length = static_cast<std::uint8_t>(std::min<std::uint64_t>(j - run.open_start, 255));
            if (run.open_start >= b.keep_first && run.open_start < b.keep_last) run.kept_starts.push_back(run.open_start);
            run.last_start = run.open_start;
            ++run.closed;
            run.open_start = j;
            closed(length);
        }
        negative = (mask >> (count - 1)) & 1;
        at += count;
    }
    m.previous = negative ? -1 : 0;  // only its sign counts from here on
    m.changed = changed;
}

void add_boundaries(const CycleRun& run, std::vector<std::uint64_t>& boundaries) {
    boundaries.insert(boundaries.end(), run.kept_starts.begin(), run.kept_starts.end());
    boundaries.push_back(run.open_start);
}

// The report's files as they are being written: where each one's temporary is, and its name.
struct Written {
    int slot = 0;
    std::string name;
};

// The first failure, said once.
struct Failure {
    std::string path;  // empty: already said
    int error = 0;
    const char* reason = nullptr;  // in place of the error's message
};

// `write` puts the file's contents into the open file: 0, or the error number.
template <typename Write>
Failure write_file(const Report& report, const std::string& name, std::vector<Written>& written, Write write) {
    console::FilePtr file;
    Written w{0, name};
    int error = make_temporary(report.dir_fd.fd, file, w.slot);
    if (error == 0) error = write(file.get());
    const int close_error = console::close_file(file);
    if (error == 0) error = close_error;
    if (error != 0) return {in_dir(report, name), error};
    written.push_back(std::move(w));
    return {};
}

// Reads the block's samples again from the SMP, a stretch at a time, into its picture.
Failure gather_picture(const ReportBlock& block, int smp_fd, std::uint64_t total_samples, BlockPicture& picture) {
    const SampleRange range = picture_range(block, total_samples);
    std::vector<std::int8_t> chunk(
        static_cast<std::size_t>(std::min<std::uint64_t>(read_chunk, range.last - range.first)));
    PictureBuilder builder;
    picture_start(builder, block, total_samples);
    for (std::uint64_t at = range.first; at < range.last;) {
        const std::span<std::int8_t> part(
            chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), range.last - at)));
        if (const int error = read_samples(smp_fd, at, part); error != 0) {
            const std::string why = format(texts::report_samples_lost, block.number, std::strerror(error));
            console::report_error(why.c_str());
            return {"", error};
        }
        picture_feed(builder, part);
        at += part.size();
    }
    picture = picture_finish(builder);
    return {};
}

// Every file of the report under a temporary name: report.txt first written, the pictures after.
Failure write_files(const Report& report, int smp_fd, std::uint64_t total_samples, std::vector<Written>& written) {
    const auto wanted = std::count_if(report.blocks.begin(), report.blocks.end(), needs_picture);
    std::string text;
    const TapeClock clock = tape_clock(report.blocks);
    for (const ReportBlock& block : report.blocks) text += block_line(block, clock);
    text += summary_line(report.blocks);
    if (wanted > picture_cap)
        text += format(texts::report_pictures_left_out, static_cast<unsigned>(wanted - picture_cap), picture_cap);
    Failure failure = write_file(report, text_name, written, [&](std::FILE* file) {
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), file) == text.size()) return 0;
        return errno != 0 ? errno : EIO;
    });
    if (failure.error != 0) return failure;
    failure = write_file(report, tape_name, written,
                         [&](std::FILE* file) { return draw_tape(file, report.blocks, clock, total_samples); });
    if (failure.error != 0) return failure;

    std::uint32_t drawn = 0;
    for (const ReportBlock& block : report.blocks) {
        if (!needs_picture(block)) continue;
        if (drawn++ == picture_cap) break;
        BlockPicture picture;
        failure = gather_picture(block, smp_fd, total_samples, picture);
        if (failure.error != 0) return failure;
        failure = write_file(report, block_picture_name(block.number), written,
                             [&](std::FILE* file) { return draw_block(file, block, picture, clock); });
        if (failure.error != 0) return failure;
    }
    return {};
}

// Renames the finished files into place, report.txt last since it tells what the rest are, and
// removes the pictures that an earlier report left and this one has none for. No signal may cut
// this short: it is over in a moment.
Failure put_in_place(const Report& report, const std::vector<Written>& written) {
    SignalsHeld held;
    const int dir_fd = report.dir_fd.fd;
    for (auto w = written.rbegin(); w != written.rend(); ++w) {
        if (renameat(dir_fd, temporaries.names[w->slot], dir_fd, w->name.c_str()) != 0)
            return {in_dir(report, w->name), errno};
        temporaries.names[w->slot][0] = '\0';  // nothing to remove there any more
    }
    std::vector<std::string> found;
    if (const int error = block_pictures_in(dir_fd, found); error != 0) return {report.dir, error};
    for (const std::string& name : found) {
        if (std::any_of(written.begin(), written.end(), [&](const Written& w) { return w.name == name; })) continue;
        if (unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) return {in_dir(report, name), errno};
    }
    return {};
}

}  // namespace

void drop_report(Report& report) {
    report.dir.clear();
    report.dir_fd = Descriptor();
    std::vector<ReportBlock>().swap(report.blocks);
}

bool prepare_report(Report& report, int smp_fd, int tap_fd) {
    Refusal refusal{report.dir, open_directory(report.dir, report.dir_fd)};
    if (refusal.error == 0) refusal = check_directory(report, smp_fd, tap_fd);
    if (refusal.error == 0 && !refusal.users_file && !refusal.in_use) return true;
    if (refusal.users_file)
        report_failure(report.dir, format(texts::report_would_replace, refusal.path.c_str()).c_str());
    else if (refusal.in_use)
        report_failure(report.dir, texts::report_in_use);
    else
        report_failure(refusal.path, refusal.error);
    drop_report(report);
    return false;
}

bool note_block(Report& report, const decoder::TapeDecoder& d) {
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
    if (d.end == decoder::BlockEnd::input_end) block.partial_bits = static_cast<std::uint8_t>(d.assembler.bits);
    try {
        report.blocks.push_back(block);
    } catch (const std::bad_alloc&) {
        report_failure(report.dir, texts::report_no_memory);
        drop_report(report);
        return false;
    }
    return true;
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

bool ended_early(const ReportBlock& block) {
    if (block.end == decoder::BlockEnd::input_end) return !block.check_passed || block.partial_bits != 0;
    return block.end != decoder::BlockEnd::no_bit;
}

TapeClock tape_clock(std::span<const ReportBlock> blocks) {
    TapeClock clock;
    clock.stretches.reserve(blocks.size());
    for (const ReportBlock& block : blocks) {
        // Only pilot cycles of 12 to 16 samples are counted, so any mean there is a sane one.
        if (block.pilot_mean_length <= 0) continue;
        TapeClock::Stretch s;
        s.rate = block.pilot_mean_length / pilot_cycle_seconds;
        if (!clock.stretches.empty()) {
            s.from = std::max(block.pilot_start, clock.stretches.back().from);
            s.seconds = tape_seconds(clock, s.from);
        }
        clock.stretches.push_back(s);
    }
    return clock;
}

double tape_seconds(const TapeClock& clock, std::uint64_t sample) {
    if (clock.stretches.empty()) return static_cast<double>(sample) / samples_per_second;
    const auto after = std::upper_bound(clock.stretches.begin(), clock.stretches.end(), sample,
                                        [](std::uint64_t at, const TapeClock::Stretch& s) { return at < s.from; });
    const TapeClock::Stretch& s = after == clock.stretches.begin() ? *after : *(after - 1);
    return s.seconds + (static_cast<double>(sample) - static_cast<double>(s.from)) / s.rate;
}

std::string byte_count(std::uint32_t bytes) { return bytes == 1 ? texts::one_byte : format(texts::some_bytes, bytes); }

std::string block_line(const ReportBlock& block, const TapeClock& clock) {
    return format(texts::report_tape_line, block.number, static_cast<unsigned long long>(block.pilot_start),
                  tape_seconds(clock, block.pilot_start), static_cast<unsigned long long>(block.data_start),
                  tape_seconds(clock, block.data_start), static_cast<unsigned long long>(block.data_end),
                  tape_seconds(clock, block.data_end), byte_count(block.length).c_str(),
                  block.check_passed ? texts::report_check_passed : texts::report_check_failed,
                  end_description(block).c_str(), static_cast<unsigned long long>(block.pilot_cycles),
                  block.pilot_mean_length, block.pilot_mean_length / pilot_cycle_seconds);
}

std::string summary_line(std::span<const ReportBlock> blocks) {
    const auto failed =
        std::count_if(blocks.begin(), blocks.end(), [](const ReportBlock& b) { return !b.check_passed; });
    return format(texts::report_summary, static_cast<unsigned>(blocks.size()), static_cast<unsigned>(failed));
}

std::string block_picture_name(std::uint32_t number) { return format("block-%02u.png", number); }

SampleRange picture_range(const ReportBlock& block, std::uint64_t total_samples) {
    // The window never starts before the data's first cycle less the margin, nor ends past the
    // block's end plus the margin.
    return {std::min(block.pilot_start, before(block.data_start, waveform_margin)),
            std::min(total_samples, block.block_end + waveform_margin)};
}

void picture_start(PictureBuilder& b, const ReportBlock& block, std::uint64_t total_samples) {
    const SampleRange range = picture_range(block, total_samples);
    b.block = block;
    b.total_samples = total_samples;
    b.next = range.first;
    // The waveform shows at most two margins from the start of the cycle that ended the block,
    // which is at its signal's end or, at the length limit, a bit before it.
    b.keep_first = std::max(range.first, before(block.data_end, waveform_margin + waveform_slack));
    b.keep_last = std::min(range.last, block.data_end + 2 * waveform_margin);
    b.kept.clear();
    b.kept.reserve(static_cast<std::size_t>(b.keep_last - std::min(b.keep_first, b.keep_last)));
    b.picture = BlockPicture{};
    // The pilot as the decoder counted it, the data from the first data cycle on, and past the
    // block what the decoder met when it started afresh.
    run_start(b.pilot, block.pilot_start, block.data_start);
    run_start(b.data, block.data_start, block.block_end);
    run_start(b.after, block.block_end, range.last);
}

void picture_feed(PictureBuilder& b, std::span<const std::int8_t> samples) {
    auto& h = b.picture.histogram;
    const std::uint64_t first = b.next, last = first + samples.size();
    const auto bin = [](std::uint8_t length) { return std::min<std::size_t>(length, histogram_bins - 1); };
    // The three runs follow one another: each measures its own part of the samples.
    measure_run(b.pilot, b, samples, first, [&](std::uint8_t length) {
        if (b.pilot.closed <= b.block.pilot_cycles) ++h.pilot[bin(length)];
    });
    measure_run(b.data, b, samples, first, [&](std::uint8_t length) { ++h.data[bin(length)]; });
    measure_run(b.after, b, samples, first, [](std::uint8_t) {});
    const std::uint64_t keep_from = std::max(first, b.keep_first), keep_to = std::min(last, b.keep_last);
    if (keep_from < keep_to)
        b.kept.insert(b.kept.end(), samples.begin() + static_cast<std::ptrdiff_t>(keep_from - first),
                      samples.begin() + static_cast<std::ptrdiff_t>(keep_to - first));
    b.next = last;
}

BlockPicture picture_finish(PictureBuilder& b) {
    const ReportBlock& block = b.block;
    // The cycle that ended the block; at the length limit, the block's last cycle.
    WaveformWindow& w = b.picture.waveform;
    w.end_cycle_start = block.data_end;
    w.end_cycle_end = block.end == decoder::BlockEnd::input_end ? block.block_end : block.block_end - 1;
    if (block.end == decoder::BlockEnd::length_limit && b.data.closed != 0) {
        w.end_cycle_start = b.data.last_start;
        w.end_cycle_end = block.data_end;
    }
    // A long cycle (silence) is shown only in part: the window stays a few margins wide.
    w.first = std::max(before(w.end_cycle_start, waveform_margin), b.keep_first);
    const std::uint64_t last = std::clamp(
        std::min({b.total_samples, w.end_cycle_end + waveform_margin, w.end_cycle_start + 2 * waveform_margin}),
        w.first, b.keep_last);
    const auto shown = std::span<const std::int8_t>(b.kept).subspan(
        static_cast<std::size_t>(std::min<std::uint64_t>(w.first - b.keep_first, b.kept.size())));
    const auto shown_count = std::min<std::uint64_t>(last - w.first, shown.size());
    w.samples.assign(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(shown_count));

    std::vector<std::uint64_t> all;
    add_boundaries(b.pilot, all);
    add_boundaries(b.data, all);
    if (block.block_end < last) add_boundaries(b.after, all);
    // The sample that closed the block's last cycle was dropped, so the next search began one
    // sample on: one boundary stands for both.
    for (std::uint64_t s : all)
        if (s >= w.first && s < last && (w.boundaries.empty() || s > w.boundaries.back() + 1))
            w.boundaries.push_back(s);
    return std::move(b.picture);
}

BlockPicture block_picture(const ReportBlock& block, std::span<const std::int8_t> samples, SampleRange range,
                           std::uint64_t total_samples) {
    PictureBuilder builder;
    picture_start(builder, block, total_samples);
    picture_feed(builder, samples.first(static_cast<std::size_t>(range.last - range.first)));
    return picture_finish(builder);
}

bool write_report(Report& report, int smp_fd, std::uint64_t total_samples) {
    if (report.dir.empty()) return true;
    Failure failure;
    {
        RemovalOnSignals removal(report.dir_fd.fd);
        std::vector<Written> written;
        try {
            if (!drawing_memory_available())
                failure = {report.dir, ENOMEM};
            else
                failure = write_files(report, smp_fd, total_samples, written);
            if (failure.error == 0) failure = put_in_place(report, written);
        } catch (const std::bad_alloc&) {
            failure = {report.dir, ENOMEM};
        }
    }  // the temporaries left by a failure go here
    release_drawing();
    // Memory that ran short in the drawing is said as the rest of brimolt says it.
    if (failure.error == ENOMEM && failure.reason == nullptr) failure.reason = texts::report_no_memory;
    if (failure.error != 0 && !failure.path.empty())
        report_failure(failure.path, failure.reason != nullptr ? failure.reason : std::strerror(failure.error));
    drop_report(report);
    return failure.error == 0;
}

}  // namespace brimolt
