// The suite's one owner of an open file, and the opening of a file named in the dialogue.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "console.h"

namespace console {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// An open file, closed when its owner goes; close_file closes it sooner and tells how that went.
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Closes the file now: 0, or the errno of a failed close (a buffered write that did not go out,
// a disk that filled up). Closing no file is 0.
int close_file(FilePtr& file);

// Opens a file name already read: null for an empty name, a file that cannot be opened, or a
// directory (which reads as no data at all), or a name holding a NUL byte, errno then saying why
// (ENOENT for an empty name, EISDIR for a directory, EINVAL for a NUL).
FilePtr open_file(const std::string& name, const char* mode);

// Makes a new, empty file named `dir` + `prefix` + 16 random hex digits + ".tmp", relative to the
// directory open on `dir_fd` (AT_FDCWD: the current one), exclusively and without following a
// link, so that nothing already there, a planted link included, is ever written through. The
// descriptor, with the name made in `name`; or -1 with errno set.
int create_temporary(int dir_fd, const std::string& dir, const char* prefix, std::string& name);

// Prints `prompt`, reads one word as a file name and opens it as open_file does. The name read
// is left in `name` for the error that names it.
FilePtr ask_file(Console& con, const char* prompt, const char* mode, std::string& name);

}  // namespace console
