// Appending a record to a TAP or BIN file whole or not at all, beside other runs appending to it.
#include "append_whole.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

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
        // A regular file takes fewer bytes than asked only when the disk fills up; writing the
        // rest to learn the reason could put another run's record inside ours.
        error = ENOSPC;
        cut_back(fd, static_cast<std::size_t>(written));
    }
    if (locked) flock(fd, LOCK_UN);
    return error;
}

}  // namespace tape
