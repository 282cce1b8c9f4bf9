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

// Stops the line input and, where TRAMULA_PORT_LOG asked for it, writes the port writes ("port value", hex);
// false, with a message on standard error, when the log could not be written.
bool power_off(Machine& m, const std::string& log_path);

}  // namespace tramula
