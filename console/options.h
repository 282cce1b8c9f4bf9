// --help and --version for the interactive programs, which otherwise ignore their arguments.
#pragma once

namespace console {

// Prints `usage` for --help, or "<name> <version>" for --version, when either is among the
// arguments; true when one was handled and the program should end with status 0.
bool handle_standard_options(int argc, const char* const* argv, const char* name, const char* usage);

}  // namespace console
