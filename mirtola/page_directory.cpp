// The private page-file directory and its cleanup on normal ends, failures and signals.
#include "page_directory.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "console.h"

namespace mirtola {
namespace {

constexpr std::array<const char*, 3> page_file_names = {"8.tmp", "4.tmp", "5.tmp"};
constexpr std::array<int, 4> cleanup_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t path_capacity = 4096;

// What a signal handler needs to remove the directory: it can reach nothing but statics,
// and may only call async-signal-safe functions, so the names are kept ready as C strings.
struct SignalCleanup {
    std::array<char, path_capacity> directory{};
    std::array<std::array<char, path_capacity>, 3> files{};
    std::array<struct sigaction, cleanup_signals.size()> previous{};
    volatile sig_atomic_t armed = 0;
};
SignalCleanup cleanup;

void remove_on_signal(int sig) {
    if (cleanup.armed) {
        for (const auto& file : cleanup.files) unlink(file.data());
        rmdir(cleanup.directory.data());
    }
    console::restore_terminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

bool copy_path(std::array<char, path_capacity>& to, const std::string& from) {
    if (from.size() >= to.size()) return false;
    std::memcpy(to.data(), from.c_str(), from.size() + 1);
    return true;
}

void arm_cleanup(const PageDirectory& directory) {
    bool fits = copy_path(cleanup.directory, directory.path);
    for (int slot = 0; slot < 3; ++slot) {
        fits = fits && copy_path(cleanup.files[static_cast<std::size_t>(slot)], page_file_path(directory, slot));
    }
    if (!fits) return;  // a name longer than any the system allows: mkdtemp would have failed
    for (std::size_t i = 0; i < cleanup_signals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = remove_on_signal;
        sigemptyset(&action.sa_mask);
        sigaction(cleanup_signals[i], &action, &cleanup.previous[i]);
    }
    cleanup.armed = 1;
}

void disarm_cleanup() {
    if (!cleanup.armed) return;
    cleanup.armed = 0;
    for (std::size_t i = 0; i < cleanup_signals.size(); ++i) sigaction(cleanup_signals[i], &cleanup.previous[i], nullptr);
}

}  // namespace

PageDirectory::~PageDirectory() { remove_page_directory(*this); }

int make_page_directory(PageDirectory& directory) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
    pattern += "/mirtola-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return -1;
    directory.path = pattern;
    arm_cleanup(directory);
    return 0;
}

std::string page_file_path(const PageDirectory& directory, int slot) {
    return directory.path + "/" + page_file_names[static_cast<std::size_t>(slot)];
}

void remove_page_directory(PageDirectory& directory) {
    if (directory.path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(directory.path, ignored);
    directory.path.clear();
    disarm_cleanup();
}

}  // namespace mirtola
