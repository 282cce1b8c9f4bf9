// A test fixture with a tiny tmpfs of its own, filled up on request, for runs that hit a full disk.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testsupport.h"

namespace testsupport {

class SmallDisk : public testing::Test {
protected:
    void SetUp() override {
        disk = scratch.path / "disk";
        std::filesystem::create_directory(disk);
        mounted = mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") == 0;
        REQUIRE_OR_SKIP(mounted, "a small tmpfs mounted for the test (needs root)");
    }
    void TearDown() override {
        if (mounted) umount2(disk.c_str(), MNT_DETACH);
    }
    // Fills the disk so that only about `free_bytes` remain.
    void fill_leaving(std::size_t free_bytes) {
        const auto space = std::filesystem::space(disk);
        write_file(disk / "filler", Bytes(space.available - free_bytes, 0xEE));
    }
    // Runs a program in the scratch directory, which holds the disk as "disk".
    RunResult run(const std::string& program, const std::string& input, std::vector<std::string> args = {},
                  std::vector<std::pair<std::string, std::string>> env = {}) {
        RunOptions options;
        options.cwd = scratch.path;
        options.input = input;
        options.args = std::move(args);
        options.env = std::move(env);
        return run_program(program_path(program), options);
    }
    ScratchDir scratch;
    std::filesystem::path disk;
    bool mounted = false;
};

}  // namespace testsupport
