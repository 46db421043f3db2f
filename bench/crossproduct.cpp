// Cross product of two 1920 x 1080 float32 3-plane matrices in each normalise mode, beside the
// memory floor: the same bytes read (two inputs) and written (one output) by a plain loop.
#include <benchmark/benchmark.h>

#include <random>

#include "vepo/runtime.hpp"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;

struct Frames {
  host::Runtime rt;
  host::Matrix a, b, r;
  void* op = nullptr;
  Frames() {
    rt.load_all(VEPO_EXTERNALS_DIR);
    op = jit_object_new(gensym("vepo_jit_crossproduct"));
    a = host::Matrix::make("float32", 3, {kWidth, kHeight});
    b = host::Matrix::make("float32", 3, {kWidth, kHeight});
    r = host::Matrix::make("float32", 3, {kWidth, kHeight});
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (auto* m : {&a, &b}) {
      auto* p = reinterpret_cast<float*>(m->data());
      const std::size_t n = static_cast<std::size_t>(m->info().size) / sizeof(float);
      for (std::size_t i = 0; i < n; ++i) p[i] = value(rng);
    }
  }
};

Frames& frames() {
  static Frames f;
  return f;
}

void BM_CrossProduct(benchmark::State& state) {
  Frames& f = frames();
  t_atom mode[2];
  jit_atom_setlong(&mode[0], state.range(0));
  jit_atom_setlong(&mode[1], state.range(1));
  object_attr_setvalueof(f.op, gensym("normalize"), 2, mode);
  for (auto _ : state) {
    benchmark::DoNotOptimize(host::matrix_calc(f.op, {f.a.object(), f.b.object()}, {f.r.object()}));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_CrossProduct)->ArgNames({"left", "right"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

void BM_MemoryFloor(benchmark::State& state) {
  Frames& f = frames();
  const std::size_t n = static_cast<std::size_t>(f.a.info().size) / sizeof(float);
  const auto* a = reinterpret_cast<const float*>(f.a.data());
  const auto* b = reinterpret_cast<const float*>(f.b.data());
  auto* r = reinterpret_cast<float*>(f.r.data());
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) r[i] = a[i] + b[i];
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_MemoryFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
