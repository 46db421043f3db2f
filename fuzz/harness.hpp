// What the fuzz targets share: the host with every deliverable loaded, the checks that follow a
// call, how a fault is reported, and a watchdog for calls that never return.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "vepo/runtime.hpp"

namespace fuzz {

// Matrices the targets let the host make hold at most kMostCells cells with data, so that no call
// has much to do and no run takes much memory; larger ones hold no cell (a dimension of 0) or get
// no data from the host (more than 2^31 - 1 bytes, which more cells than that always take).
inline constexpr std::uint64_t kMostCells = 1024;
inline constexpr std::uint64_t kNoDataCells = std::numeric_limits<std::int32_t>::max();

// Cells of a matrix of these sizes, clamped as the host clamps them, counted up to one more than
// kNoDataCells.
std::uint64_t cells_of(std::span<const std::int64_t> sizes);

// Whether a matrix of these sizes keeps within kMostCells or gets no cell or no data at all.
inline bool within_limits(std::span<const std::int64_t> sizes) {
  const std::uint64_t cells = cells_of(sizes);
  return cells <= kMostCells || cells > kNoDataCells;
}

// Whether box text (or, with `box` false, a message) asks the host for a matrix beyond these
// limits, with the dimensions among a box's matrix arguments (after plane count and type, before
// the first attribute) or the values of a "..._dim" attribute. The host would make it; the
// targets pass such text over.
bool asks_for_a_large_matrix(std::string_view text, bool box);

// Prints the fault and aborts, so that libFuzzer keeps the input and the seeded driver names it.
[[noreturn]] void fail(const std::string& what);

// The host with every deliverable of the build loaded, once per process.
host::Runtime& runtime();

// After a call: no fault recorded and the allocator ledger empty. The console is cleared, as the
// objects report refused inputs there.
void check_host(const std::string& after);

// After everything a run made is freed: no name registered and no more matrices alive than the
// `baseline` count from before the run.
void check_released(long baseline, const std::string& after);

// Aborts the process, naming the call, when a call has not returned within its time.
class Watchdog {
 public:
  Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  void arm(std::string what, std::chrono::steady_clock::duration limit);
  void disarm();

 private:
  void watch(const std::stop_token& stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool armed_ = false;
  std::string what_;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::steady_clock::duration limit_{};
  std::jthread thread_;  // last, so that it starts once the members above exist
};

// Started on first use: in the seeded driver that is in the child process, which threads of the
// parent would not reach.
Watchdog& watchdog();

}  // namespace fuzz
