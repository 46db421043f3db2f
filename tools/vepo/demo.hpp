// The built-in example: every object run on generated inputs.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "vepo/runtime.hpp"

namespace cli {

// Prints the objects' console lines to standard error, as the host shows them, and clears them.
void flush_console(host::Runtime& rt);

// Sends one matrix into each inlet as a patch would: the right inlets first, the left inlet last,
// so that the calculation runs once with every inlet filled. Returns the time of the left send.
std::chrono::steady_clock::duration send_inputs(host::Box& box, const std::vector<host::Matrix>& inputs);

// Writes every input and output to `folder` and prints a table of the runs; returns the exit
// status (1 when an object is missing or a calculation failed).
int run_demo(host::Runtime& rt, const std::string& folder);

}  // namespace cli
