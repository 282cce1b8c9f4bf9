// The tape programs' output file (brimolt's TAP, quendar's BIN; tramula appends its SMP blocks the same way): asked for after the input,
// opened for appending unless it is the input, a record appended whole or not at all, and both
// files closed at the end of the run with their failures told.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "console.h"
#include "files.h"

namespace tape {

// A program's own texts for the two file questions.
struct FileQuestions {
    const char* input_prompt;
    const char* output_prompt;
    const char* open_error;       // printed when either file cannot be had
    const char* output_is_input;  // standard error, after open_error: why the output was refused
};

enum class OutputOpen { opened, is_input, failed };

// Opens `name` for appending ("a+b": earlier records stay) unless it names the file open on
// `input_fd`: appended records would spoil the input being read, and be met again further on,
// so such a name is not even opened. `output` is null unless the result is `opened`.
OutputOpen open_output(const std::string& name, int input_fd, console::FilePtr& output);

// Asks for the input ("rb") and the output file names and opens both. False when either cannot
// be had: the open error is printed, and for an output that is the input, the reason on standard
// error.
bool ask_files(console::Console& con, const FileQuestions& questions, console::FilePtr& input,
               console::FilePtr& output);

// Appends `bytes` to the file open on `fd` (opened for appending, O_APPEND) with one write, so
// that records of runs appending to one file at the same time never interleave. Returns 0, or
// the error number of a failed write; bytes that a short write left behind are cut back off the
// file, so that a full disk or the file size limit (EFBIG) never leaves half a record and the
// next record may still be tried.
int append_whole(int fd, std::span<const std::uint8_t> bytes);

// Closes the input and the output at the end of a run. A failed close of the output and a
// dialogue that standard output lost (`con.output_error`, or the final flush) are reported and
// set `failed`. Returns the exit status: 1 when `failed`, else 0.
int close_files(console::FilePtr& input, console::FilePtr& output, const console::Console& con, bool& failed);

}  // namespace tape
