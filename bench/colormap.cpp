// Colour table of a 1920 x 1080 4-plane "char" image of random colours in each mode, beside the
// memory floor: the same frame read once by a plain loop at the rate the memory delivers it.
#include <benchmark/benchmark.h>

#include <random>

#include "vepo/runtime.hpp"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;

struct Frame {
  host::Runtime rt;
  host::Matrix in, out;
  void* op = nullptr;
  Frame() {
    rt.load_all(VEPO_EXTERNALS_DIR);
    op = jit_object_new(gensym("vepo_jit_colormap"));
    in = host::Matrix::make("char", 4, {kWidth, kHeight});
    out = host::Matrix::make("char", 4, {256});
    std::mt19937 rng(3);
    auto* p = reinterpret_cast<unsigned char*>(in.data());
    const long bytes = in.info().size;
    for (long i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(rng());
  }
};

Frame& frame() {
  static Frame f;
  return f;
}

void BM_Colormap(benchmark::State& state) {
  Frame& f = frame();
  t_atom mode;
  jit_atom_setlong(&mode, state.range(0));
  object_attr_setvalueof(f.op, gensym("mode"), 1, &mode);
  for (auto _ : state) {
    benchmark::DoNotOptimize(host::matrix_calc(f.op, {f.in.object()}, {f.out.object()}));
    benchmark::ClobberMemory();
  }
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Colormap)->ArgName("mode")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The frame read once as 64-bit words into four independent sums: bound by the memory, not by the
// adds.
void BM_MemoryFloor(benchmark::State& state) {
  Frame& f = frame();
  const auto* p = reinterpret_cast<const std::uint64_t*>(f.in.data());
  const std::size_t n = static_cast<std::size_t>(f.in.info().size) / sizeof(std::uint64_t);
  for (auto _ : state) {
    std::uint64_t a = 0, b = 0, c = 0, d = 0;
    for (std::size_t i = 0; i + 4 <= n; i += 4) {
      a += p[i];
      b += p[i + 1];
      c += p[i + 2];
      d += p[i + 3];
    }
    benchmark::DoNotOptimize(a + b + c + d);
  }
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemoryFloor)->Unit(benchmark::kMillisecond);

// One 32-bit add per cell in a single chain, as the compiler leaves it at -O2: bound by the chain
// of adds (about one a cycle), so it reads the frame well below the rate the memory allows.
void BM_SerialCellSum(benchmark::State& state) {
  Frame& f = frame();
  const auto* p = reinterpret_cast<const std::uint32_t*>(f.in.data());
  const std::size_t n = static_cast<std::size_t>(f.in.info().size) / sizeof(std::uint32_t);
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += p[i];
    benchmark::DoNotOptimize(sum);
  }
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SerialCellSum)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
