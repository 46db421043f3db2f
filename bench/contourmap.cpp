// Contour segments of a 512 x 512 height field (a sum of a few sine waves) at 10 listed levels,
// in grids per second, beside the lower bound of one pass that reads every height once, on as
// many workers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "floors.hpp"
#include "vepo/parallel.hpp"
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

// Whole segments inside the grid, each at one listed level with both ends on it; none where the
// levels lie above every height.
bool segments_right(HeightField& f, bool crossed) {
  host::matrix_calc(f.op, {f.in.object()}, {f.out.object()});
  const std::int32_t points = f.out.dim(0);
  if (!crossed) return points == 0;
  if (points == 0 || points % 2 != 0 || f.out.planes() != 3) return false;
  for (std::int32_t i = 0; i < points; ++i) {
    const float x = f.out.get<float>({i}, 0), y = f.out.get<float>({i}, 1), z = f.out.get<float>({i}, 2);
    if (!(x >= 0 && x <= kSize - 1 && y >= 0 && y <= kSize - 1)) return false;
    if (i % 2 == 1 && z != f.out.get<float>({i - 1}, 2)) return false;
    bool listed = false;
    for (int k = 0; k < kLevels; ++k) listed |= z == static_cast<float>(-2.5 + 5.0 * k / (kLevels - 1));
    if (!listed) return false;
  }
  return true;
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
  if (!segments_right(f, state.range(0) != 0)) state.SkipWithError("the segments are wrong");
  for (auto _ : state) {
    benchmark::DoNotOptimize(host::matrix_calc(f.op, {f.in.object()}, {f.out.object()}));
    benchmark::ClobberMemory();
  }
  state.SetLabel(floors::kernel_form());
  state.counters["grids/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["points"] = f.out.dim(0);
}
BENCHMARK(BM_ContourMap)->ArgName("crossed")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// One pass over the grid reading every byte of its rows, the least any contouring must read: the
// lowest and the highest value, in four independent pairs of chains (scalar) or in vectors of
// eight (avx2). Planes 0 and 1 (x and y) lie inside the heights' row bytes, so both forms read
// the same lines the operator reads.
struct Range {
  float lowest, highest;
};

Range range_scalar(const std::byte* row, std::size_t floats) {
  float lo[4], hi[4];
  std::fill(lo, lo + 4, std::numeric_limits<float>::max());
  std::fill(hi, hi + 4, -std::numeric_limits<float>::max());
  std::size_t i = 0;
  for (; i + 4 <= floats; i += 4) {
    float v[4];
    std::memcpy(v, row + i * sizeof(float), sizeof v);
    for (int k = 0; k < 4; ++k) {
      lo[k] = std::min(lo[k], v[k]);
      hi[k] = std::max(hi[k], v[k]);
    }
  }
  for (; i < floats; ++i) {
    float v;
    std::memcpy(&v, row + i * sizeof(float), sizeof v);
    lo[0] = std::min(lo[0], v);
    hi[0] = std::max(hi[0], v);
  }
  return {std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3])),
          std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3]))};
}

[[gnu::target("avx2")]] Range range_avx2(const std::byte* row, std::size_t floats) {
  __m256 lo0 = _mm256_set1_ps(std::numeric_limits<float>::max()), lo1 = lo0;
  __m256 hi0 = _mm256_set1_ps(-std::numeric_limits<float>::max()), hi1 = hi0;
  const auto* p = reinterpret_cast<const float*>(row);
  std::size_t i = 0;
  for (; i + 16 <= floats; i += 16) {
    const __m256 a = _mm256_loadu_ps(p + i), b = _mm256_loadu_ps(p + i + 8);
    lo0 = _mm256_min_ps(lo0, a);
    hi0 = _mm256_max_ps(hi0, a);
    lo1 = _mm256_min_ps(lo1, b);
    hi1 = _mm256_max_ps(hi1, b);
  }
  float lo[8], hi[8];
  _mm256_storeu_ps(lo, _mm256_min_ps(lo0, lo1));
  _mm256_storeu_ps(hi, _mm256_max_ps(hi0, hi1));
  Range r = range_scalar(row + i * sizeof(float), floats - i);
  for (int k = 0; k < 8; ++k) {
    r.lowest = std::min(r.lowest, lo[k]);
    r.highest = std::max(r.highest, hi[k]);
  }
  return r;
}

void read_every_height_once(benchmark::State& state, floors::Form form) {
  HeightField& f = field();
  const MatrixInfo info = f.in.info();
  const std::byte* data = f.in.data();
  const std::size_t row_floats = std::size_t{kSize} * 3;
  // Rows in blocks on the host's workers, each block's range merged after, from 1 MB as the other
  // floors split.
  constexpr std::int64_t kRowsToSplit = (std::int64_t{1} << 20) / (std::int64_t{kSize} * 12);
  std::array<Range, 64> blocks{};
  for (auto _ : state) {
    const vepo::Blocks rows = vepo::parallel_blocks(kSize, kRowsToSplit);
    vepo::parallel_for(rows, [&](std::int64_t from, std::int64_t to, int block) {
      Range all{std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
      for (std::int64_t y = from; y < to; ++y) {
        const std::byte* row = data + y * info.dimstride[1];
        const Range r = form == floors::Form::avx2 ? range_avx2(row, row_floats) : range_scalar(row, row_floats);
        all.lowest = std::min(all.lowest, r.lowest);
        all.highest = std::max(all.highest, r.highest);
      }
      blocks[static_cast<std::size_t>(block)] = all;
    });
    Range all = blocks[0];
    for (int b = 1; b < rows.blocks; ++b) {
      all.lowest = std::min(all.lowest, blocks[static_cast<std::size_t>(b)].lowest);
      all.highest = std::max(all.highest, blocks[static_cast<std::size_t>(b)].highest);
    }
    benchmark::DoNotOptimize(all);
  }
  state.SetLabel(floors::name(form));
  state.counters["grids/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
const bool registered = (floors::register_forms("BM_ReadEveryHeightOnce", read_every_height_once,
                                                benchmark::kMicrosecond),
                         true);

}  // namespace
