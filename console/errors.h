// The suite's one form for a failure on standard error, and the check that two names are one file.
#pragma once

#include <cstdio>
#include <string>

namespace console {

// Prints "Error: <the system's message for errnum>" on standard error.
void report_error(int errnum);

// Prints "Error: <reason>" on standard error, for a failure the system has no number for.
void report_error(const char* reason);

// Prints "Error: <name>: <the system's message for errnum>" on standard error: a file that could
// not be had, said with its name so that the user knows which of the dialogue's names failed.
void report_file_error(const std::string& name, int errnum);

// Flushes standard output and tells whether all of the dialogue reached it. When not, reports
// why: `known_error` (the errno of a failure met earlier, as Console::output_error keeps it)
// if not 0, else the flush's own error.
bool check_output(int known_error = 0);

// True when `name` names the file open on `fd` (the same name, another path, a symbolic or a
// hard link): writing to it would destroy the input being read.
bool names_open_file(const char* name, int fd);

}  // namespace console
