// The main of every benchmark program. `--workers N` sets the host's worker count (default: the
// host's, every processor unless VEPO_WORKERS says otherwise), which the report shows as the
// context's "workers"; each benchmark's "max_bytes_used" is the most bytes the host held at once
// in matrix data and jit_getbytes blocks while it ran (its inputs and outputs, the operator's
// internal matrices and scratch memory, and whatever else the program holds in the host).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "vepo/runtime.hpp"

namespace {

class HostMemory : public benchmark::MemoryManager {
 public:
  void Start() override { host::reset_peak_bytes(); }
  void Stop(Result& result) override { result.max_bytes_used = host::peak_bytes(); }
  BENCHMARK_DISABLE_DEPRECATED_WARNING
  void Stop(Result* result) override { Stop(*result); }
  BENCHMARK_RESTORE_DEPRECATED_WARNING
};

// Takes --workers N (or --workers=N) out of the arguments; 0 when absent, -1 when malformed.
int take_workers(int& argc, char** argv) {
  int workers = 0;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* value = nullptr;
    if (std::strcmp(argv[i], "--workers") == 0) {
      value = i + 1 < argc ? argv[++i] : "";
    } else if (std::strncmp(argv[i], "--workers=", 10) == 0) {
      value = argv[i] + 10;
    } else {
      argv[kept++] = argv[i];
      continue;
    }
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    workers = *value && *end == '\0' && n >= 1 && n <= 64 ? static_cast<int>(n) : -1;
  }
  argc = kept;
  return workers;
}

}  // namespace

int main(int argc, char** argv) {
  const int workers = take_workers(argc, argv);
  if (workers < 0) {
    std::cerr << argv[0] << ": --workers takes a count from 1 to 64\n";
    return 2;
  }
  if (workers > 0) host::set_worker_count(workers);
  benchmark::AddCustomContext("workers", std::to_string(host::worker_count()));
  static HostMemory memory;
  benchmark::RegisterMemoryManager(&memory);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
