// 100,000 segments ("float32", 2 x 100,000 cells of 3 planes) widened into quads by each
// construction, beside the memory floor: a plain loop that reads every input row once and writes
// both outputs' rows once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "vepo/runtime.hpp"

namespace {

constexpr std::int32_t kSegments = 100000;

struct Segments {
  host::Runtime rt;
  host::Matrix in, quads, coords;
  void* op = nullptr;
  Segments() {
    rt.load_all(VEPO_EXTERNALS_DIR);
    op = jit_object_new(gensym("vepo_jit_line2quad"));
    in = host::Matrix::make("float32", 3, {2, kSegments});
    quads = host::Matrix::make("float32", 3, {4, kSegments});
    coords = host::Matrix::make("float32", 2, {4, kSegments});
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-10.0f, 10.0f);
    for (std::int32_t v = 0; v < kSegments; ++v) {
      for (std::int32_t end = 0; end < 2; ++end) {
        for (int plane = 0; plane < 3; ++plane) in.set<float>({end, v}, plane, value(rng));
      }
    }
  }
};

Segments& segments() {
  static Segments s;
  return s;
}

void BM_Line2Quad(benchmark::State& state) {
  Segments& s = segments();
  jit_attr_setlong(s.op, gensym("mode"), state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        host::matrix_calc(s.op, {s.in.object()}, {s.quads.object(), s.coords.object()}));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSegments);
}
BENCHMARK(BM_Line2Quad)->ArgName("spatial")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MemoryFloor(benchmark::State& state) {
  Segments& s = segments();
  const MatrixInfo in = s.in.info(), quads = s.quads.info(), coords = s.coords.info();
  const std::byte* in_data = s.in.data();
  std::byte* quads_data = s.quads.data();
  std::byte* coords_data = s.coords.data();
  for (auto _ : state) {
    for (std::ptrdiff_t v = 0; v < kSegments; ++v) {
      const auto* p = reinterpret_cast<const float*>(in_data + v * in.dimstride[1]);
      auto* q = reinterpret_cast<float*>(quads_data + v * quads.dimstride[1]);
      auto* t = reinterpret_cast<float*>(coords_data + v * coords.dimstride[1]);
      const float x1 = p[0], y1 = p[1], z1 = p[2], x2 = p[3], y2 = p[4], z2 = p[5];
      const float quad[12] = {x1, y1, z1, x2, y2, z2, x1, y1, z1, x2, y2, z2};
      const float tex[8] = {x1, y1, z1, x2, y2, z2, x1, y1};
      std::memcpy(q, quad, sizeof quad);
      std::memcpy(t, tex, sizeof tex);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSegments);
}
BENCHMARK(BM_MemoryFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
