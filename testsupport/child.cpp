// A test's child process on pipes or a pseudo-terminal: start, answers, output, end.
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, at most `slice`.
int remaining_ms(Clock::time_point deadline, int slice) {
    // The difference is negative once the deadline has passed, and the clamp turns it into 0, so
    // poll returns at once; with 30 ms left and a slice of 50 it gives 30, with 200 ms left it
    // gives 50.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, slice));
}

// Setting the fd to -1 is what pump, take and the destructor test for a closed end, so a second
// call does nothing.
void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Non-blocking lets take read until EAGAIN without hanging; close-on-exec keeps the parent's ends
// out of any later child.
void set_flags(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Takes all that the fd holds now; false (and the fd closed) at its end. A terminal whose
// other side is closed answers EIO, which is its end too.
bool take(int& fd, std::string& into) {
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            into.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // EAGAIN means the fd is drained for now and stays open.
        if (got < 0 && errno == EAGAIN) return true;
        // A read of 0 (end of file) or any other error, such as EIO from a terminal, ends this fd.
        close_fd(fd);
        return false;
    }
}

}  // namespace

Child::Child(const std::filesystem::path& program, const SpawnOptions& options) {
    // A child that stops reading its input must not end the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    // Everything the child needs is made before the fork.
    std::vector<std::string> strings{options.argv0.empty() ? program.string() : options.argv0};
    // The strings must live until execv, since argv only points into them.
    strings.insert(strings.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    // Ends left at -1 are skipped by close_fd and poll; with a terminal the err pipe is never
    // made, so the child's standard error arrives in out.
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, master = -1, slave = -1;
    if (options.terminal) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    } else if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        if (options.terminal) {
            // A session of its own whose controlling terminal is the pseudo-terminal, as a login has.
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            // All three standard fds share the one terminal, so standard output and standard error
            // reach the parent mixed.
            for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
            close(master);
            // A slave already numbered 0 to 2 is one of the new standard fds and must stay open.
            if (slave > 2) close(slave);
        } else {
            // dup2 clears close-on-exec on the new fds, so fds 0 to 2 survive execv while the
            // O_CLOEXEC originals close.
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
        }
        // An ignored SIGPIPE would pass through execv, so the child gets the default back.
        signal(SIGPIPE, SIG_DFL);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
        if (options.in_child) options.in_child();
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (options.terminal) {
        close(slave);
        terminal_fd_ = master;
        // Separate dups let close_fd end one role without closing the others; terminal_fd_ stays
        // for tcgetattr.
        in_fd_ = dup(master);
        out_fd_ = dup(master);
        set_flags(master);
    } else {
        // Without closing the child's ends here, out and err would never reach end of file when
        // the child exits.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        in_fd_ = in[1];
        out_fd_ = out[0];
        err_fd_ = err[0];
    }
    for (int fd : {in_fd_, out_fd_, err_fd_})
        if (fd >= 0) set_flags(fd);
}

Child::Child(Child&& other) noexcept
    : out(std::move(other.out)), err(std::move(other.err)), pid_(other.pid_), in_fd_(other.in_fd_),
      out_fd_(other.out_fd_), err_fd_(other.err_fd_), terminal_fd_(other.terminal_fd_),
      status_(other.status_), exited_(other.exited_), killed_(other.killed_), usage_(other.usage_) {
    // The moved-from object neither kills the process nor closes the fds in its destructor.
    other.pid_ = -1;
    other.in_fd_ = other.out_fd_ = other.err_fd_ = other.terminal_fd_ = -1;
}

Child::~Child() {
    // Killing and reaping here leaves no zombie behind a test that never called wait.
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int* fd : {&in_fd_, &out_fd_, &err_fd_, &terminal_fd_}) close_fd(*fd);
}

bool Child::pump(int wait_ms) {
    if (out_fd_ < 0 && err_fd_ < 0) return false;
    // poll ignores the negative fd of a closed end or of the absent err in terminal mode.
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (poll(fds, 2, wait_ms) > 0) {
        if (fds[0].revents) take(out_fd_, out);
        if (fds[1].revents) take(err_fd_, err);
    }
    // False only once both outputs have ended.
    return out_fd_ >= 0 || err_fd_ >= 0;
}

bool Child::send(std::string_view text) {
    while (!text.empty()) {
        if (in_fd_ < 0) return false;
        pollfd fds[3] = {{in_fd_, POLLOUT, 0}, {out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
        // Output is drained while writing, so a child blocked on a full output pipe cannot stall
        // the write.
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents) take(out_fd_, out);
        if (fds[2].revents) take(err_fd_, err);
        if (!fds[0].revents) continue;
        const ssize_t put = write(in_fd_, text.data(), text.size());
        if (put > 0) {
            text.remove_prefix(static_cast<std::size_t>(put));
        } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
            close_input();
            return false;
        }
    }
    return true;
}

void Child::close_input() {
    // Only pipes are closed, which gives the child end of input; a terminal's input stays open.
    if (terminal_fd_ < 0) close_fd(in_fd_);
}

bool Child::read_until(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (out.find(text) == std::string::npos) {
        // At the deadline or at the end of output it checks once more, since the last pump may
        // have brought the text.
        if (Clock::now() >= deadline || !pump(remaining_ms(deadline, 50))) return out.find(text) != std::string::npos;
    }
    return true;
}

void Child::read_for(std::chrono::milliseconds time) {
    const auto deadline = Clock::now() + time;
    while (Clock::now() < deadline && pump(remaining_ms(deadline, 50))) {
    }
}

bool Child::running() {
    // wait4 with WNOHANG reaps the child and stores its status and usage; exited_ then never
    // changes back.
    if (pid_ > 0 && !exited_ && wait4(pid_, &status_, WNOHANG, &usage_) == pid_) exited_ = true;
    return pid_ > 0 && !exited_;
}

int Child::wait(std::chrono::milliseconds timeout) {
    // A moved-from Child returns the status it holds.
    if (pid_ < 0) return status_;
    const auto deadline = Clock::now() + timeout;
    while (running()) {
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            wait4(pid_, &status_, 0, &usage_);
            exited_ = killed_ = true;
            break;
        }
        // When both outputs have ended pump returns at once, so the 1 ms sleep stops a busy loop.
        if (!pump(remaining_ms(deadline, 50))) usleep(1000);
    }
    // What it wrote just before its end (bounded: a process it left behind may hold the output).
    for (int i = 0; i < 100 && pump(10); ++i) {
    }
    close_input();
    return status_;
}

void Child::kill(int sig) {
    if (pid_ > 0 && !exited_) ::kill(pid_, sig);
}

bool Child::terminal_in_line_mode() const {
    termios t{};
    tcgetattr(terminal_fd_, &t);
    // If tcgetattr fails, t stays zeroed and the answer is false.
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
}

}  // namespace testsupport
