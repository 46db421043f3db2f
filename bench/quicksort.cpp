// Sorting every row of a 1920 x 1080 one-plane float32 matrix of random values, beside std::sort
// of the same rows: both copy each row from the input and sort the copy. The operator's rows are
// checked against sorted copies first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "floors.hpp"
#include "vepo/runtime.hpp"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;

struct Frames {
  host::Runtime rt;
  host::Matrix in, out;
  void* op = nullptr;
  Frames() {
    rt.load_all(VEPO_EXTERNALS_DIR);
    op = jit_object_new(gensym("vepo_jit_quicksort"));
    in = host::Matrix::make("float32", 1, {kWidth, kHeight});
    out = host::Matrix::make("float32", 1, {kWidth, kHeight});
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) in.set<float>({x, y}, 0, value(rng));
    }
  }
  float* row(const host::Matrix& m, std::int32_t y) const {
    return reinterpret_cast<float*>(m.data() +
                                    static_cast<std::ptrdiff_t>(y) * m.info().dimstride[1]);
  }
};

Frames& frames() {
  static Frames f;
  return f;
}

// Argument 1 sets "iterations" to a limit no row reaches: the same result, with every part
// partitioned down to single cells as a limited sort must be.
// Every row in ascending order, as std::sort leaves it, byte for byte.
bool sorted_right(Frames& f) {
  host::matrix_calc(f.op, {f.in.object()}, {f.out.object()});
  std::vector<float> row(kWidth);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    std::memcpy(row.data(), f.row(f.in, y), kWidth * sizeof(float));
    std::sort(row.begin(), row.end());
    if (std::memcmp(row.data(), f.row(f.out, y), kWidth * sizeof(float)) != 0) return false;
  }
  return true;
}

void BM_QuicksortRows(benchmark::State& state) {
  Frames& f = frames();
  t_atom iterations;
  jit_atom_setlong(&iterations, state.range(0) ? 0x7fffffffL : -1L);
  object_attr_setvalueof(f.op, gensym("iterations"), 1, &iterations);
  if (!sorted_right(f)) state.SkipWithError("the rows differ from sorted copies");
  for (auto _ : state) {
    benchmark::DoNotOptimize(host::matrix_calc(f.op, {f.in.object()}, {f.out.object()}));
    benchmark::ClobberMemory();
  }
  state.SetLabel(floors::kernel_form());
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_QuicksortRows)->ArgName("limited")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StdSortRows(benchmark::State& state) {
  Frames& f = frames();
  for (auto _ : state) {
    for (std::int32_t y = 0; y < kHeight; ++y) {
      float* row = f.row(f.out, y);
      std::memcpy(row, f.row(f.in, y), kWidth * sizeof(float));
      std::sort(row, row + kWidth);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_StdSortRows)->Unit(benchmark::kMillisecond);

}  // namespace
