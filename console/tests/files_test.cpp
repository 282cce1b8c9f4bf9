// The file owner: a close that fails tells why, and names that are no file to read open as none.
#include "files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "testsupport.h"

namespace {

TEST(CloseFile, AWriteThatCannotGoOutIsTheCloseError) {
    REQUIRE_OR_SKIP(std::filesystem::exists("/dev/full"), "/dev/full");
    console::FilePtr file = console::open_file("/dev/full", "wb");
    ASSERT_TRUE(file);
    std::fputc('x', file.get());  // held in the stream's buffer until the close
    EXPECT_EQ(console::close_file(file), ENOSPC);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(console::close_file(file), 0);  // no file left to close

    console::FilePtr fine(std::tmpfile());
    std::fputc('x', fine.get());
    EXPECT_EQ(console::close_file(fine), 0);
}

TEST(OpenFile, NamesThatAreNoFileToReadOpenAsNone) {
    const std::string here = std::filesystem::temp_directory_path().string();
    const struct {
        std::string name;
        bool opens;
    } cases[] = {{"", false}, {here, false}, {here + "/no such file here", false}, {"/dev/null", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(console::open_file(c.name, "rb") != nullptr, c.opens);
    }
}

}  // namespace
