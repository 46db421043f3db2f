// One 640 x 480 frame composed from a 640 x 480 x 64 cube in each mode, in output frames per
// second, beside the memory floor: copying one frame's 640 x 480 x 4 bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>

#include "vepo/runtime.hpp"

namespace {

constexpr std::int32_t kWidth = 640;
constexpr std::int32_t kHeight = 480;
constexpr std::int32_t kDepth = 64;

struct Frames {
  host::Runtime rt;
  host::Matrix cube, out;
  host::Matrix gradient_map, long_map, row_map, noise_map;
  void* op = nullptr;
  Frames() {
    rt.load_all(VEPO_EXTERNALS_DIR);
    op = jit_object_new(gensym("vepo_jit_timecube"));
    cube = host::Matrix::make("char", 4, {kWidth, kHeight, kDepth});
    out = host::Matrix::make("char", 4, {kWidth, kHeight});
    std::mt19937 rng(7);
    auto* p = reinterpret_cast<unsigned char*>(cube.data());
    const long size = cube.info().size;
    for (long i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(rng());
    // The representative map: smooth, as a grey image would give; frames grow with the distance
    // from the centre, one frame step every 6.3 cells (runs along a row average 8.8 cells).
    std::vector<double> radial, rows, noise;
    std::uniform_int_distribution<int> any_frame(0, 255);
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        radial.push_back(std::floor(std::hypot(x - kWidth / 2, y - kHeight / 2) / 400.0 * 63.0));
        rows.push_back(y * kDepth / kHeight);
        noise.push_back(any_frame(rng));
      }
    }
    gradient_map = host::Matrix::make("char", 1, {kWidth, kHeight});
    gradient_map.fill(radial);
    long_map = host::Matrix::make("long", 1, {kWidth, kHeight});
    long_map.fill(radial);
    row_map = host::Matrix::make("char", 1, {kWidth, kHeight});
    row_map.fill(rows);
    noise_map = host::Matrix::make("char", 1, {kWidth, kHeight});
    noise_map.fill(noise);
  }
};

Frames& frames() {
  static Frames f;
  return f;
}

void run(benchmark::State& state, long mode, const host::Matrix& map) {
  Frames& f = frames();
  jit_attr_setlong(f.op, gensym("mode"), mode);
  jit_attr_setlong(f.op, gensym("sync"), 5);
  for (auto _ : state) {
    benchmark::DoNotOptimize(host::matrix_calc(f.op, {f.cube.object(), map.object()}, {f.out.object()}));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());  // items per second: output frames per second
}

void BM_RowBands(benchmark::State& state) { run(state, 0, frames().gradient_map); }
void BM_ColumnBands(benchmark::State& state) { run(state, 1, frames().gradient_map); }
void BM_CharMap(benchmark::State& state) { run(state, 2, frames().gradient_map); }
void BM_LongMap(benchmark::State& state) { run(state, 2, frames().long_map); }
// One frame per row, as the row bands read.
void BM_RowMap(benchmark::State& state) { run(state, 2, frames().row_map); }
// The worst case, not a representative one: every cell from a random frame, bound by cache and
// TLB misses across the whole cube.
void BM_NoiseMap(benchmark::State& state) { run(state, 2, frames().noise_map); }

void BM_MemoryFloor(benchmark::State& state) {
  Frames& f = frames();
  const auto bytes = static_cast<std::size_t>(f.out.info().size);
  for (auto _ : state) {
    std::memcpy(f.out.data(), f.cube.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MemoryFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowBands)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColumnBands)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CharMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NoiseMap)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
