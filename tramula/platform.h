// Sets the virtual machine up from TRAMULA_CARD, TRAMULA_FILTER and TRAMULA_INPUT, and powers it off.
#pragma once

#include <string>

#include "hw/machine.h"

namespace tramula {

// Builds the machine the environment describes; false, with a message on standard error, when a
// setting is malformed or the input cannot be opened.
bool set_up_machine(Machine& m, std::string& log_path);

// Stops the line input and, where TRAMULA_PORT_LOG asked for it, writes the port writes ("port value", hex);
// false, with a message on standard error, when the log could not be written.
bool power_off(Machine& m, const std::string& log_path);

}  // namespace tramula
