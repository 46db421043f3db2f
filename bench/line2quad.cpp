// 100,000 segments ("float32", 2 x 100,000 cells of 3 planes) widened into quads by each
// construction, beside the memory floor: a plain loop that reads every input row once and writes
// both outputs' rows once. Each construction's quads are checked against their geometry first.
#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <cmath>
#include <random>

#include "floors.hpp"
#include "vepo/parallel.hpp"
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

struct Vec {
  double x, y, z;
  Vec operator-(const Vec& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec operator+(const Vec& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec scaled(double k) const { return {x * k, y * k, z * k}; }
  double dot(const Vec& o) const { return x * o.x + y * o.y + z * o.z; }
  double length() const { return std::sqrt(dot(*this)); }
};

bool near(double got, double want) { return std::fabs(got - want) <= 1e-3 * (1 + std::fabs(want)); }

// Every quad by the geometry of its default width (0.2) and length factor (1): centred on its
// segment's midpoint; in the x-y plane its sides are 0.2 times the normal and once the segment,
// its first two corners at the second end's height; in the segment's frame it is 1 long along
// the segment and 0.2 wide across it.
bool quads_right(Segments& s, bool spatial) {
  host::matrix_calc(s.op, {s.in.object()}, {s.quads.object(), s.coords.object()});
  if (s.quads.dim(0) != 4 || s.quads.dim(1) != kSegments) return false;
  const auto point = [](const host::Matrix& m, std::int32_t k, std::int32_t v) {
    return Vec{m.get<float>({k, v}, 0), m.get<float>({k, v}, 1), m.get<float>({k, v}, 2)};
  };
  for (std::int32_t v = 0; v < kSegments; ++v) {
    const Vec p1 = point(s.in, 0, v), p2 = point(s.in, 1, v), d = p2 - p1;
    const Vec q[4] = {point(s.quads, 0, v), point(s.quads, 1, v), point(s.quads, 2, v), point(s.quads, 3, v)};
    const Vec centre = (q[0] + q[1] + q[2] + q[3]).scaled(0.25), middle = (p1 + p2).scaled(0.5);
    if (!near(centre.x, middle.x) || !near(centre.y, middle.y)) return false;
    if (spatial) {
      const Vec along = q[1] - q[0], across = q[0] - q[3];
      if (!near(centre.z, middle.z) || !near(along.length(), 1) || !near(across.length(), 0.2) ||
          !near(along.dot(d), d.length()) || !near(across.dot(d) / d.length(), 0)) {
        return false;
      }
    } else {
      const Vec across = q[0] - q[1], along = q[3] - q[0];
      if (!near(across.x, -0.2 * d.y) || !near(across.y, 0.2 * d.x) || !near(along.x, d.x) ||
          !near(along.y, d.y) || q[0].z != p2.z || q[1].z != p2.z || q[2].z != p1.z || q[3].z != p1.z) {
        return false;
      }
    }
  }
  return true;
}

void BM_Line2Quad(benchmark::State& state) {
  Segments& s = segments();
  jit_attr_setlong(s.op, gensym("mode"), state.range(0));
  if (!quads_right(s, state.range(0) != 0)) state.SkipWithError("the quads are wrong");
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        host::matrix_calc(s.op, {s.in.object()}, {s.quads.object(), s.coords.object()}));
    benchmark::ClobberMemory();
  }
  state.SetLabel(floors::kernel_form());
  state.SetItemsProcessed(state.iterations() * kSegments);
}
BENCHMARK(BM_Line2Quad)->ArgName("spatial")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Every input row read once, both outputs' rows written once, by the widest moves each form has:
// 16-byte moves in the baseline form, 32-byte ones in the AVX2 form. A row's 24 bytes are one
// 16-byte and one 8-byte load, and its 48 bytes of corners and 32 of texture coordinates are
// stored from them.
struct Rows {
  const std::byte* in;
  std::byte* quads;
  std::byte* coords;
  std::ptrdiff_t in_stride, quads_stride, coords_stride;
  explicit Rows(Segments& s)
      : in(s.in.data()), quads(s.quads.data()), coords(s.coords.data()),
        in_stride(s.in.info().dimstride[1]), quads_stride(s.quads.info().dimstride[1]),
        coords_stride(s.coords.info().dimstride[1]) {}
};

// Rows first to last - 1, a worker's block.
void copy_rows_scalar(const Rows& r, std::ptrdiff_t first, std::ptrdiff_t last) {
  for (std::ptrdiff_t v = first; v < last; ++v) {
    const auto* p = reinterpret_cast<const double*>(r.in + v * r.in_stride);
    auto* q = reinterpret_cast<__m128*>(r.quads + v * r.quads_stride);
    auto* t = reinterpret_cast<__m128*>(r.coords + v * r.coords_stride);
    const __m128 front = _mm_loadu_ps(reinterpret_cast<const float*>(p));
    const __m128 back = _mm_castpd_ps(_mm_load_sd(p + 2));
    const __m128 middle = _mm_shuffle_ps(back, front, _MM_SHUFFLE(1, 0, 1, 0));
    _mm_storeu_ps(reinterpret_cast<float*>(q), front);
    _mm_storeu_ps(reinterpret_cast<float*>(q + 1), middle);
    _mm_storeu_ps(reinterpret_cast<float*>(q + 2), front);
    _mm_storeu_ps(reinterpret_cast<float*>(t), front);
    _mm_storeu_ps(reinterpret_cast<float*>(t + 1), middle);
  }
}

[[gnu::target("avx2")]] void copy_rows_avx2(const Rows& r, std::ptrdiff_t first,
                                            std::ptrdiff_t last) {
  for (std::ptrdiff_t v = first; v < last; ++v) {
    const auto* p = reinterpret_cast<const double*>(r.in + v * r.in_stride);
    auto* q = reinterpret_cast<float*>(r.quads + v * r.quads_stride);
    auto* t = reinterpret_cast<float*>(r.coords + v * r.coords_stride);
    const __m128 front = _mm_loadu_ps(reinterpret_cast<const float*>(p));
    const __m128 back = _mm_castpd_ps(_mm_load_sd(p + 2));
    const __m256 row = _mm256_insertf128_ps(_mm256_castps128_ps256(front), back, 1);
    _mm256_storeu_ps(q, row);
    _mm_storeu_ps(q + 8, front);
    _mm256_storeu_ps(t, row);
  }
}

void memory_floor(benchmark::State& state, floors::Form form) {
  const Rows rows(segments());
  for (auto _ : state) {
    vepo::parallel_for(kSegments, 2, [&](std::int64_t first, std::int64_t last) {
      form == floors::Form::avx2 ? copy_rows_avx2(rows, first, last)
                                 : copy_rows_scalar(rows, first, last);
    });
    benchmark::ClobberMemory();
  }
  state.SetLabel(floors::name(form));
  state.SetItemsProcessed(state.iterations() * kSegments);
}
const bool registered =
    (floors::register_forms("BM_MemoryFloor", memory_floor, benchmark::kMicrosecond), true);

}  // namespace
