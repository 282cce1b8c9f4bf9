// Test helpers: runs to the end with piped input, files, scratch directories, the machine's tools.
#include "testsupport.h"

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

// Spawns on pipes, sends the input, then waits with no time-out of its own. A normal exit gives
// its exit code; a child ended by a signal gives 128 plus the signal number, so SIGKILL (9) gives
// 137.
RunResult run_program(const std::filesystem::path& program, const RunOptions& options) {
    SpawnOptions spawn;
    spawn.args = options.args;
    spawn.env = options.env;
    spawn.cwd = options.cwd;
    spawn.argv0 = options.argv0;
    Child child(program, spawn);
    if (!options.input.empty()) child.send(options.input);
    // Closing standard input gives the child end-of-file, so a program that reads to the end of
    // its input can finish and wait() can return.
    child.close_input();
    const int status = child.wait();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), std::move(child.out), std::move(child.err)};
}

std::filesystem::path program_path(const std::string& name) {
    return std::filesystem::path(CINTA_BIN_DIR) / name;
}

int shell(const std::string& command) {
    int status = std::system(command.c_str());
    // A command ended by a signal reports 128 here, without the signal number.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool have_tool(const std::string& name) {
    // `command -v` exits 0 only when the name resolves; its output goes to /dev/null.
    return shell("command -v '" + name + "' >/dev/null 2>&1") == 0;
}

bool audio_server_up() { return have_tool("pactl") && shell("pactl info >/dev/null 2>&1") == 0; }

std::string missing_tools(std::initializer_list<const char*> names) {
    std::string missing;
    for (const char* name : names)
        if (!have_tool(name)) missing += std::string(name) + " ";
    return missing;
}

bool in_ci() {
    const char* ci = std::getenv("CI");
    // Both an empty CI and "false" count as not in CI.
    return ci != nullptr && *ci != '\0' && std::string(ci) != "false";
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty Bytes, like an empty file.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    write_file(path, Bytes(text.begin(), text.end()));
}

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cinta-test-XXXXXX").string();
    // mkdtemp replaces the six X's in the buffer itself, so the name is taken from `pattern` only
    // after it succeeds.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing, for example when the directory
    // is already gone.
    std::filesystem::remove_all(path, ignored);
}

}  // namespace testsupport
