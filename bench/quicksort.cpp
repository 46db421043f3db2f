// Sorting every row of a 1920 x 1080 one-plane float32 matrix of random values, beside std::sort
// of the same rows (which copies each row from the input and sorts the copy) and a plain radix
// sort of each row from the input into the output, the floor of a full sort. The operator's rows
// are checked against sorted copies first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <random>
#include <utility>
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

// Unsigned bits that order as the float values do.
std::uint32_t ordered(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits ^ (static_cast<std::uint32_t>(-static_cast<std::int32_t>(bits >> 31)) | 0x80000000u);
}

// The floor of a full sort of these rows: a plain radix sort of each, the four byte passes
// between the output row and a spare one, read from the input row, counted in one read.
void BM_RadixSortRows(benchmark::State& state) {
  Frames& f = frames();
  std::vector<float> spare(kWidth);
  for (auto _ : state) {
    for (std::int32_t y = 0; y < kHeight; ++y) {
      const float* in = f.row(f.in, y);
      float* out = f.row(f.out, y);
      std::uint32_t counts[4][256] = {};
      for (std::int32_t k = 0; k < kWidth; ++k) {
        const std::uint32_t bits = ordered(in[k]);
        for (int d = 0; d < 4; ++d) ++counts[d][(bits >> (8 * d)) & 0xff];
      }
      const float* from = in;
      float* to = spare.data();
      for (int d = 0; d < 4; ++d) {
        std::uint32_t place = 0;
        for (int b = 0; b < 256; ++b) place += std::exchange(counts[d][b], place);
        for (std::int32_t k = 0; k < kWidth; ++k) to[counts[d][(ordered(from[k]) >> (8 * d)) & 0xff]++] = from[k];
        from = to;
        to = to == out ? spare.data() : out;
      }
    }
    benchmark::ClobberMemory();
  }
  std::vector<float> row(kWidth);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    std::memcpy(row.data(), f.row(f.in, y), kWidth * sizeof(float));
    std::sort(row.begin(), row.end());
    if (std::memcmp(row.data(), f.row(f.out, y), kWidth * sizeof(float)) != 0) {
      state.SkipWithError("the radix sort's rows differ from sorted copies");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_RadixSortRows)->Unit(benchmark::kMillisecond);

}  // namespace
