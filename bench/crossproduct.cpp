// Cross product of two 1920 x 1080 float32 3-plane matrices in each normalise mode, beside the
// memory floor: the same bytes read (two inputs) and written (one output) by a loop of adds, in
// a scalar and an AVX2 form and in AVX2 with streaming stores. Each mode's products are checked
// against their definition first.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "floors.hpp"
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

// The product by its definition: components of the float inputs multiplied in double, each
// length rounded to float before it divides, a zero length giving the zero vector.
bool cross_right(const Frames& f, bool left, bool right) {
  const auto* a = reinterpret_cast<const float*>(f.a.data());
  const auto* b = reinterpret_cast<const float*>(f.b.data());
  const auto* r = reinterpret_cast<const float*>(f.r.data());
  auto length = [](const float* v) {
    return static_cast<double>(static_cast<float>(
        std::sqrt(double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2])));
  };
  const std::size_t cells = std::size_t{kWidth} * kHeight;
  for (std::size_t i = 0; i < cells; ++i) {
    const float* u = a + 3 * i;
    const float* v = b + 3 * i;
    const double p[3] = {double{u[1]} * v[2] - double{u[2]} * v[1],
                         double{u[2]} * v[0] - double{u[0]} * v[2],
                         double{u[0]} * v[1] - double{u[1]} * v[0]};
    const double d = (left ? length(u) : 1.0) * (right ? length(v) : 1.0);
    for (int k = 0; k < 3; ++k) {
      const float expected = static_cast<float>(d == 0 ? 0.0 : p[k] / d);
      if (std::memcmp(&expected, r + 3 * i + k, sizeof expected) != 0) return false;
    }
  }
  return true;
}

void BM_CrossProduct(benchmark::State& state) {
  Frames& f = frames();
  t_atom mode[2];
  jit_atom_setlong(&mode[0], state.range(0));
  jit_atom_setlong(&mode[1], state.range(1));
  object_attr_setvalueof(f.op, gensym("normalize"), 2, mode);
  host::matrix_calc(f.op, {f.a.object(), f.b.object()}, {f.r.object()});
  if (!cross_right(f, state.range(0) != 0, state.range(1) != 0)) {
    state.SkipWithError("the products differ from their definition");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(host::matrix_calc(f.op, {f.a.object(), f.b.object()}, {f.r.object()}));
    benchmark::ClobberMemory();
  }
  state.SetLabel(floors::kernel_form());
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_CrossProduct)->ArgNames({"left", "right"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

// The same bytes read (both inputs) and written (the output), one add per element: r = a + b.
void add_scalar(const float* a, const float* b, float* r, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) r[i] = a[i] + b[i];
}

[[gnu::target("avx2")]] void add_avx2(const float* a, const float* b, float* r, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    _mm256_storeu_ps(r + i, _mm256_add_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)));
    _mm256_storeu_ps(r + i + 8,
                     _mm256_add_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8)));
  }
  add_scalar(a + i, b + i, r + i, n - i);
}

// The output written past the caches, as streaming stores write it: the whole stream of the output
// goes to memory without being read first, the fastest the machine writes these bytes.
[[gnu::target("avx2")]] void add_avx2_streaming(const float* a, const float* b, float* r,
                                                std::size_t n) {
  std::size_t i = 0;
  for (; i < n && reinterpret_cast<std::uintptr_t>(r + i) % 32 != 0; ++i) r[i] = a[i] + b[i];
  for (; i + 16 <= n; i += 16) {
    _mm256_stream_ps(r + i, _mm256_add_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)));
    _mm256_stream_ps(r + i + 8,
                     _mm256_add_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8)));
  }
  _mm_sfence();
  add_scalar(a + i, b + i, r + i, n - i);
}

void memory_floor(benchmark::State& state, floors::Form form) {
  Frames& f = frames();
  const std::size_t n = static_cast<std::size_t>(f.a.info().size) / sizeof(float);
  const auto* a = reinterpret_cast<const float*>(f.a.data());
  const auto* b = reinterpret_cast<const float*>(f.b.data());
  auto* r = reinterpret_cast<float*>(f.r.data());
  for (auto _ : state) {
    floors::across_workers(n * sizeof(float), [&](std::size_t begin, std::size_t end, int) {
      const std::size_t first = begin / sizeof(float), count = (end - begin) / sizeof(float);
      if (form == floors::Form::avx2) {
        add_avx2(a + first, b + first, r + first, count);
      } else {
        add_scalar(a + first, b + first, r + first, count);
      }
    });
    benchmark::ClobberMemory();
  }
  state.SetLabel(floors::name(form));
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void streaming_floor(benchmark::State& state) {
  Frames& f = frames();
  const std::size_t n = static_cast<std::size_t>(f.a.info().size) / sizeof(float);
  const auto* a = reinterpret_cast<const float*>(f.a.data());
  const auto* b = reinterpret_cast<const float*>(f.b.data());
  auto* r = reinterpret_cast<float*>(f.r.data());
  for (auto _ : state) {
    floors::across_workers(n * sizeof(float), [&](std::size_t begin, std::size_t end, int) {
      const std::size_t first = begin / sizeof(float);
      add_avx2_streaming(a + first, b + first, r + first, (end - begin) / sizeof(float));
    });
    benchmark::ClobberMemory();
  }
  state.SetLabel("avx2, streaming stores");
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

const bool registered =
    (floors::register_forms("BM_MemoryFloor", memory_floor, benchmark::kMillisecond),
     floors::forms().size() > 1 &&
         benchmark::RegisterBenchmark("BM_MemoryFloor/form:avx2-streaming", streaming_floor)
             ->Unit(benchmark::kMillisecond),
     true);

}  // namespace
