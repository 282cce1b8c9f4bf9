// A program started for a test: on pipes (standard input kept open for answers sent while it
// runs) or on a pseudo-terminal of its own; its output read as it comes, its end awaited with a
// time-out. Every test that starts a process starts it through this.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct SpawnOptions {
    std::vector<std::string> args;                          // after argv[0]
    std::vector<std::pair<std::string, std::string>> env;   // added to the environment
    std::filesystem::path cwd;                              // empty: inherit
    std::string argv0;                                      // empty: the program path
    // A pseudo-terminal as the child's controlling terminal and its standard input, output and
    // error, in place of three pipes; its output is then all that the terminal shows.
    bool terminal = false;
    // Runs in the child just before exec: terminal settings, signal dispositions, job control.
    std::function<void()> in_child;
};

// No time-out: the test's own time-out in ctest is the limit.
inline constexpr std::chrono::milliseconds forever = std::chrono::hours(24);

class Child {
public:
    explicit Child(const std::filesystem::path& program, const SpawnOptions& options = {});
    // A child still running is killed and reaped.
    ~Child();
    Child(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child& operator=(Child&&) = delete;

    // Writes to standard input (typed at the terminal), reading output meanwhile so that a child
    // that answers at length cannot block it; false when the child no longer reads.
    bool send(std::string_view text);
    // Ends standard input (no-op on a terminal: closing it would hang the terminal up).
    void close_input();
    // Reads output until it holds `text`; false on time-out or at its end without it.
    bool read_until(std::string_view text, std::chrono::milliseconds timeout);
    // Reads whatever output comes within `time`.
    void read_for(std::chrono::milliseconds time);
    // Reads the output to its end and waits for the child's end; after `timeout` the child is
    // killed (killed_at_time_out() then tells). The raw wait status.
    int wait(std::chrono::milliseconds timeout = forever);
    bool killed_at_time_out() const { return killed_; }
    // Whether it still runs, without waiting; an end seen here is kept for wait().
    bool running();
    void kill(int sig);
    // The most memory the child held at once, in KiB; known once its end has been seen.
    long peak_rss_kib() const { return usage_.ru_maxrss; }

    pid_t pid() const { return pid_; }
    // The terminal's master side: its settings, its foreground process group.
    int terminal() const { return terminal_fd_; }
    // Whether the terminal is in line mode (canonical input with echo), as a shell leaves it.
    bool terminal_in_line_mode() const;

    std::string out;  // standard output; on a terminal, everything it showed
    std::string err;  // standard error (pipes only)

private:
    // Waits up to `wait_ms` for output and takes what came; false once every output has ended.
    bool pump(int wait_ms);
    pid_t pid_ = -1;
    int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1, terminal_fd_ = -1;
    int status_ = 0;
    bool exited_ = false, killed_ = false;
    rusage usage_{};
};

}  // namespace testsupport
