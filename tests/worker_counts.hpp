// The worker counts the operators' suites compare their results at: one, a few that cut the work
// into uneven blocks, and every processor of the machine.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "vepo/runtime.hpp"

namespace vt {

inline std::vector<int> worker_counts() {
  const int machine = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 64);
  std::vector<int> counts = {1, 2, 3, 7};
  if (std::find(counts.begin(), counts.end(), machine) == counts.end()) counts.push_back(machine);
  return counts;
}

// Runs check() once at every worker count, then sets the host's count back.
template <class Check>
void at_every_worker_count(Check&& check) {
  const int before = host::worker_count();
  for (const int workers : worker_counts()) {
    host::set_worker_count(workers);
    SCOPED_TRACE(std::to_string(workers) + " workers");
    check();
  }
  host::set_worker_count(before);
}

}  // namespace vt
