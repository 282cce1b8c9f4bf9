// Sets the virtual machine up from TRAMULA_CARD, TRAMULA_FILTER and TRAMULA_INPUT, and powers it off.
#pragma once

#include <string>

#include "hw/machine.h"

namespace tramula {

// Builds the machine the environment describes, its line input not yet connected; false, with a
// message on standard error, when a setting is malformed.
bool set_up_machine(Machine& m, std::string& log_path);

// Connects the line input to TRAMULA_INPUT: an existing audio file, else an audio input device (the
// default one when unset). False, with a message on standard error that says why and what to do,
// when there is no such file or no audio input.
bool open_line_source(Machine& m);

// False, with a message on standard error, when TRAMULA_PORT_LOG names the audio file being
// played: the log is then dropped, so that writing it cannot overwrite the tape.
bool check_port_log(Machine& m, std::string& log_path);

// True when `name` and `other` name one regular file (the same name, another path, a link), or
// would once made: either need not exist yet.
bool names_same_file(const std::string& name, const std::string& other);

// Stops the line input and, where TRAMULA_PORT_LOG asked for it, writes the port writes ("port value", hex);
// false, with a message on standard error, when the log could not be written.
bool power_off(Machine& m, const std::string& log_path);

}  // namespace tramula
