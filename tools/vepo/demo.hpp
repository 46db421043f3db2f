// The built-in example: every object run on generated inputs.
#pragma once

#include <string>

#include "vepo/runtime.hpp"

namespace cli {

// Prints the objects' console lines to standard error, as the host shows them, and clears them.
void flush_console(host::Runtime& rt);

// Writes every input and output to `folder` and prints a table of the runs; returns the exit
// status (1 when an object is missing or a calculation failed).
int run_demo(host::Runtime& rt, const std::string& folder);

}  // namespace cli
