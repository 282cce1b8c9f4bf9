// The tape programs' output file: the file questions, appending a record whole, closing.
#include "tap_file.h"

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "errors.h"

namespace tape {
namespace {

// Takes the `written` bytes of a short write back off the file. With O_APPEND the write put them
// at the end as it was at that moment, and left the file offset just past them, so they are
// exactly [offset - written, offset). They are cut only while they are still the file's last
// bytes: anything past them is another writer's, which a cut would destroy along with ours, and
// then our half record is left rather than theirs lost. The size is looked at and the file cut
// under the lock that every run of ours takes for its write, so no run of ours can append between
// the look and the cut; a writer that takes no lock could, but on a disk that has just filled up
// its write fails like ours.
void cut_back(int fd, std::size_t written) {
    const off_t end = lseek(fd, 0, SEEK_CUR);
    struct stat now{};
    if (end < 0 || fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_size != end) return;
    static_cast<void>(ftruncate(fd, end - static_cast<off_t>(written)));
}

// Why a regular file took fewer bytes than asked: the system writes up to the file size limit
// (`ulimit -f`) and no further, else the disk filled up. Writing the rest to learn the reason
// could put another run's record inside ours.
int short_write_error(int fd) {
    rlimit limit{};
    const off_t end = lseek(fd, 0, SEEK_CUR);
    if (end >= 0 && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(end) >= limit.rlim_cur)
        return EFBIG;
    return ENOSPC;
}

}  // namespace

OutputOpen open_output(const std::string& name, int input_fd, console::FilePtr& output) {
    output.reset();
    if (console::names_open_file(name.c_str(), input_fd)) return OutputOpen::is_input;
    output = console::open_file(name, "a+b");
    return output ? OutputOpen::opened : OutputOpen::failed;
}

bool ask_files(console::Console& con, const FileQuestions& questions, console::FilePtr& input,
               console::FilePtr& output) {
    std::string name;
    input = console::ask_file(con, questions.input_prompt, "rb", name);
    if (!input) {
        const int error = errno;
        std::printf("%s", questions.open_error);
        console::report_file_error(name, error);
        return false;
    }
    std::printf("%s", questions.output_prompt);
    name = console::read_word(con);
    const OutputOpen opened = open_output(name, fileno(input.get()), output);
    if (opened == OutputOpen::opened) return true;
    const int error = errno;
    std::printf("%s", questions.open_error);
    if (opened == OutputOpen::is_input) {
        console::report_error(questions.output_is_input);
    } else {
        console::report_file_error(name, error);
    }
    return false;
}

int append_whole(int fd, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return 0;
    // Where locks are not to be had the one write still keeps records whole; only the cut-back
    // of a short write then loses its shelter.
    const bool locked = flock(fd, LOCK_EX) == 0;
    ssize_t written;
    do {
        written = write(fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    int error = 0;
    if (written < 0) {
        error = errno;  // nothing went in, so there is nothing to cut back
    } else if (static_cast<std::size_t>(written) < bytes.size()) {
        error = short_write_error(fd);
        cut_back(fd, static_cast<std::size_t>(written));
    }
    if (locked) flock(fd, LOCK_UN);
    return error;
}

int close_files(console::FilePtr& input, console::FilePtr& output, const console::Console& con, bool& failed) {
    input.reset();
    const int error = console::close_file(output);
    if (error != 0) {
        console::report_error(error);
        failed = true;
    }
    if (!console::check_output(con.output_error)) failed = true;
    return failed ? 1 : 0;
}

}  // namespace tape
