// Contour segments of a 512 x 512 height field (a sum of a few sine waves) at 10 listed levels,
// in grids per second, beside the lower bound of one pass that reads every height once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "vepo/runtime.hpp"

namespace {

constexpr std::int32_t kSize = 512;
constexpr int kLevels = 10;

struct HeightField {
  host::Runtime rt;
  host::Matrix in, out;
  void* op = nullptr;
  HeightField() {
    rt.load_all(VEPO_EXTERNALS_DIR);
    op = jit_object_new(gensym("vepo_jit_contourmap"));
    in = host::Matrix::make("float32", 3, {kSize, kSize});
    out = host::Matrix::make("float32", 3, {1, 1});
    for (std::int32_t y = 0; y < kSize; ++y) {
      for (std::int32_t x = 0; x < kSize; ++x) {
        const double u = x / 64.0, v = y / 64.0;
        const double z = std::sin(u) + std::sin(1.7 * v + 0.3) + 0.5 * std::sin(0.8 * (u + v)) +
                         0.25 * std::sin(3.1 * u - 2.3 * v);
        in.set<float>({x, y}, 0, static_cast<float>(x));
        in.set<float>({x, y}, 1, static_cast<float>(y));
        in.set<float>({x, y}, 2, static_cast<float>(z));
      }
    }
    jit_attr_setlong(op, gensym("mode"), 1);
  }
  // Ten levels from `lowest` to `highest`.
  void set_levels(double lowest, double highest) {
    t_atom levels[kLevels];
    for (int k = 0; k < kLevels; ++k) {
      jit_atom_setfloat(&levels[k], lowest + (highest - lowest) * k / (kLevels - 1));
    }
    object_attr_setvalueof(op, gensym("isolevel"), kLevels, levels);
  }
};

HeightField& field() {
  static HeightField f;
  return f;
}

// Levels spread over the heights (about -2.75 to 2.75), or all above them: the cost of the scan
// when no cell is crossed.
void BM_ContourMap(benchmark::State& state) {
  HeightField& f = field();
  if (state.range(0) != 0) {
    f.set_levels(-2.5, 2.5);
  } else {
    f.set_levels(3, 4);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(host::matrix_calc(f.op, {f.in.object()}, {f.out.object()}));
    benchmark::ClobberMemory();
  }
  state.counters["grids/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["points"] = f.out.dim(0);
}
BENCHMARK(BM_ContourMap)->ArgName("crossed")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// One pass over the grid reading every height through the matrix's strides: its lowest and
// highest value, the least any contouring must do.
void BM_ReadEveryHeightOnce(benchmark::State& state) {
  HeightField& f = field();
  const MatrixInfo info = f.in.info();
  const std::byte* data = f.in.data();
  for (auto _ : state) {
    float lowest = std::numeric_limits<float>::max(), highest = -lowest;
    for (std::int32_t y = 0; y < kSize; ++y) {
      const std::byte* row = data + std::ptrdiff_t{y} * info.dimstride[1];
      for (std::int32_t x = 0; x < kSize; ++x) {
        float z;
        std::memcpy(&z, row + std::ptrdiff_t{x} * info.dimstride[0] + 8, sizeof z);
        lowest = std::min(lowest, z);
        highest = std::max(highest, z);
      }
    }
    benchmark::DoNotOptimize(lowest);
    benchmark::DoNotOptimize(highest);
  }
  state.counters["grids/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadEveryHeightOnce)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
