// Sending matrices into an object's inlets as a patch would, shared by `run` and `demo`.
#pragma once

#include <chrono>
#include <vector>

#include "vepo/runtime.hpp"

namespace cli {

// Sends one matrix into each inlet as a patch would: the right inlets first, the left inlet last,
// so that the calculation runs once with every inlet filled. Returns the time of the left send.
std::chrono::steady_clock::duration send_inputs(host::Box& box, const std::vector<host::Matrix>& inputs);

// One step of a sequence: only the inlets marked in `fresh` get their matrix again (a patch holds
// the others), except the left inlet, which is sent at every step since it starts the
// calculation. When a right inlet is fresh, the left input goes first with output off, as in
// send_inputs, so that the right ports take its shape. Every inlet fresh is send_inputs.
std::chrono::steady_clock::duration send_step(host::Box& box, const std::vector<host::Matrix>& inputs,
                                              const std::vector<bool>& fresh);

}  // namespace cli
