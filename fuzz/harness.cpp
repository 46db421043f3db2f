/*
 * Bounds what fuzz input may ask of the host and turns a broken expectation into an abort. Text is
 * screened for large matrices before the host sees it. The host is loaded once and shared by the
 * checks, which run after a call and, with a matrix count taken beforehand, after everything is
 * freed. A separate thread holds each armed call to a deadline, sharing its state with the caller
 * under one mutex.
 */
#include "harness.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fuzz {

std::uint64_t cells_of(std::span<const std::int64_t> sizes) {
  std::uint64_t cells = 1;
  for (const std::int64_t size : sizes) {
    // Both factors stay at or below 2^31, so the product cannot overflow 64 bits. Sizes 65536 and
    // 65536 give 2^32, cut to 2^31, and a later 0 still brings the count to 0. No sizes at all
    // count as one cell.
    const auto d = static_cast<std::uint64_t>(std::clamp<std::int64_t>(size, 0, kNoDataCells));
    cells = std::min(cells * d, kNoDataCells + 1);
  }
  return cells;
}

namespace {

bool is_attribute_key(const t_atom& a) { return a.a_type == A_SYM && a.a_w.w_sym->s_name[0] == '@'; }

}  // namespace

bool asks_for_a_large_matrix(std::string_view text, bool box) {
  std::vector<t_atom> atoms = host::parse_atoms(text);
  std::vector<std::vector<std::int64_t>> asked(1);
  if (box) {
    // Atom 0 is the object's name, so sizes start at atom 3: "name 1 char 64 64" asks for 4096
    // cells, which is over the limit.
    std::size_t end = 1;
    while (end < atoms.size() && !is_attribute_key(atoms[end])) ++end;
    for (std::size_t k = 3; k < end; ++k) asked.back().push_back(jit_atom_getlong(&atoms[k]));
  }
  for (std::size_t i = box ? 1 : 0; i < atoms.size(); ++i) {
    // A message names its attribute only in its first atom, without "@"; later words are values
    // even if they start with "@".
    const bool named = box ? is_attribute_key(atoms[i]) : i == 0 && atoms[i].a_type == A_SYM;
    if (!named || !std::string_view(atoms[i].a_w.w_sym->s_name).ends_with("_dim")) continue;
    asked.emplace_back();
    for (std::size_t k = i + 1; k < atoms.size() && !(box && is_attribute_key(atoms[k])); ++k) {
      asked.back().push_back(jit_atom_getlong(&atoms[k]));
    }
  }
  return std::any_of(asked.begin(), asked.end(), [](const auto& sizes) { return !within_limits(sizes); });
}

void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

host::Runtime& runtime() {
  static host::Runtime* rt = [] {
    auto* loaded = new host::Runtime;  // lives as long as the process, like the host
    const std::string folder = host::default_externals_dir();
    for (const std::string& failure : loaded->load_all(folder)) fail("cannot load: " + failure);
    if (loaded->object_names().empty()) fail("no objects in " + folder);
    loaded->clear_console();
    return loaded;
  }();
  return *rt;
}

void check_host(const std::string& after) {
  host::Runtime& rt = runtime();
  const std::vector<std::string> faults = rt.faults();
  if (!faults.empty()) fail(after + ": the host recorded a fault: " + faults.front());
  if (!rt.ledger_balanced()) fail(after + ": memory from jit_getbytes is still outstanding");
  rt.clear_console();
}

void check_released(long baseline, const std::string& after) {
  host::Runtime& rt = runtime();
  check_host(after);
  const std::vector<std::string> names = rt.registered_names();
  if (!names.empty()) fail(after + ": the name \"" + names.front() + "\" is still registered");
  if (rt.live_matrix_count() != baseline) {
    fail(after + ": " + std::to_string(rt.live_matrix_count() - baseline) + " matrices are left");
  }
}

Watchdog::Watchdog() : thread_([this](const std::stop_token& stop) { watch(stop); }) {}

void Watchdog::arm(std::string what, std::chrono::steady_clock::duration limit) {
  {
    std::lock_guard lock(mutex_);
    armed_ = true;
    what_ = std::move(what);
    limit_ = limit;
    deadline_ = std::chrono::steady_clock::now() + limit;
  }
  wake_.notify_one();
}

void Watchdog::disarm() {
  {
    std::lock_guard lock(mutex_);
    armed_ = false;
  }
  wake_.notify_one();
}

// A disarm and a new arm can both happen before this thread wakes, so it may time out on the
// earlier deadline. Comparing the clock with the current deadline_ then sends it back to waiting
// instead of aborting the newer call.
void Watchdog::watch(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (!armed_) {
      wake_.wait(lock, stop, [this] { return armed_; });
    } else if (!wake_.wait_until(lock, stop, deadline_, [this] { return !armed_; }) &&
               !stop.stop_requested() && std::chrono::steady_clock::now() >= deadline_) {
      const auto seconds = std::chrono::duration<double>(limit_).count();
      fail(what_ + ": still running after " + std::to_string(seconds) + " s");
    }
  }
}

Watchdog& watchdog() {
  static Watchdog dog;
  return dog;
}

}  // namespace fuzz
